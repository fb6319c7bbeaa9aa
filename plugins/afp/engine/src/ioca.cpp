// ioca.cpp - IOCA self-defining fields to pixels. Compressed image data is wrapped in a
// one-strip TIFF held in memory and decoded by libtiff's codecs.
#include "ioca.h"

#include <tiffio.h>

#include <cairo.h>
#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <jpeglib.h>

namespace knvw {
namespace {

unsigned Be2(std::string_view d, std::size_t at) {
    return (static_cast<unsigned char>(d[at]) << 8) | static_cast<unsigned char>(d[at + 1]);
}

// Units per unit base to pixels per inch: base 0 is ten inches, 1 ten centimetres.
double PerInch(unsigned base, unsigned units) {
    if (units == 0) return 0;
    return base == 1 ? units * 2.54 / 10 : units / 10.0;
}

// Compression identifiers of the Image Encoding parameter.
constexpr int kIbmMmr = 0x01, kNone = 0x03, kLzw = 0x0D, kLzwPredictor = 0x0E;
constexpr int kG3Mh = 0x80, kG3Mr = 0x81, kG4Mmr = 0x82, kJpeg = 0x83;
constexpr int kMaxSide = 32767;  // the largest image surface cairo makes

struct Content {
    unsigned unitBase = 0, xUnits = 0, yUnits = 0;
    int width = 0, height = 0;
    bool sized = false;
    int compression = kNone, bitOrder = 0;
    int bits = 1;
    bool other = false;  // tiles, bands or more than one image: not drawn here
    std::string data;
    std::size_t dataAt = 0;  // the first Image Data parameter in the content
};

// Walks the self-defining fields; false with the offset where the content stops holding together.
bool ParseContent(std::string_view d, Content& c, std::size_t& damagedAt) {
    std::size_t pos = 0;
    int images = 0;
    while (pos < d.size()) {
        const auto id = static_cast<unsigned char>(d[pos]);
        std::size_t header = 2, length = 0;
        if (id == 0xFE) {  // extended: a second id byte and a two-byte length
            if (pos + 4 > d.size()) break;
            header = 4;
            length = Be2(d, pos + 2);
        } else {
            if (pos + 2 > d.size()) break;
            length = static_cast<unsigned char>(d[pos + 1]);
        }
        if (pos + header + length > d.size()) break;
        const std::string_view p = d.substr(pos + header, length);
        const auto id2 = id == 0xFE ? static_cast<unsigned char>(d[pos + 1]) : 0;
        switch (id) {
            case 0x91: ++images; break;  // Begin Image Content
            case 0x94:                   // Image Size
                if (p.size() < 9) break;
                c.unitBase = static_cast<unsigned char>(p[0]);
                c.xUnits = Be2(p, 1);
                c.yUnits = Be2(p, 3);
                c.width = static_cast<int>(Be2(p, 5));
                c.height = static_cast<int>(Be2(p, 7));
                c.sized = true;
                break;
            case 0x95:  // Image Encoding: compression, recording algorithm, bit order
                if (p.empty()) break;
                c.compression = static_cast<unsigned char>(p[0]);
                if (p.size() >= 3) c.bitOrder = static_cast<unsigned char>(p[2]);
                break;
            case 0x96:  // Image Data Element size
                if (!p.empty()) c.bits = static_cast<unsigned char>(p[0]);
                break;
            case 0x8C:  // tiles
            case 0x98:  // band image
            case 0x9B:  // IDE structure: colour
                c.other = true;
                break;
            case 0xFE:
                if (id2 == 0x92 && c.data.empty()) c.dataAt = pos;
                if (id2 == 0x92) c.data.append(p);  // Image Data
                if (id2 == 0x9C) c.other = true;    // band image data
                break;
            default: break;
        }
        pos += header + length;
    }
    if (pos < d.size()) {
        damagedAt = pos;
        return false;
    }
    if (images > 1) c.other = true;
    return true;
}

// A little-endian TIFF of one strip around the compressed data.
std::string WrapInTiff(const Content& c) {
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    constexpr uint16_t kShort = 3, kLong = 4;
    std::vector<Entry> entries = {
        {256, kLong, static_cast<uint32_t>(c.width)},
        {257, kLong, static_cast<uint32_t>(c.height)},
        {258, kShort, static_cast<uint32_t>(c.bits)},
        {259, kShort, 1},
        {262, kShort, 0},  // min-is-white: a set bit is ink, as in IOCA
        {266, kShort, c.bitOrder == 1 ? 2u : 1u},
        {273, kLong, 0},  // strip offset, set below
        {277, kShort, 1},
        {278, kLong, static_cast<uint32_t>(c.height)},
        {279, kLong, static_cast<uint32_t>(c.data.size())},
    };
    uint16_t compression = 1;
    switch (c.compression) {
        case kG3Mh: compression = COMPRESSION_CCITTFAX3; break;
        case kG3Mr:
            compression = COMPRESSION_CCITTFAX3;
            entries.push_back({292, kLong, 1});  // two-dimensional coding
            break;
        case kG4Mmr:
        case kIbmMmr: compression = COMPRESSION_CCITTFAX4; break;
        case kLzw: compression = COMPRESSION_LZW; break;
        case kLzwPredictor:
            compression = COMPRESSION_LZW;
            entries.push_back({317, kShort, 2});  // horizontal differencing
            break;
        default: break;
    }
    entries[3].value = compression;
    const uint32_t dataOffset = static_cast<uint32_t>(8 + 2 + entries.size() * 12 + 4);
    entries[6].value = dataOffset;
    std::string out;
    const auto put16 = [&out](uint32_t v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    const auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    out = "II";
    put16(42);
    put32(8);
    put16(static_cast<uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(1);
        if (e.type == kShort) {
            put16(e.value);
            put16(0);
        } else {
            put32(e.value);
        }
    }
    put32(0);
    out += c.data;
    return out;
}

struct Memory {
    std::string_view bytes;
    toff_t pos = 0;
    bool complaint = false;  // libtiff warned or failed: the data is damaged
};

tsize_t MemRead(thandle_t h, tdata_t buffer, tsize_t size) {
    auto* m = static_cast<Memory*>(h);
    if (m->pos >= m->bytes.size()) return 0;
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(size), m->bytes.size() - m->pos);
    std::memcpy(buffer, m->bytes.data() + m->pos, n);
    m->pos += n;
    return static_cast<tsize_t>(n);
}
tsize_t MemWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t MemSeek(thandle_t h, toff_t offset, int whence) {
    auto* m = static_cast<Memory*>(h);
    if (whence == SEEK_CUR) offset += m->pos;
    if (whence == SEEK_END) offset += m->bytes.size();
    m->pos = offset;
    return m->pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<Memory*>(h)->bytes.size(); }
int MemMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void MemUnmap(thandle_t, tdata_t, toff_t) {}

int Complain(TIFF*, void* user, const char*, const char*, va_list) {
    static_cast<Memory*>(user)->complaint = true;
    return 1;  // handled: nothing on stderr
}

// Packed rows (each starting on a byte) of the uncompressed or decoded image.
bool DecodeWithTiff(const Content& c, std::string& packed) {
    const std::string tiffBytes = WrapInTiff(c);
    Memory memory{tiffBytes};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return false;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(packed.size()) + (1 << 20));
    TIFFOpenOptionsSetErrorHandlerExtR(options, Complain, &memory);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Complain, &memory);
    TIFF* tiff = TIFFClientOpenExt("image", "rm", &memory, MemRead, MemWrite, MemSeek, MemClose, MemSize,
                                   MemMap, MemUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!tiff) return false;
    const tmsize_t got = TIFFReadEncodedStrip(tiff, 0, packed.data(), static_cast<tmsize_t>(packed.size()));
    TIFFClose(tiff);
    return got == static_cast<tmsize_t>(packed.size()) && !memory.complaint;
}

// libjpeg reports errors through these: an error jumps back, a warning (corrupt or cut
// data) is remembered.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    bool warned = false;
};
void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->back, 1); }
void JpegMessage(j_common_ptr info, int level) {
    if (level < 0) reinterpret_cast<JpegErrors*>(info->err)->warned = true;
}
void JpegSilent(j_common_ptr) {}

enum class JpegOutcome { Drawn, TooLarge, Damaged };

// A JPEG interchange stream to ink (the inverse of its luminance; colour is shown in grey).
// Only plain data lives in this frame: the error jump passes over no destructor.
JpegOutcome DecodeJpeg(const std::string& data, std::size_t budget, Pixels& out) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegFail;
    errors.manager.emit_message = JpegMessage;
    errors.manager.output_message = JpegSilent;
    jpeg_create_decompress(&info);
    volatile JpegOutcome outcome = JpegOutcome::Damaged;  // read after a jump
    if (setjmp(errors.back) == 0) {
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()),
                     static_cast<unsigned long>(data.size()));
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_GRAYSCALE;
        const auto width = static_cast<int>(info.image_width), height = static_cast<int>(info.image_height);
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, std::max(width, 1));
        if (width > kMaxSide || height > kMaxSide ||
            static_cast<std::size_t>(stride) * static_cast<std::size_t>(height) > budget) {
            outcome = JpegOutcome::TooLarge;
        } else {
            jpeg_start_decompress(&info);
            out.width = width;
            out.height = height;
            out.stride = stride;
            out.ink.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
            while (info.output_scanline < info.output_height) {
                unsigned char* row = out.ink.data() + static_cast<std::size_t>(info.output_scanline) * stride;
                jpeg_read_scanlines(&info, &row, 1);
            }
            jpeg_finish_decompress(&info);
            for (int y = 0; y < height; ++y) {
                unsigned char* row = out.ink.data() + static_cast<std::size_t>(y) * stride;
                for (int x = 0; x < width; ++x) row[x] = static_cast<unsigned char>(255 - row[x]);
            }
            outcome = errors.warned || width == 0 || height == 0 ? JpegOutcome::Damaged : JpegOutcome::Drawn;
        }
    }
    jpeg_destroy_decompress(&info);
    return outcome;
}

}  // namespace

ImageDescriptor ReadImageDataDescriptor(std::string_view d) {
    ImageDescriptor descriptor;
    if (d.size() < 9) return descriptor;
    const unsigned base = static_cast<unsigned char>(d[0]);
    descriptor.xResolution = PerInch(base, Be2(d, 1));
    descriptor.yResolution = PerInch(base, Be2(d, 3));
    descriptor.width = static_cast<int>(Be2(d, 5));
    descriptor.height = static_cast<int>(Be2(d, 7));
    return descriptor;
}

IocaResult DecodeIoca(std::string_view content, const ImageDescriptor& descriptor, std::size_t decodeBudget) {
    IocaResult result;
    Content c;
    if (!ParseContent(content, c, result.damagedAt)) {
        result.status = IocaResult::Status::Damaged;
        return result;
    }
    if (!c.sized) {
        c.width = descriptor.width;
        c.height = descriptor.height;
    }
    result.image.xResolution = c.sized ? PerInch(c.unitBase, c.xUnits) : descriptor.xResolution;
    result.image.yResolution = c.sized ? PerInch(c.unitBase, c.yUnits) : descriptor.yResolution;
    if (result.image.xResolution <= 0) result.image.xResolution = 240;
    if (result.image.yResolution <= 0) result.image.yResolution = result.image.xResolution;

    const bool fax = c.compression == kG3Mh || c.compression == kG3Mr || c.compression == kG4Mmr ||
                     c.compression == kIbmMmr;
    const bool lzw = c.compression == kLzw || c.compression == kLzwPredictor;
    if (c.compression == kJpeg && !c.other && !c.data.empty()) {
        auto pixels = std::make_shared<Pixels>();
        switch (DecodeJpeg(c.data, decodeBudget, *pixels)) {
            case JpegOutcome::Drawn:
                result.image.pixels = std::move(pixels);
                result.status = IocaResult::Status::Drawn;
                break;
            case JpegOutcome::TooLarge: result.status = IocaResult::Status::TooLarge; break;
            case JpegOutcome::Damaged:
                result.status = IocaResult::Status::Damaged;
                result.damagedAt = c.dataAt;
                break;
        }
        return result;
    }
    const bool bitsKnown = c.bits == 1 || ((c.bits == 4 || c.bits == 8) && !fax);
    if (c.other || !bitsKnown || (!fax && !lzw && c.compression != kNone) || c.data.empty()) {
        return result;  // Unsupported: the frame stays
    }
    if (c.width <= 0 || c.height <= 0) {
        result.status = IocaResult::Status::Damaged;
        result.damagedAt = 0;
        return result;
    }
    if (c.width > kMaxSide || c.height > kMaxSide) {
        result.status = IocaResult::Status::TooLarge;
        return result;
    }
    const auto width = static_cast<std::size_t>(c.width), height = static_cast<std::size_t>(c.height);
    const std::size_t stride =
        static_cast<std::size_t>(cairo_format_stride_for_width(CAIRO_FORMAT_A8, c.width));
    if (stride * height > decodeBudget) {
        result.status = IocaResult::Status::TooLarge;
        return result;
    }
    const std::size_t rowBytes = (width * static_cast<std::size_t>(c.bits) + 7) / 8;
    std::string packed;
    if (c.compression == kNone) {
        if (c.data.size() < rowBytes * height) {
            result.status = IocaResult::Status::Damaged;
            result.damagedAt = c.dataAt;
            return result;
        }
        packed = c.data.substr(0, rowBytes * height);
    } else {
        packed.assign(rowBytes * height, '\0');
        if (!DecodeWithTiff(c, packed)) {
            result.status = IocaResult::Status::Damaged;
            result.damagedAt = c.dataAt;
            return result;
        }
    }
    auto pixels = std::make_shared<Pixels>();
    pixels->width = c.width;
    pixels->height = c.height;
    pixels->stride = static_cast<int>(stride);
    pixels->ink.assign(stride * height, 0);
    const bool lsbFirst = c.bitOrder == 1 && c.compression == kNone && c.bits == 1;
    for (std::size_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(packed.data()) + y * rowBytes;
        unsigned char* out = pixels->ink.data() + y * stride;
        for (std::size_t x = 0; x < width; ++x) {
            switch (c.bits) {
                case 1: {
                    const unsigned bit = lsbFirst ? (x % 8) : 7 - (x % 8);
                    out[x] = ((row[x / 8] >> bit) & 1) ? 255 : 0;
                    break;
                }
                case 4:
                    out[x] = static_cast<unsigned char>(((row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F) * 17);
                    break;
                default: out[x] = row[x]; break;
            }
        }
    }
    result.image.pixels = std::move(pixels);
    result.status = IocaResult::Status::Drawn;
    return result;
}

}  // namespace knvw

// IOCA images in AFP pages: decoding (uncompressed, grey, G3/G4/MMR, LZW), placement by
// the object area's mapping option, page segments and overlays that hold images, and
// damaged image data.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <filesystem>

#include <jpeglib.h>

#include "afp_fixture.h"
#include "document.h"
#include "ioca.h"

using namespace knvw;
using namespace knvw_test;

namespace {

// A test picture: ink where (x / 3 + y / 2) is odd, so rows and columns all differ.
bool InkAt(int x, int y) { return ((x / 3 + y / 2) % 2) == 1; }

std::string PackedBilevel(int width, int height) {
    const int rowBytes = (width + 7) / 8;
    std::string out(static_cast<std::size_t>(rowBytes * height), '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (InkAt(x, y))
                out[static_cast<std::size_t>(y * rowBytes + x / 8)] |= static_cast<char>(0x80 >> (x % 8));
    return out;
}

// The strip libtiff writes for the packed rows with the given compression (and options).
std::string Encoded(const std::string& packed, int width, int height, int bits, uint16_t compression,
                    uint32_t t4Options = 0) {
    const std::string path = WriteTempFile("enc.tif", "");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(tiff, TIFFTAG_GROUP3OPTIONS, t4Options);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    std::string copy = packed;
    TIFFWriteEncodedStrip(tiff, 0, copy.data(), static_cast<tmsize_t>(copy.size()));
    TIFFClose(tiff);
    tiff = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tiff, nullptr);
    std::string raw(static_cast<std::size_t>(TIFFRawStripSize(tiff, 0)), '\0');
    raw.resize(
        static_cast<std::size_t>(TIFFReadRawStrip(tiff, 0, raw.data(), static_cast<tmsize_t>(raw.size()))));
    TIFFClose(tiff);
    return raw;
}

// A grey JPEG of the luminance (x * 3 + y * 5) % 256, at quality 100.
std::string GreyJpeg(int width, int height) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            row[static_cast<std::size_t>(x)] = static_cast<unsigned char>((x * 3 + y * 5) % 256);
        unsigned char* rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

// IOCA content: Begin Segment, Begin Image Content, Image Size (ten inches base),
// Image Encoding, IDE Size, the data in Image Data fields of at most 'chunk' bytes.
std::string Content(int width, int height, int resolution, int compression, int bits, const std::string& data,
                    int bitOrder = 0) {
    std::string c = std::string("\x70\x00\x91\x01\xFF", 5);
    c += std::string("\x94\x09\x00", 3) + Be(static_cast<unsigned>(resolution * 10), 2) +
         Be(static_cast<unsigned>(resolution * 10), 2) + Be(static_cast<unsigned>(width), 2) +
         Be(static_cast<unsigned>(height), 2);
    c += std::string("\x95\x03", 2) + static_cast<char>(compression) + '\x01' + static_cast<char>(bitOrder);
    c += std::string("\x96\x01", 2) + static_cast<char>(bits);
    for (std::size_t at = 0; at < data.size(); at += 1000) {
        const std::string piece = data.substr(at, 1000);
        c += std::string("\xFE\x92", 2) + Be(static_cast<unsigned>(piece.size()), 2) + piece;
    }
    c += std::string("\x93\x00\x71\x00", 4);
    return c;
}

struct Area {
    int x, y, width, height;  // page units
    int contentX = 0, contentY = 0;
    int mapping = -1;  // -1: no Map Image Object
};

// An image object: BIM, its environment (OBD, OBP, MIO), IPD fields of up to 4000 bytes, EIM.
std::string ImageObject(const Area& a, const std::string& content) {
    std::string oeg = Field(0xD3, 0xA6, 0x6B,
                            std::string("\x09\x4C\x02", 3) + Be(static_cast<unsigned>(a.width), 3) +
                                Be(static_cast<unsigned>(a.height), 3));
    oeg += Field(0xD3, 0xAC, 0x6B,
                 std::string("\x01\x17", 2) + Be(static_cast<unsigned>(a.x), 3) +
                     Be(static_cast<unsigned>(a.y), 3) + std::string("\x00\x00\x2D\x00\x00", 5) +
                     Be(static_cast<unsigned>(a.contentX), 3) + Be(static_cast<unsigned>(a.contentY), 3) +
                     std::string("\x00\x00\x2D\x00\x01", 5));
    if (a.mapping >= 0)
        oeg += Field(0xD3, 0xAB, 0xFB, std::string("\x00\x05\x03\x04", 4) + static_cast<char>(a.mapping));
    std::string ipd;
    for (std::size_t at = 0; at < content.size(); at += 4000)
        ipd += Field(0xD3, 0xEE, 0xFB, content.substr(at, 4000));
    return Field(0xD3, 0xA8, 0xFB, Name8("IMG")) + Field(0xD3, 0xA8, 0xC7) + oeg + Field(0xD3, 0xA9, 0xC7) +
           ipd + Field(0xD3, 0xA9, 0xFB, Name8("IMG"));
}

Document OnePage(const std::string& objects, std::vector<Overlay> overlays = {}) {
    return ReadAfp(AfpDocument({{{0, 300, "Body"}}}, 8.5, 11, objects), overlays);
}

void ExpectPattern(const Pixels& pixels, int width, int height) {
    ASSERT_EQ(pixels.width, width);
    ASSERT_EQ(pixels.height, height);
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            wrong += pixels.ink[static_cast<std::size_t>(y * pixels.stride + x)] != (InkAt(x, y) ? 255 : 0);
    EXPECT_EQ(wrong, 0);
}

}  // namespace

// Every bilevel encoding gives the same pixels back; odd widths test the row padding.
TEST(Ioca, BilevelEncodingsDecodeToThePixels) {
    const int w = 53, h = 21;
    const std::string packed = PackedBilevel(w, h);
    std::string lsb = packed;
    for (char& byte : lsb) {
        auto b = static_cast<unsigned char>(byte), r = static_cast<unsigned char>(0);
        for (int i = 0; i < 8; ++i) r = static_cast<unsigned char>(r | (((b >> i) & 1) << (7 - i)));
        byte = static_cast<char>(r);
    }
    struct Case {
        const char* name;
        int compression;
        std::string data;
        int bitOrder;
    } cases[] = {
        {"uncompressed", 0x03, packed, 0},
        {"uncompressed, right to left", 0x03, lsb, 1},
        {"G3 MH", 0x80, Encoded(packed, w, h, 1, COMPRESSION_CCITTFAX3, 0), 0},
        {"G3 MR", 0x81, Encoded(packed, w, h, 1, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING), 0},
        {"G4", 0x82, Encoded(packed, w, h, 1, COMPRESSION_CCITTFAX4), 0},
        {"MMR", 0x01, Encoded(packed, w, h, 1, COMPRESSION_CCITTFAX4), 0},
        {"LZW", 0x0D, Encoded(packed, w, h, 1, COMPRESSION_LZW), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IocaResult r =
            DecodeIoca(Content(w, h, 300, c.compression, 1, c.data, c.bitOrder), {}, 1 << 20);
        ASSERT_EQ(r.status, IocaResult::Status::Drawn);
        EXPECT_DOUBLE_EQ(r.image.xResolution, 300);
        ExpectPattern(*r.image.pixels, w, h);
    }
}

TEST(Ioca, GreyLevelsAreInk) {
    // 8 bits: the value is the ink; 4 bits: two pixels a byte, scaled to 0..255.
    const IocaResult eight =
        DecodeIoca(Content(3, 1, 100, 0x03, 8, std::string("\x00\x80\xFF", 3)), {}, 1 << 20);
    ASSERT_EQ(eight.status, IocaResult::Status::Drawn);
    EXPECT_EQ(
        std::vector<unsigned char>(eight.image.pixels->ink.begin(), eight.image.pixels->ink.begin() + 3),
        (std::vector<unsigned char>{0, 0x80, 0xFF}));
    const IocaResult four = DecodeIoca(Content(3, 1, 100, 0x03, 4, std::string("\x0F\x50", 2)), {}, 1 << 20);
    ASSERT_EQ(four.status, IocaResult::Status::Drawn);
    EXPECT_EQ(std::vector<unsigned char>(four.image.pixels->ink.begin(), four.image.pixels->ink.begin() + 3),
              (std::vector<unsigned char>{0, 255, 85}));
}

// Without an Image Size parameter the Image Data Descriptor gives size and resolution.
TEST(Ioca, TheDescriptorStandsInForTheImageSize) {
    const std::string content =
        std::string("\x70\x00\x91\x01\xFF\x95\x02\x03\x01\x96\x01\x01\xFE\x92\x00\x02", 16) +
        std::string("\xF0\x0F", 2) + std::string("\x93\x00\x71\x00", 4);
    const ImageDescriptor d = ReadImageDataDescriptor(std::string("\x00\x07\xD0\x03\xE8\x00\x08\x00\x02", 9));
    EXPECT_DOUBLE_EQ(d.xResolution, 200);
    EXPECT_DOUBLE_EQ(d.yResolution, 100);
    const IocaResult r = DecodeIoca(content, d, 1 << 20);
    ASSERT_EQ(r.status, IocaResult::Status::Drawn);
    EXPECT_EQ(r.image.pixels->width, 8);
    EXPECT_EQ(r.image.pixels->ink[0], 255);
    EXPECT_EQ(r.image.pixels->ink[static_cast<std::size_t>(r.image.pixels->stride + 4)], 255);
    EXPECT_EQ(r.image.pixels->ink[4], 0);
}

// JPEG: the luminance's inverse is the ink (smooth steps keep the loss to a few levels);
// a cut stream and a stream that is no JPEG are damaged.
TEST(Ioca, JpegImagesAreInkFromTheirLuminance) {
    const std::string jpeg = GreyJpeg(40, 30);
    const IocaResult r = DecodeIoca(Content(40, 30, 100, 0x83, 8, jpeg), {}, 1 << 20);
    ASSERT_EQ(r.status, IocaResult::Status::Drawn);
    const Pixels& p = *r.image.pixels;
    ASSERT_EQ(p.width, 40);
    ASSERT_EQ(p.height, 30);
    int worst = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            worst = std::max(worst, std::abs(p.ink[static_cast<std::size_t>(y * p.stride + x)] -
                                             (255 - (x * 3 + y * 5) % 256)));
    EXPECT_LE(worst, 4);
    const std::string cut = Content(40, 30, 100, 0x83, 8, jpeg.substr(0, jpeg.size() / 2));
    const IocaResult r2 = DecodeIoca(cut, {}, 1 << 20);
    EXPECT_EQ(r2.status, IocaResult::Status::Damaged);
    EXPECT_EQ(r2.damagedAt, cut.find(std::string("\xFE\x92", 2)));
    EXPECT_EQ(DecodeIoca(Content(40, 30, 100, 0x83, 8, std::string(64, '\x11')), {}, 1 << 20).status,
              IocaResult::Status::Damaged);
    EXPECT_EQ(DecodeIoca(Content(40, 30, 100, 0x83, 8, jpeg), {}, 100).status, IocaResult::Status::TooLarge);
}

TEST(Ioca, WhatIsNotDrawnHereOrTooLarge) {
    const std::string data(8, '\0');
    EXPECT_EQ(DecodeIoca(Content(8, 8, 100, 0x8A, 8, data), {}, 1 << 20).status,
              IocaResult::Status::Unsupported);  // a compression not drawn here
    EXPECT_EQ(DecodeIoca(Content(8, 8, 100, 0x82, 8, data), {}, 1 << 20).status,
              IocaResult::Status::Unsupported);  // G4 is bilevel only
    EXPECT_EQ(DecodeIoca(Content(8, 8, 100, 0x03, 24, data), {}, 1 << 20).status,
              IocaResult::Status::Unsupported);
    EXPECT_EQ(DecodeIoca(Content(40000, 1, 100, 0x03, 1, data), {}, 1 << 20).status,
              IocaResult::Status::TooLarge);
    EXPECT_EQ(DecodeIoca(Content(8, 8, 100, 0x03, 1, data), {}, 16).status, IocaResult::Status::TooLarge);
}

TEST(Ioca, DamagedContentSaysWhere) {
    const int w = 64, h = 64;
    const std::string packed = PackedBilevel(w, h);
    const std::string g4 = Encoded(packed, w, h, 1, COMPRESSION_CCITTFAX4);
    const std::string good = Content(w, h, 300, 0x82, 1, g4);
    // An Image Data field whose length runs past the content: damaged where it starts.
    std::string badLength = good;
    const std::size_t data = badLength.find(std::string("\xFE\x92", 2));
    badLength[data + 2] = '\x7F';
    const IocaResult r1 = DecodeIoca(badLength, {}, 1 << 20);
    EXPECT_EQ(r1.status, IocaResult::Status::Damaged);
    EXPECT_EQ(r1.damagedAt, data);
    // G4 data cut to a third, and uncompressed data short of its rows: damaged at the data.
    const std::string cut = Content(w, h, 300, 0x82, 1, g4.substr(0, g4.size() / 3));
    const IocaResult r2 = DecodeIoca(cut, {}, 1 << 20);
    EXPECT_EQ(r2.status, IocaResult::Status::Damaged);
    EXPECT_EQ(r2.damagedAt, cut.find(std::string("\xFE\x92", 2)));
    EXPECT_EQ(DecodeIoca(Content(w, h, 300, 0x03, 1, packed.substr(0, 100)), {}, 1 << 20).status,
              IocaResult::Status::Damaged);
    // Garbage for G4 and no size at all.
    EXPECT_EQ(DecodeIoca(Content(w, h, 300, 0x82, 1, std::string(50, '\0')), {}, 1 << 20).status,
              IocaResult::Status::Damaged);
    EXPECT_EQ(DecodeIoca(Content(0, 0, 300, 0x03, 1, packed), {}, 1 << 20).status,
              IocaResult::Status::Damaged);
}

// Placement in page units (1440 an inch): a 96 x 48 image at 96 pixels an inch is
// 1440 x 720; the area is 2880 x 2880 at (1000, 2000).
TEST(Ioca, MappingOptionsPlaceTheImage) {
    const std::string content = Content(96, 48, 96, 0x03, 1, PackedBilevel(96, 48));
    struct Case {
        const char* name;
        int mapping;
        double x, y, width, height;  // the picture
        double clipX, clipY, clipWidth, clipHeight;
    } cases[] = {
        {"none: scale to fit", -1, 1000, 2720, 2880, 1440, 1000, 2000, 2880, 2880},
        {"scale to fit", 0x20, 1000, 2720, 2880, 1440, 1000, 2000, 2880, 2880},
        {"scale to fill", 0x60, 1000, 2000, 2880, 2880, 1000, 2000, 2880, 2880},
        {"centre and trim", 0x30, 1720, 3080, 1440, 720, 1000, 2000, 2880, 2880},
        {"position and trim", 0x10, 1100, 2200, 1440, 720, 1000, 2000, 2880, 2880},
        {"position", 0x00, 1100, 2200, 1440, 720, 1100, 2200, 1440, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Document d = OnePage(ImageObject({1000, 2000, 2880, 2880, 100, 200, c.mapping}, content));
        ASSERT_EQ(d.pages.size(), 1u);
        const Page& page = d.pages[0];
        EXPECT_TRUE(page.frames.empty());
        EXPECT_EQ(NotDrawnText(page), "");
        ASSERT_EQ(page.pictures.size(), 1u);
        const Picture& p = page.pictures[0];
        EXPECT_DOUBLE_EQ(p.x, c.x);
        EXPECT_DOUBLE_EQ(p.y, c.y);
        EXPECT_DOUBLE_EQ(p.width, c.width);
        EXPECT_DOUBLE_EQ(p.height, c.height);
        EXPECT_DOUBLE_EQ(p.clipX, c.clipX);
        EXPECT_DOUBLE_EQ(p.clipY, c.clipY);
        EXPECT_DOUBLE_EQ(p.clipWidth, c.clipWidth);
        EXPECT_DOUBLE_EQ(p.clipHeight, c.clipHeight);
        ExpectPattern(*p.pixels, 96, 48);
    }
}

// Page segments and overlays carry their images, moved to where they are included; a
// segment nobody has is a frame, and an image that does not decode still counts.
TEST(Ioca, SegmentsAndOverlaysBringTheirImages) {
    const std::string content = Content(96, 48, 96, 0x03, 1, PackedBilevel(96, 48));
    const std::string image = ImageObject({100, 100, 1440, 720, 0, 0, 0x10}, content);
    const std::string segment =
        Field(0xD3, 0xA8, 0x5F, Name8("S1")) + image + Field(0xD3, 0xA9, 0x5F, Name8("S1"));
    auto overlays = ReadAfpResources(segment + Field(0xD3, 0xA8, 0xDF, Name8("O1")) + image +
                                     Field(0xD3, 0xA9, 0xDF, Name8("O1")));
    ASSERT_EQ(overlays.size(), 2u);
    const auto ips = [](const std::string& name, unsigned x, unsigned y) {
        return Field(0xD3, 0xAF, 0x5F, Name8(name) + Be(x, 3) + Be(y, 3));
    };
    const std::string ipo =
        Field(0xD3, 0xAF, 0xD8, Name8("O1") + Be(3000, 3) + Be(4000, 3) + std::string(6, '\0'));
    const std::string unsupported =
        ImageObject({0, 0, 720, 720}, Content(8, 8, 100, 0x8A, 8, std::string(8, '\0')));
    const Document d =
        OnePage(ips("S1", 1000, 2000) + ips("S1", 0, 0) + ipo + ips("GONE", 0, 0) + unsupported, overlays);
    ASSERT_EQ(d.pages.size(), 1u);
    const Page& page = d.pages[0];
    ASSERT_EQ(page.pictures.size(), 3u);
    EXPECT_DOUBLE_EQ(page.pictures[0].x, 1100);
    EXPECT_DOUBLE_EQ(page.pictures[0].clipY, 2100);
    EXPECT_DOUBLE_EQ(page.pictures[1].x, 100);
    EXPECT_DOUBLE_EQ(page.pictures[2].x, 3100);
    EXPECT_DOUBLE_EQ(page.pictures[2].y, 4100);
    EXPECT_EQ(page.pictures[0].pixels, page.pictures[1].pixels);  // shared, not copied
    ExpectPattern(*page.pictures[2].pixels, 96, 48);
    EXPECT_EQ(NotDrawnText(page), "1 image, 1 page segment not drawn");
    EXPECT_FALSE(d.damagedAt.has_value());
}

// Damaged image data: the image shows as its frame, and the document is damaged where the
// image data stopped making sense (inside the Image Picture Data field in the file).
TEST(Ioca, DamagedImagesAreFramesAndMarkTheDocument) {
    const int w = 64, h = 64;
    const std::string g4 = Encoded(PackedBilevel(w, h), w, h, 1, COMPRESSION_CCITTFAX4);
    std::string content = Content(w, h, 300, 0x82, 1, g4);
    const std::size_t dataAt = content.find(std::string("\xFE\x92", 2));
    content[dataAt + 2] = '\x7F';
    const std::string afp =
        AfpDocument({{{0, 300, "Body"}}}, 8.5, 11, ImageObject({0, 0, 1440, 1440}, content));
    std::vector<Overlay> none;
    const Document d = ReadAfp(afp, none);
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_TRUE(d.pages[0].pictures.empty());
    EXPECT_EQ(NotDrawnText(d.pages[0]), "1 image not drawn");
    const std::size_t ipdData = afp.find(std::string("\xD3\xEE\xFB", 3)) + 6;
    ASSERT_TRUE(d.damagedAt.has_value());
    EXPECT_EQ(*d.damagedAt, ipdData + dataAt);
    EXPECT_EQ(d.pages[0].runs.size(), 1u);  // the rest of the page is read

    // The file cut inside the image data: the page, the frame, damaged at the cut field.
    const std::string whole = AfpDocument({{{0, 300, "Body"}}}, 8.5, 11,
                                          ImageObject({0, 0, 1440, 1440}, Content(w, h, 300, 0x82, 1, g4)));
    const std::size_t cutAt = whole.find(std::string("\xD3\xEE\xFB", 3)) + 20;
    const Document cut = ReadAfp(whole.substr(0, cutAt), none);
    ASSERT_EQ(cut.pages.size(), 1u);
    EXPECT_EQ(NotDrawnText(cut.pages[0]), "1 image not drawn");
    EXPECT_TRUE(cut.damagedAt.has_value());
}

// bcoca.cpp - bar code symbols drawn from their data. libzint encodes each symbol; its
// module pattern is laid out here at the descriptor's module width: 1D symbols as bar
// rectangles (Code 39 and Interleaved 2 of 5 with their wide-to-narrow ratio), 2D symbols
// as a picture of one pixel a module.
#include "bcoca.h"

#include <zint.h>

#include <cairo.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "ebcdic.h"

namespace knvw {
namespace {

unsigned Read2(std::string_view d, std::size_t at) {
    if (at + 2 > d.size()) return 0;
    return (static_cast<unsigned char>(d[at]) << 8) | static_cast<unsigned char>(d[at + 1]);
}
unsigned Byte(std::string_view d, std::size_t at) {
    return at < d.size() ? static_cast<unsigned char>(d[at]) : 0;
}

// Defaults where the descriptor leaves a value to the presentation device.
constexpr double kDefaultModuleMils1D = 14, kDefaultModuleMils2D = 20;
constexpr double kDefaultBarInches = 0.5;
constexpr double kDefaultRatio = 3.0;
// More data than the largest symbol of any type drawn here holds.
constexpr std::size_t kMaxSymbolData = 4096;

// Flags of a Bar Code Symbol Data field's first byte.
constexpr unsigned kNoHri = 0x80, kHriPlace = 0x60, kHriAbove = 0x40, kCode39Asterisks = 0x10;
constexpr unsigned kSuppressSymbol = 0x04;
// And of a 2D symbol's control flags: the data is EBCDIC, to be read as ASCII.
constexpr unsigned kEbcdicData = 0x80;

struct TypeInfo {
    int type;
    const char* name;
    int zintSymbology;
    bool twoD;
    bool ratio;  // drawn with the wide-to-narrow ratio
};
constexpr TypeInfo kTypes[] = {
    {kCode39, "Code 39", BARCODE_CODE39, false, true},
    {kUpcA, "UPC-A", BARCODE_UPCA, false, false},
    {kEan8, "EAN-8", BARCODE_EANX, false, false},
    {kEan13, "EAN-13", BARCODE_EANX, false, false},
    {kInterleaved2of5, "Interleaved 2 of 5", BARCODE_C25INTER, false, true},
    {kCode128, "Code 128", BARCODE_CODE128, false, false},
    {kDataMatrix, "Data Matrix", BARCODE_DATAMATRIX, true, false},
    {kPdf417, "PDF417", BARCODE_PDF417, true, false},
    {kQrCode, "QR Code", BARCODE_QRCODE, true, false},
};

const TypeInfo* FindType(int type) {
    for (const auto& info : kTypes) {
        if (info.type == type) return &info;
    }
    return nullptr;
}

bool ModifierKnown(int type, int modifier) {
    switch (type) {
        case kCode39:
        case kInterleaved2of5: return modifier == 0x01 || modifier == 0x02;  // without, with a check digit
        case kCode128:
        case kQrCode: return modifier == 0x02;
        case kPdf417: return modifier == 0x00 || modifier == 0x01;  // full, truncated
        default: return modifier == 0x00;
    }
}

std::string Hex(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "X'%02X'", value & 0xFF);
    return text;
}

// The Data Matrix sizes (rows x columns) in libzint's numbering of option_2, from 1.
constexpr int kMatrixSizes[][2] = {{10, 10}, {12, 12}, {14, 14},   {16, 16},   {18, 18},   {20, 20},
                                   {22, 22}, {24, 24}, {26, 26},   {32, 32},   {36, 36},   {40, 40},
                                   {44, 44}, {48, 48}, {52, 52},   {64, 64},   {72, 72},   {80, 80},
                                   {88, 88}, {96, 96}, {104, 104}, {120, 120}, {132, 132}, {144, 144},
                                   {8, 18},  {8, 32},  {12, 26},   {12, 36},   {16, 36},   {16, 48}};

// An encoded symbol: its modules row by row and its human-readable text (Latin-1).
struct Encoded {
    int width = 0, rows = 0;
    std::vector<unsigned char> modules;  // 1 for a dark module
    std::string text;
    std::string problem;
};

using ZintSymbol = std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)>;

// UTF-8 (libzint's text) to Latin-1; characters beyond it become '?'.
std::string Latin1(const unsigned char* utf8) {
    std::string out;
    for (std::size_t i = 0; utf8[i];) {
        const unsigned char c = utf8[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else if ((c & 0xE0) == 0xC0 && utf8[i + 1]) {
            const unsigned value = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
            out.push_back(value < 0x100 ? static_cast<char>(value) : '?');
            i += 2;
        } else {
            out.push_back('?');
            ++i;
            while (utf8[i] && (utf8[i] & 0xC0) == 0x80) ++i;
        }
    }
    return out;
}

// The 2D symbol's own parameters (the special-function parameters after the origin) set
// on the zint symbol; the data that follows them, or nullopt with a problem.
std::optional<std::string_view> TwoDParameters(const TypeInfo& info, int modifier, std::string_view d,
                                               zint_symbol& z, bool& ebcdic, std::string& problem) {
    const auto cut = [&]() -> std::optional<std::string_view> {
        problem = std::string("parameters of the ") + info.name + " symbol cut short";
        return std::nullopt;
    };
    ebcdic = (Byte(d, 5) & kEbcdicData) != 0;
    switch (info.type) {
        case kDataMatrix: {
            if (d.size() < 15) return cut();
            const int columns = static_cast<int>(Read2(d, 6)), rows = static_cast<int>(Read2(d, 8));
            if (columns == 0 && rows == 0) {
                z.option_3 = DM_SQUARE;
            } else {
                int size = 0;
                for (int n = 0; n < static_cast<int>(std::size(kMatrixSizes)) && !size; ++n) {
                    if ((rows == 0 || rows == kMatrixSizes[n][0]) &&
                        (columns == 0 || columns == kMatrixSizes[n][1]))
                        size = n + 1;
                }
                if (!size) {
                    problem =
                        "no Data Matrix symbol of " + std::to_string(rows) + " x " + std::to_string(columns);
                    return std::nullopt;
                }
                z.option_2 = size;
            }
            return d.substr(15);
        }
        case kQrCode: {
            if (d.size() < 14) return cut();
            const unsigned page = Byte(d, 6), version = Byte(d, 7), level = Byte(d, 8);
            if (ebcdic && page > 1) {
                problem = "QR Code data in EBCDIC code page " + Hex(static_cast<int>(page)) + " not read";
                return std::nullopt;
            }
            if (version > 40 || level > 3) {
                problem = "QR Code version or error correction level out of range";
                return std::nullopt;
            }
            z.option_1 = static_cast<int>(level) + 1;
            z.option_2 = static_cast<int>(version);
            return d.substr(14);
        }
        default: {  // PDF417
            if (d.size() < 11) return cut();
            const unsigned columns = Byte(d, 6), rows = Byte(d, 7), security = Byte(d, 8);
            const std::size_t macro = Read2(d, 9);
            if (columns > 30 || (rows != 0xFF && rows != 0 && (rows < 3 || rows > 90)) || security > 8) {
                problem = "PDF417 columns, rows or security level out of range";
                return std::nullopt;
            }
            if (11 + macro > d.size()) return cut();
            if (modifier == 0x01) z.symbology = BARCODE_PDF417COMP;
            z.option_1 = static_cast<int>(security);
            z.option_2 = static_cast<int>(columns);
            if (rows != 0xFF) z.option_3 = static_cast<int>(rows);
            return d.substr(11 + macro);
        }
    }
}

// Characters a symbology takes from the data as it comes; checked here because libzint
// is more lenient (it turns Code 39's lower case into capitals, for instance).
bool DataFits(int type, std::string_view data) {
    const auto digits = [&](std::size_t count) {
        return (count == 0 || data.size() == count) && !data.empty() &&
               std::all_of(data.begin(), data.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    switch (type) {
        case kCode39:
            return !data.empty() && std::all_of(data.begin(), data.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                       std::string_view("-. $/+%").find(c) != std::string_view::npos;
            });
        case kUpcA: return digits(11);
        case kEan8: return digits(7);
        case kEan13: return digits(12);
        case kInterleaved2of5: return digits(0);
        default: return !data.empty();
    }
}

Encoded Encode(const TypeInfo& info, int modifier, std::string_view symbolData) {
    Encoded out;
    ZintSymbol z(ZBarcode_Create(), &ZBarcode_Delete);
    if (!z) {
        out.problem = "no memory to encode the symbol";
        return out;
    }
    z->symbology = info.zintSymbology;
    z->input_mode = DATA_MODE;
    std::string data;
    bool ebcdic = !info.twoD;  // 1D data is EBCDIC text
    std::string_view raw = symbolData.substr(std::min<std::size_t>(5, symbolData.size()));
    if (info.twoD) {
        const auto rest = TwoDParameters(info, modifier, symbolData, *z, ebcdic, out.problem);
        if (!rest) return out;
        raw = *rest;
    } else if ((info.type == kCode39 || info.type == kInterleaved2of5) && modifier == 0x02) {
        z->option_2 = 1;  // a generated check digit
    }
    if (raw.size() > kMaxSymbolData) {
        out.problem = std::string("too much data for ") + info.name;
        return out;
    }
    data.reserve(raw.size());
    for (char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        data.push_back(static_cast<char>(ebcdic ? EbcdicToLatin1(byte, EbcdicPage::Cp500) : byte));
    }
    if (!DataFits(info.type, data)) {
        out.problem = std::string("data not valid for ") + info.name;
        return out;
    }
    const auto encode = [&] {
        return ZBarcode_Encode(z.get(), reinterpret_cast<const unsigned char*>(data.data()),
                               static_cast<int>(data.size()));
    };
    int result = encode();
    // A size asked for that the data outgrows gives the smallest that holds it.
    if (result == ZINT_ERROR_TOO_LONG && (info.type == kQrCode || info.type == kDataMatrix) &&
        z->option_2 > 0) {
        ZBarcode_Clear(z.get());
        z->option_2 = 0;
        result = encode();
    }
    if (result >= ZINT_ERROR) {
        out.problem =
            std::string(result == ZINT_ERROR_TOO_LONG ? "too much data for " : "data not valid for ") +
            info.name;
        return out;
    }
    if (z->width <= 0 || z->rows <= 0 || z->width > 144 * 8 || z->rows > 200) {
        out.problem = std::string("no ") + info.name + " symbol for the data";
        return out;
    }
    out.width = z->width;
    out.rows = info.twoD ? z->rows : 1;
    out.modules.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.rows));
    for (int y = 0; y < out.rows; ++y) {
        for (int x = 0; x < out.width; ++x) {
            out.modules[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
                        static_cast<std::size_t>(x)] = (z->encoded_data[y][x >> 3] >> (x & 7)) & 1;
        }
    }
    out.text = Latin1(z->text);
    return out;
}

struct SymbolLayout {
    double moduleWidth = 0;  // page units
    double barHeight = 0;    // 1D bars, or a 2D row
    double ratio = kDefaultRatio;
};

SymbolLayout Layout(const BarCodeDescriptor& d, const TypeInfo& info, double unitsPerInch) {
    SymbolLayout l;
    const double mils = d.moduleMils == 0 || d.moduleMils == 0xFF
                            ? (info.twoD ? kDefaultModuleMils2D : kDefaultModuleMils1D)
                            : d.moduleMils;
    l.moduleWidth = mils / 1000 * unitsPerInch;
    const double maxHeight = kMaxPageInches * unitsPerInch;
    if (d.elementHeight == 0 || d.elementHeight == 0xFFFF) {
        l.barHeight = info.type == kPdf417 ? 3 * l.moduleWidth : kDefaultBarInches * unitsPerInch;
    } else {
        l.barHeight = d.elementHeight / d.unitsPerInchY * unitsPerInch * std::max(1, d.multiplier);
    }
    if (info.type == kDataMatrix || info.type == kQrCode) l.barHeight = l.moduleWidth;  // square modules
    l.barHeight = std::min(l.barHeight, maxHeight);
    if (d.ratio > 0) l.ratio = std::clamp(d.ratio, 2.0, 3.0);
    return l;
}

// The part of a rectangle inside the clip; false when nothing is.
bool Clip(Box& box, const BarCodePlace& place) {
    const double x1 = std::max(box.x, place.clipX), y1 = std::max(box.y, place.clipY);
    const double x2 = std::min(box.x + box.width, place.clipX + place.clipWidth);
    const double y2 = std::min(box.y + box.height, place.clipY + place.clipHeight);
    if (x2 <= x1 || y2 <= y1) return false;
    box = Box{x1, y1, x2 - x1, y2 - y1, {}, box.colour, ObjectKind::BarCode};
    return true;
}

// EAN and UPC: where a module of the bars printed longer lies (the guard patterns, and
// UPC-A's first and last digit), as [first, end) module ranges.
std::vector<std::pair<int, int>> LongBars(int type) {
    switch (type) {
        case kEan13: return {{0, 3}, {45, 50}, {92, 95}};
        case kUpcA: return {{0, 10}, {45, 50}, {85, 95}};
        case kEan8: return {{0, 3}, {31, 36}, {64, 67}};
        default: return {};
    }
}

// A 1D symbol's bars from (x, y); its width. Ratio symbologies come from libzint with
// narrow elements of one module and wide ones of two or three, each drawn at the ratio.
// longer: how far the bars LongBars names reach below the others.
std::optional<double> LayBars(const Encoded& e, const TypeInfo& info, const SymbolLayout& l, double x,
                              double y, const BarCodePlace& place, bool draw, double longer,
                              BarCodeDrawing& out) {
    std::vector<std::pair<int, bool>> runs;  // modules, dark
    for (int n = 0; n < e.width;) {
        const unsigned char dark = e.modules[static_cast<std::size_t>(n)];
        int run = 1;
        while (n + run < e.width && e.modules[static_cast<std::size_t>(n + run)] == dark) ++run;
        runs.emplace_back(run, dark != 0);
        n += run;
    }
    int wide = 0;
    for (const auto& [run, dark] : runs) wide = std::max(wide, run);
    if (info.ratio && (wide < 2 || wide > 3 || std::any_of(runs.begin(), runs.end(), [wide](const auto& r) {
                           return r.first != 1 && r.first != wide;
                       })))
        return std::nullopt;
    std::vector<Box> bars;
    const auto longBars = LongBars(info.type);
    double at = x;
    int module = 0;
    for (const auto& [run, dark] : runs) {
        const double width = !info.ratio ? run * l.moduleWidth
                             : run == 1  ? l.moduleWidth
                                         : l.ratio * l.moduleWidth;
        const bool isLong = std::any_of(longBars.begin(), longBars.end(), [module](const auto& r) {
            return module >= r.first && module < r.second;
        });
        Box bar{at, y, width, l.barHeight + (isLong ? longer : 0), {}, place.colour, ObjectKind::BarCode};
        if (dark && draw) bars.push_back(bar);
        at += width;
        module += run;
    }
    out.bars.insert(out.bars.end(), bars.begin(), bars.end());
    return at - x;
}

// The human-readable text centred under (or over) the bars.
// EAN and UPC text under the bars as printed: digits of seven modules, the first (and
// UPC-A's last) in the quiet zone beside the symbol, the others in their halves between
// the guards. false when the text is not the digits expected.
bool AddDigitText(const std::string& text, const TypeInfo& info, double x, double y, double height,
                  double module, const BarCodePlace& place, BarCodeDrawing& out) {
    struct Group {
        std::size_t first, count;
        double module;  // where the group's first digit starts, in modules from the first bar
    };
    std::vector<Group> groups;
    switch (info.type) {
        case kEan13:
            if (text.size() != 13) return false;
            groups = {{0, 1, -8}, {1, 6, 3}, {7, 6, 50}};
            break;
        case kUpcA:
            if (text.size() != 12) return false;
            groups = {{0, 1, -8}, {1, 5, 10}, {6, 5, 50}, {11, 1, 96}};
            break;
        default:  // EAN-8
            if (text.size() != 8) return false;
            groups = {{0, 4, 3}, {4, 4, 36}};
            break;
    }
    for (const Group& g : groups) {
        TextRun run;
        run.cellWidth = 7 * module;
        run.cellHeight = run.cellWidth * 10 / 6;
        run.x = x + g.module * module;
        run.baseline = y + height + run.cellHeight * 0.8;
        run.colour = place.colour;
        run.text = text.substr(g.first, g.count);
        out.text.push_back(std::move(run));
    }
    return true;
}

void AddText(std::string text, unsigned flags, const TypeInfo& info, double x, double y, double width,
             double height, const BarCodePlace& place, BarCodeDrawing& out) {
    if (info.type == kCode39) {
        std::erase(text, '*');
        if (flags & kCode39Asterisks) text = "*" + text + "*";
    }
    if (text.empty()) return;
    TextRun run;
    run.cellWidth = std::min(place.unitsPerInch / 10, width / static_cast<double>(text.size()));
    run.cellHeight = run.cellWidth * 10 / 6;
    run.x = x + (width - run.cellWidth * static_cast<double>(text.size())) / 2;
    run.baseline =
        (flags & kHriPlace) == kHriAbove ? y - run.cellHeight / 4 : y + height + run.cellHeight * 0.8;
    run.colour = place.colour;
    run.text = std::move(text);
    out.text.push_back(std::move(run));
}

// The presentation space's axes on the page for the object area's rotation (degrees
// clockwise): a point (u, v) of the space, relative to the origin, is at origin + u * x + v * y.
struct Turn {
    double ox, oy;
    double xx = 1, xy = 0, yx = 0, yy = 1;

    Turn(const BarCodePlace& place) : ox(place.x), oy(place.y) {
        switch (place.rotation) {
            case 90: xx = 0, xy = 1, yx = -1, yy = 0; break;
            case 180: xx = -1, xy = 0, yx = 0, yy = -1; break;
            case 270: xx = 0, xy = -1, yx = 1, yy = 0; break;
            default: break;
        }
    }
    // A point laid out as if unturned (page coordinates about the origin) to the page.
    void Point(double& x, double& y) const {
        const double u = x - ox, v = y - oy;
        x = ox + u * xx + v * yx;
        y = oy + u * xy + v * yy;
    }
    void Rect(double& x, double& y, double& width, double& height) const {
        double x1 = x, y1 = y, x2 = x + width, y2 = y + height;
        Point(x1, y1);
        Point(x2, y2);
        x = std::min(x1, x2), y = std::min(y1, y2);
        width = std::abs(x2 - x1), height = std::abs(y2 - y1);
    }
};

// The pixels turned clockwise by a quarter turns.
std::shared_ptr<Pixels> Turned(const Pixels& from, int quarters) {
    auto to = std::make_shared<Pixels>();
    const bool across = quarters % 2 == 1;
    to->width = across ? from.height : from.width;
    to->height = across ? from.width : from.height;
    to->stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, to->width);
    to->ink.assign(static_cast<std::size_t>(to->stride) * static_cast<std::size_t>(to->height), 0);
    for (int y = 0; y < from.height; ++y) {
        for (int x = 0; x < from.width; ++x) {
            int tx = x, ty = y;
            switch (quarters) {
                case 1: tx = from.height - 1 - y, ty = x; break;
                case 2: tx = from.width - 1 - x, ty = from.height - 1 - y; break;
                case 3: tx = y, ty = from.width - 1 - x; break;
                default: break;
            }
            to->ink[static_cast<std::size_t>(ty) * static_cast<std::size_t>(to->stride) +
                    static_cast<std::size_t>(tx)] =
                from.ink[static_cast<std::size_t>(y) * static_cast<std::size_t>(from.stride) +
                         static_cast<std::size_t>(x)];
        }
    }
    return to;
}

// Turns what one symbol added (from the given counts on) with the object area and cuts
// its bars to the clip.
void TurnSymbol(const BarCodePlace& place, std::size_t bars, std::size_t pictures, std::size_t text,
                BarCodeDrawing& out) {
    const Turn turn(place);
    std::vector<Box> kept(out.bars.begin(), out.bars.begin() + static_cast<std::ptrdiff_t>(bars));
    for (std::size_t n = bars; n < out.bars.size(); ++n) {
        Box bar = out.bars[n];
        turn.Rect(bar.x, bar.y, bar.width, bar.height);
        if (Clip(bar, place)) kept.push_back(bar);
    }
    out.bars = std::move(kept);
    for (std::size_t n = pictures; n < out.pictures.size(); ++n) {
        Picture& p = out.pictures[n];
        turn.Rect(p.x, p.y, p.width, p.height);
        if (place.rotation) p.pixels = Turned(*p.pixels, place.rotation / 90);
    }
    for (std::size_t n = text; n < out.text.size(); ++n) {
        turn.Point(out.text[n].x, out.text[n].baseline);
        out.text[n].orientation = place.rotation;
    }
}

// One symbol; false with the problem when it is not drawn.
bool DrawSymbol(const BarCodeDescriptor& d, const TypeInfo& info, std::string_view symbolData,
                const BarCodePlace& place, std::size_t& budget, BarCodeDrawing& out, std::string& problem) {
    if (symbolData.size() < 5) {
        problem = "symbol data cut short";
        return false;
    }
    const unsigned flags = Byte(symbolData, 0);
    Encoded e = Encode(info, d.modifier, symbolData);
    if (!e.problem.empty()) {
        problem = std::move(e.problem);
        return false;
    }
    const std::size_t cost = info.twoD ? e.modules.size() : static_cast<std::size_t>(e.width);
    if (cost > budget) {
        problem = "too many bar code symbols in the document";
        return false;
    }
    budget -= cost;
    const SymbolLayout l = Layout(d, info, place.unitsPerInch);
    const double x = place.x + place.offsetX + Read2(symbolData, 1) / d.unitsPerInchX * place.unitsPerInch;
    const double y = place.y + place.offsetY + Read2(symbolData, 3) / d.unitsPerInchY * place.unitsPerInch;
    if (info.twoD) {
        auto pixels = std::make_shared<Pixels>();
        pixels->width = e.width;
        pixels->height = e.rows;
        pixels->stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, e.width);
        pixels->ink.assign(static_cast<std::size_t>(pixels->stride) * static_cast<std::size_t>(e.rows), 0);
        for (int row = 0; row < e.rows; ++row) {
            for (int col = 0; col < e.width; ++col) {
                const std::size_t from = static_cast<std::size_t>(row) * static_cast<std::size_t>(e.width) +
                                         static_cast<std::size_t>(col);
                if (e.modules[from])
                    pixels->ink[static_cast<std::size_t>(row) * static_cast<std::size_t>(pixels->stride) +
                                static_cast<std::size_t>(col)] = 255;
            }
        }
        Picture p;
        p.x = x;
        p.y = y;
        p.width = e.width * l.moduleWidth;
        p.height = e.rows * l.barHeight;
        p.clipX = place.clipX;
        p.clipY = place.clipY;
        p.clipWidth = place.clipWidth;
        p.clipHeight = place.clipHeight;
        p.colour = place.colour;
        p.symbol = true;
        p.pixels = std::move(pixels);
        out.pictures.push_back(std::move(p));
        return true;
    }
    const bool drawBars = !(flags & kSuppressSymbol);
    // EAN and UPC with their text below: the guard bars reach five modules further down,
    // between the groups of digits.
    const bool digits = !LongBars(info.type).empty() && !(flags & kNoHri) && (flags & kHriPlace) != kHriAbove;
    const auto width = LayBars(e, info, l, x, y, place, drawBars, digits ? 5 * l.moduleWidth : 0, out);
    if (!width) {
        problem = std::string("no ") + info.name + " symbol for the data";
        return false;
    }
    if (digits && AddDigitText(e.text, info, x, y, l.barHeight, l.moduleWidth, place, out)) return true;
    if (!(flags & kNoHri)) AddText(std::move(e.text), flags, info, x, y, *width, l.barHeight, place, out);
    return true;
}

}  // namespace

BarCodeDescriptor ReadBarCodeDescriptor(std::string_view d) {
    BarCodeDescriptor b;
    if (d.size() < 21) return b;
    const unsigned base = Byte(d, 0), x = Read2(d, 2), y = Read2(d, 4);
    if (x == 0 || y == 0 || base > 1) return b;
    const double perInch = base == 1 ? 2.54 / 10 : 1.0 / 10;  // units per ten inches or ten centimetres
    b.unitsPerInchX = x * perInch;
    b.unitsPerInchY = y * perInch;
    b.type = static_cast<int>(Byte(d, 12));
    b.modifier = static_cast<int>(Byte(d, 13));
    b.colour = Read2(d, 15);
    b.moduleMils = static_cast<int>(Byte(d, 17));
    b.elementHeight = Read2(d, 18);
    b.multiplier = static_cast<int>(Byte(d, 20));
    if (d.size() >= 23 && Read2(d, 21) != 0xFFFF) b.ratio = Byte(d, 21) + Byte(d, 22) / 256.0;
    b.read = true;
    return b;
}

BarCodeDrawing DrawBarCodes(const BarCodeDescriptor& descriptor, const std::vector<std::string_view>& symbols,
                            const BarCodePlace& place, std::size_t& budget) {
    BarCodeDrawing out;
    const TypeInfo* info = FindType(descriptor.type);
    if (!descriptor.read) {
        out.problem = "no bar code data descriptor";
    } else if (!info) {
        out.problem = "type " + Hex(descriptor.type) + " not drawn";
    } else if (!ModifierKnown(descriptor.type, descriptor.modifier)) {
        out.problem = std::string(info->name) + " modifier " + Hex(descriptor.modifier) + " not drawn";
    } else if (symbols.empty()) {
        out.problem = "no symbol data";
    }
    if (!out.problem.empty()) return out;
    for (std::string_view symbol : symbols) {
        std::string problem;
        const std::size_t bars = out.bars.size(), pictures = out.pictures.size(), text = out.text.size();
        if (DrawSymbol(descriptor, *info, symbol, place, budget, out, problem)) {
            TurnSymbol(place, bars, pictures, text, out);
        } else if (out.problem.empty()) {
            out.problem = std::move(problem);
        }
    }
    return out;
}

}  // namespace knvw

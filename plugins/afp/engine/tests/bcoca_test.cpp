// Bar code objects: the descriptor's fields, each type's symbol laid out at the module
// width (bars, the wide-to-narrow ratio, 2D modules), the human-readable text, the reasons
// a symbol is not drawn, and hostile objects in AFP pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "afp_fixture.h"
#include "bcoca.h"
#include "document.h"

using namespace knvw;
using namespace knvw_test;

namespace {

struct Bdd {
    int type = kCode39, modifier = 0x01;
    unsigned colour = 0xFFFF;
    int mils = 20;
    unsigned elementHeight = 720;  // half an inch at 1440 an inch
    int multiplier = 1;
    unsigned ratio = 0xFFFF;
    unsigned unitBase = 0, units = 14400;
};

std::string DescriptorField(const Bdd& b) {
    return std::string(1, static_cast<char>(b.unitBase)) + std::string(1, '\0') + Be(b.units, 2) +
           Be(b.units, 2) + Be(2880, 2) + Be(1440, 2) + std::string(2, '\0') + static_cast<char>(b.type) +
           static_cast<char>(b.modifier) + '\xFF' + Be(b.colour, 2) + static_cast<char>(b.mils) +
           Be(b.elementHeight, 2) + static_cast<char>(b.multiplier) + Be(b.ratio, 2);
}

// Bar Code Symbol Data: flags, the origin, then the data (parameters and data for 2D).
std::string SymbolField(const std::string& data, unsigned flags = 0, unsigned x = 0, unsigned y = 0) {
    return std::string(1, static_cast<char>(flags)) + Be(x, 2) + Be(y, 2) + data;
}

const std::string kQrParameters(9, '\0'), kMatrixParameters(10, '\0');
const std::string kPdfParameters = std::string("\0\x03\xFF\x01\0\0", 6);

BarCodeDrawing Draw(const Bdd& b, const std::vector<std::string>& symbols, std::size_t budget = 1u << 20) {
    std::vector<std::string_view> views(symbols.begin(), symbols.end());
    BarCodePlace place;
    place.x = 1440;
    place.y = 720;
    place.clipX = place.clipY = -100000;
    place.clipWidth = place.clipHeight = 300000;
    return DrawBarCodes(ReadBarCodeDescriptor(DescriptorField(b)), views, place, budget);
}

double Left(const BarCodeDrawing& d) {
    double x = 1e9;
    for (const auto& bar : d.bars) x = std::min(x, bar.x);
    return x;
}
double Right(const BarCodeDrawing& d) {
    double x = -1e9;
    for (const auto& bar : d.bars) x = std::max(x, bar.x + bar.width);
    return x;
}

// A page with the object (BBC, environment at x, y in 1440ths, BDD, BSA fields, EBC).
std::string BarCodeObject(const Bdd& b, const std::vector<std::string>& symbols, unsigned x = 1440,
                          unsigned y = 1440, unsigned rotation = 0, unsigned contentX = 0) {
    const std::string obd = std::string("\x09\x4C\x02", 3) + Be(2880, 3) + Be(1440, 3);
    const std::string obp = std::string("\x01\x17", 2) + Be(x, 3) + Be(y, 3) + Be(rotation, 2) +
                            Be((rotation + 0x2D00) % 0xB400, 2) + '\0' + Be(contentX, 3) + Be(0, 3) +
                            Be(0, 2) + Be(0x2D00, 2) + '\x01';
    std::string out = Field(0xD3, 0xA8, 0xEB, Name8("B1")) + Field(0xD3, 0xA8, 0xC7) +
                      Field(0xD3, 0xA6, 0x6B, obd) + Field(0xD3, 0xAC, 0x6B, obp) + Field(0xD3, 0xA9, 0xC7) +
                      Field(0xD3, 0xA6, 0xEB, DescriptorField(b));
    for (const auto& s : symbols) out += Field(0xD3, 0xEE, 0xEB, s);
    return out + Field(0xD3, 0xA9, 0xEB, Name8("B1"));
}

Document Read(const std::string& afp) {
    std::vector<Overlay> overlays;
    return ReadAfp(afp, overlays);
}

TEST(BarCodes, DescriptorFields) {
    Bdd b;
    b.type = kEan13;
    b.modifier = 0;
    b.colour = 0x0002;
    b.mils = 13;
    b.elementHeight = 500;
    b.multiplier = 3;
    b.ratio = 0x0280;
    b.unitBase = 1;
    b.units = 1000;  // per ten centimetres
    const BarCodeDescriptor d = ReadBarCodeDescriptor(DescriptorField(b));
    ASSERT_TRUE(d.read);
    EXPECT_NEAR(d.unitsPerInchX, 254, 1e-9);
    EXPECT_EQ(d.type, kEan13);
    EXPECT_EQ(d.colour, 0x0002u);
    EXPECT_EQ(d.moduleMils, 13);
    EXPECT_EQ(d.elementHeight, 500u);
    EXPECT_EQ(d.multiplier, 3);
    EXPECT_DOUBLE_EQ(d.ratio, 2.5);
    EXPECT_FALSE(ReadBarCodeDescriptor(DescriptorField(b).substr(0, 20)).read);
    b.units = 0;
    EXPECT_FALSE(ReadBarCodeDescriptor(DescriptorField(b)).read);
}

// Each type's symbol: its bars (1D: how many, over how many modules) or modules (2D).
TEST(BarCodes, EachTypeDrawsItsSymbol) {
    struct Case {
        int type, modifier;
        std::string data;  // as the field holds it
        std::size_t bars;  // 1D; 0 for 2D
        double modules;    // 1D width in modules (narrow ones; ratio 3); 2D: columns
        int rows;          // 2D
    };
    const Case cases[] = {
        {kCode39, 0x01, Ebcdic("A"), 15, 3 * 15 + 2, 0},  // start, A, stop; 3 wide and 6 narrow each
        {kCode39, 0x02, Ebcdic("A"), 20, 4 * 15 + 3, 0},  // and its check character
        {kInterleaved2of5, 0x01, Ebcdic("12"), 9, 4 + 2 * 9 + 5, 0},
        {kInterleaved2of5, 0x01, Ebcdic("123"), 14, 4 + 4 * 9 + 5, 0},  // a leading zero
        {kInterleaved2of5, 0x02, Ebcdic("123"), 14, 4 + 4 * 9 + 5, 0},  // and the check digit
        {kEan13, 0x00, Ebcdic("400638133393"), 30, 95, 0},
        {kUpcA, 0x00, Ebcdic("03600029145"), 30, 95, 0},
        {kEan8, 0x00, Ebcdic("5512345"), 22, 67, 0},
        {kCode128, 0x02, Ebcdic("AB"), 16, 4 * 11 + 13, 0},
        {kQrCode, 0x02, kQrParameters + "QEL", 0, 21, 21},
        {kDataMatrix, 0x00, kMatrixParameters + "QEL", 0, 10, 10},
        {kDataMatrix, 0x00,
         kMatrixParameters.substr(0, 1) + Be(32, 2) + Be(8, 2) + std::string(5, '\0') + "QEL", 0, 32, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " modifier " << c.modifier);
        Bdd b;
        b.type = c.type;
        b.modifier = c.modifier;
        const BarCodeDrawing d = Draw(b, {SymbolField(c.data, 0x80)});
        EXPECT_EQ(d.problem, "");
        const double module = 20.0 / 1000 * 1440;
        if (c.bars) {
            EXPECT_EQ(d.bars.size(), c.bars);
            EXPECT_TRUE(d.pictures.empty());
            EXPECT_NEAR(Left(d), 1440, 1e-9);
            EXPECT_NEAR(Right(d) - Left(d), c.modules * module, 1e-6);
            for (const auto& bar : d.bars) {
                EXPECT_NEAR(bar.y, 720, 1e-9);
                EXPECT_NEAR(bar.height, 720, 1e-9);
            }
        } else {
            ASSERT_EQ(d.pictures.size(), 1u);
            const Picture& p = d.pictures[0];
            EXPECT_EQ(p.pixels->width, c.modules);
            EXPECT_EQ(p.pixels->height, c.rows);
            EXPECT_NEAR(p.width, c.modules * module, 1e-6);
            EXPECT_NEAR(p.height, c.rows * module, 1e-6);  // square modules, whatever the element height
            EXPECT_TRUE(p.symbol);
        }
    }
    // PDF417: rows of the element height, columns as asked (start, 2 indicators, 3 data, stop).
    Bdd b;
    b.type = kPdf417;
    b.modifier = 0;
    b.elementHeight = 72;
    b.multiplier = 2;
    const BarCodeDrawing pdf = Draw(b, {SymbolField(kPdfParameters + "Statement 4711")});
    ASSERT_EQ(pdf.pictures.size(), 1u) << pdf.problem;
    EXPECT_EQ(pdf.pictures[0].pixels->width, 17 * 6 + 18);
    EXPECT_NEAR(pdf.pictures[0].height, pdf.pictures[0].pixels->height * 144.0, 1e-6);
    b.modifier = 1;  // truncated: the right indicator and the stop pattern are one module
    const BarCodeDrawing compact = Draw(b, {SymbolField(kPdfParameters + "Statement 4711")});
    ASSERT_EQ(compact.pictures.size(), 1u) << compact.problem;
    EXPECT_EQ(compact.pictures[0].pixels->width, 17 * 5 + 1);
}

TEST(BarCodes, WideElementsFollowTheRatio) {
    // Code 39 "A" without a check: three characters of three wide and six narrow elements,
    // two narrow gaps.
    struct Case {
        unsigned ratio;
        double wide;
    };
    for (const Case c : {Case{0x0200, 2.0}, Case{0x0280, 2.5}, Case{0x0300, 3.0}, Case{0xFFFF, 3.0},
                         Case{0x0100, 2.0}, Case{0x6400, 3.0}}) {
        Bdd b;
        b.ratio = c.ratio;
        const BarCodeDrawing d = Draw(b, {SymbolField(Ebcdic("A"), 0x80)});
        EXPECT_NEAR(Right(d) - Left(d), (3 * (3 * c.wide + 6) + 2) * 28.8, 1e-6) << c.ratio;
    }
}

TEST(BarCodes, HumanReadableText) {
    struct Case {
        unsigned flags;
        std::size_t bars;
        const char* text;  // nullptr: none
        bool above;
    };
    const Case cases[] = {
        {0x00, 15, "A", false},   {0x20, 15, "A", false},     {0x40, 15, "A", true},
        {0x10, 15, "*A*", false}, {0x80, 15, nullptr, false}, {0x04, 0, "A", false},  // the symbol suppressed
    };
    for (const auto& c : cases) {
        const BarCodeDrawing d = Draw(Bdd{}, {SymbolField(Ebcdic("A"), c.flags)});
        EXPECT_EQ(d.bars.size(), c.bars) << c.flags;
        if (!c.text) {
            EXPECT_TRUE(d.text.empty());
            continue;
        }
        ASSERT_EQ(d.text.size(), 1u) << c.flags;
        EXPECT_EQ(d.text[0].text, c.text);
        if (c.above) {
            EXPECT_LT(d.text[0].baseline, 720);
        } else {
            EXPECT_GT(d.text[0].baseline - d.text[0].cellHeight * 0.75, 720 + 720);
        }
    }
    // EAN and UPC: the digits with their check digit in groups of seven-module cells,
    // the first (UPC-A: and the last) beside the bars; the guard bars reach 5 modules
    // below the others.
    struct Digits {
        int type;
        const char* data;
        std::vector<std::pair<std::string, double>> groups;  // text, start in modules
        std::size_t longBars;
    };
    const Digits digits[] = {
        {kEan13, "400638133393", {{"4", -8}, {"006381", 3}, {"333931", 50}}, 6},
        {kUpcA, "03600029145", {{"0", -8}, {"36000", 10}, {"29145", 50}, {"2", 96}}, 10},
        {kEan8, "5512345", {{"5512", 3}, {"3457", 36}}, 6},
    };
    const double module = 28.8;
    for (const auto& c : digits) {
        SCOPED_TRACE(c.type);
        Bdd b;
        b.type = c.type;
        b.modifier = 0;
        const BarCodeDrawing d = Draw(b, {SymbolField(Ebcdic(c.data))});
        ASSERT_EQ(d.text.size(), c.groups.size());
        for (std::size_t n = 0; n < c.groups.size(); ++n) {
            EXPECT_EQ(d.text[n].text, c.groups[n].first);
            EXPECT_NEAR(d.text[n].x, 1440 + c.groups[n].second * module, 1e-6);
            EXPECT_NEAR(d.text[n].cellWidth, 7 * module, 1e-6);
        }
        const auto longer = std::count_if(d.bars.begin(), d.bars.end(), [&](const Box& bar) {
            return std::abs(bar.height - (720 + 5 * module)) < 1e-6;
        });
        EXPECT_EQ(static_cast<std::size_t>(longer), c.longBars);
        // Text above: one run over the bars, all bars alike.
        const BarCodeDrawing above = Draw(b, {SymbolField(Ebcdic(c.data), 0x40)});
        ASSERT_EQ(above.text.size(), 1u);
        EXPECT_LT(above.text[0].baseline, 720);
        for (const auto& bar : above.bars) EXPECT_NEAR(bar.height, 720, 1e-6);
    }
}

TEST(BarCodes, ProblemsNameTheReason) {
    struct Case {
        int type, modifier;
        std::string symbol;  // the whole field
        const char* problem;
    };
    const Case cases[] = {
        {0x1D, 0x00, SymbolField("x"), "type X'1D' not drawn"},
        {kCode39, 0x07, SymbolField(Ebcdic("A")), "Code 39 modifier X'07' not drawn"},
        {kCode39, 0x01, SymbolField(Ebcdic("a")), "data not valid for Code 39"},
        {kCode39, 0x01, SymbolField(""), "data not valid for Code 39"},
        {kEan13, 0x00, SymbolField(Ebcdic("40063813339X")), "data not valid for EAN-13"},
        {kEan13, 0x00, SymbolField(Ebcdic("4006381333931")), "data not valid for EAN-13"},
        {kUpcA, 0x00, SymbolField(Ebcdic("0360002914")), "data not valid for UPC-A"},
        {kEan8, 0x00, SymbolField(Ebcdic("551234")), "data not valid for EAN-8"},
        {kInterleaved2of5, 0x01, SymbolField(Ebcdic("12A4")), "data not valid for Interleaved 2 of 5"},
        {kCode128, 0x02, SymbolField(std::string(200, 'A')), "too much data for Code 128"},
        {kCode39, 0x01, "\0\0\0\0", "symbol data cut short"},
        {kDataMatrix, 0x00, SymbolField(std::string(5, '\0')),
         "parameters of the Data Matrix symbol cut short"},
        {kDataMatrix, 0x00,
         SymbolField(std::string(1, '\0') + Be(11, 2) + Be(11, 2) + std::string(5, '\0') + "x"),
         "no Data Matrix symbol of 11 x 11"},
        {kQrCode, 0x02, SymbolField(std::string("\0\0\x29\0", 4) + std::string(5, '\0') + "x"),
         "QR Code version or error correction level out of range"},
        {kQrCode, 0x02, SymbolField(std::string("\0\0\0\x04", 4) + std::string(5, '\0') + "x"),
         "QR Code version or error correction level out of range"},
        {kQrCode, 0x02, SymbolField(std::string("\x80\x02\0\0", 4) + std::string(5, '\0') + "x"),
         "QR Code data in EBCDIC code page X'02' not read"},
        {kQrCode, 0x02, SymbolField(kQrParameters + std::string(3000, 'x')), "too much data for QR Code"},
        {kPdf417, 0x00, SymbolField(std::string("\0\x1F\xFF\0\0\0", 6) + "x"),
         "PDF417 columns, rows or security level out of range"},
        {kPdf417, 0x00, SymbolField(std::string("\0\x03\xFF\0\x00\x10", 6) + "x"),
         "parameters of the PDF417 symbol cut short"},
    };
    for (const auto& c : cases) {
        Bdd b;
        b.type = c.type;
        b.modifier = c.modifier;
        const BarCodeDrawing d = Draw(b, {c.symbol});
        EXPECT_EQ(d.problem, c.problem) << c.type;
        EXPECT_TRUE(d.bars.empty() && d.pictures.empty() && d.text.empty()) << c.problem;
    }
    EXPECT_EQ(Draw(Bdd{}, {}).problem, "no symbol data");
    std::size_t budget = 100;
    EXPECT_EQ(DrawBarCodes(BarCodeDescriptor{}, {"x"}, BarCodePlace{}, budget).problem,
              "no bar code data descriptor");
    // The budget: symbols past it are not drawn, and what is drawn is counted.
    const BarCodeDrawing first = Draw(Bdd{}, {SymbolField(Ebcdic("A")), SymbolField(Ebcdic("B"))}, 60);
    EXPECT_EQ(first.bars.size(), 15u);
    EXPECT_EQ(first.problem, "too many bar code symbols in the document");
}

TEST(BarCodes, InAfpPages) {
    Bdd red;
    red.colour = 0x0002;
    Bdd bad;
    bad.type = kEan13;
    bad.modifier = 0;
    const std::string objects = BarCodeObject(red, {SymbolField(Ebcdic("A"), 0, 144, 72)}) +
                                BarCodeObject(bad, {SymbolField(Ebcdic("X"))}, 5000, 5000);
    const Document doc = Read(AfpDocument({{{100, 100, "Text"}}}, 8.5, 11, objects));
    ASSERT_EQ(doc.pages.size(), 1u);
    const Page& page = doc.pages[0];
    // The drawn symbol: red bars from the area's origin plus the symbol's, its text.
    ASSERT_EQ(page.rules.size(), 15u);
    EXPECT_NEAR(page.rules[0].x, 1440 + 144, 1e-9);
    EXPECT_NEAR(page.rules[0].y, 1440 + 72, 1e-9);
    EXPECT_EQ(page.rules[0].colour, 0xFF0000u);
    EXPECT_EQ(page.runs.size(), 2u);
    // The other: a frame that says why, counted as not drawn.
    ASSERT_EQ(page.frames.size(), 1u);
    EXPECT_EQ(page.frames[0].label, "bar code: data not valid for EAN-13");
    EXPECT_EQ(page.frames[0].x, 5000);
    EXPECT_EQ(NotDrawnText(page), "1 bar code not drawn");
    EXPECT_FALSE(doc.truncated);
}

// The object area's rotation turns bars, text and modules about the area's origin; the
// content offset runs along the turned axes.
TEST(BarCodes, TurnWithTheObjectArea) {
    struct Case {
        unsigned rotation;
        double x1, y1, x2, y2;  // the bars' box: the symbol 15 + 15 + 15 + 2 = 47 modules of
                                // 28.8 units wide, 720 tall, 144 units into the area
    };
    const double w = 47 * 28.8;
    const Case cases[] = {
        {0x0000, 1440 + 144, 1440, 1440 + 144 + w, 1440 + 720},
        {0x2D00, 1440 - 720, 1440 + 144, 1440, 1440 + 144 + w},
        {0x5A00, 1440 - 144 - w, 1440 - 720, 1440 - 144, 1440},
        {0x8700, 1440, 1440 - 144 - w, 1440 + 720, 1440 - 144},
    };
    Bdd b;
    b.ratio = 0x0300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotation);
        const Document doc = Read(AfpDocument(
            {{}}, 8.5, 11, BarCodeObject(b, {SymbolField(Ebcdic("A"))}, 1440, 1440, c.rotation, 144)));
        const Page& page = doc.pages.at(0);
        ASSERT_EQ(page.rules.size(), 15u);
        double x1 = 1e9, y1 = 1e9, x2 = -1e9, y2 = -1e9;
        for (const auto& bar : page.rules) {
            x1 = std::min(x1, bar.x), y1 = std::min(y1, bar.y);
            x2 = std::max(x2, bar.x + bar.width), y2 = std::max(y2, bar.y + bar.height);
        }
        EXPECT_NEAR(x1, c.x1, 1e-6);
        EXPECT_NEAR(y1, c.y1, 1e-6);
        EXPECT_NEAR(x2, c.x2, 1e-6);
        EXPECT_NEAR(y2, c.y2, 1e-6);
        ASSERT_EQ(page.runs.size(), 1u);
        EXPECT_EQ(page.runs[0].orientation, static_cast<int>(c.rotation / 0x2D00 * 90));
    }
    // A 2D symbol's modules turn with it: QR Code's finder patterns leave the corner that
    // faces away from the origin free of them.
    Bdd qr;
    qr.type = kQrCode;
    qr.modifier = 0x02;
    const Document upright =
        Read(AfpDocument({{}}, 8.5, 11, BarCodeObject(qr, {SymbolField(kQrParameters + "QEL")})));
    const Document turned = Read(AfpDocument(
        {{}}, 8.5, 11, BarCodeObject(qr, {SymbolField(kQrParameters + "QEL")}, 1440, 1440, 0x2D00)));
    const Pixels& a = *upright.pages.at(0).pictures.at(0).pixels;
    const Pixels& t = *turned.pages.at(0).pictures.at(0).pixels;
    const auto ink = [](const Pixels& p, int x, int y) {
        return p.ink[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.stride) +
                     static_cast<std::size_t>(x)];
    };
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            ASSERT_EQ(ink(a, x, y), ink(t, a.height - 1 - y, x)) << x << "," << y;
    EXPECT_NEAR(turned.pages[0].pictures[0].x, 1440 - 21 * 28.8, 1e-6);
}

// Hostile objects: each field cut at every length, absurd sizes; nothing may crash and
// nothing drawn may lie far outside the page.
TEST(BarCodes, HostileObjectsNeverCrash) {
    struct Symbol {
        Bdd bdd;
        std::string symbol;
    };
    Bdd huge;
    huge.mils = 254;
    huge.elementHeight = 0xFFFE;
    huge.multiplier = 255;
    huge.type = kCode128;
    huge.modifier = 0x02;
    Bdd zero;
    zero.mils = 0;
    zero.elementHeight = 0;
    zero.multiplier = 0;
    Bdd qr;
    qr.type = kQrCode;
    qr.modifier = 0x02;
    qr.mils = 254;
    Bdd pdf;
    pdf.type = kPdf417;
    pdf.modifier = 0;
    Bdd dm;
    dm.type = kDataMatrix;
    dm.modifier = 0;
    const Symbol symbols[] = {
        {huge, SymbolField(std::string(40, 'A'), 0, 0xFFFF, 0xFFFF)},
        {zero, SymbolField(Ebcdic("ZERO"))},
        {qr, SymbolField(kQrParameters + std::string(500, '\xFF'))},
        {pdf, SymbolField(kPdfParameters + std::string(300, '\x01'))},
        {dm, SymbolField(kMatrixParameters + std::string(300, '\x80'))},
    };
    for (const auto& s : symbols) {
        const std::string field = s.symbol;
        for (std::size_t cut = 0; cut <= field.size(); cut += cut < 20 ? 1 : 37) {
            const Document doc =
                Read(AfpDocument({{}}, 8.5, 11, BarCodeObject(s.bdd, {field.substr(0, cut)})));
            ASSERT_EQ(doc.pages.size(), 1u);
            for (const auto& bar : doc.pages[0].rules) {
                EXPECT_GE(bar.x, -1440 * 100.0);
                EXPECT_LE(bar.x + bar.width, 1440 * 200.0);
                EXPECT_LE(bar.height, 1440 * 100.0);
            }
        }
        // The descriptor cut at every length.
        const std::string descriptor = DescriptorField(s.bdd);
        for (std::size_t cut = 0; cut < descriptor.size(); ++cut) {
            std::string afp = BarCodeObject(s.bdd, {s.symbol});
            const std::size_t at = afp.find(descriptor);
            afp.replace(at, descriptor.size(), descriptor.substr(0, cut));
            afp[at - 8] = static_cast<char>(((8 + cut) >> 8) & 0xFF);
            afp[at - 7] = static_cast<char>((8 + cut) & 0xFF);
            const Document doc = Read(AfpDocument({{}}, 8.5, 11, afp));
            ASSERT_EQ(doc.pages.size(), 1u);
        }
    }
}

}  // namespace

// Presentation text controls: orientation, colours, rules, underscore and overstrike.
#include <gtest/gtest.h>

#include "afp_fixture.h"
#include "document.h"
#include "text_layout.h"

using namespace knvw;
using namespace knvw_test;

namespace {

// Unchained control sequences, each with its own 0x2BD3.
class Ptx {
public:
    Ptx& Seq(unsigned char type, const std::string& args = {}) {
        data_ += "\x2B\xD3";
        data_.push_back(static_cast<char>(2 + args.size()));
        data_.push_back(static_cast<char>(type));
        data_ += args;
        return *this;
    }
    Ptx& Two(unsigned char type, int value) {
        return Seq(type, {static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)});
    }
    // A page of 4 x 3 inches at 1440 an inch with this text.
    Page Read() const {
        const std::string afp = Field(0xD3, 0xA8, 0xAF) + Environment(4, 3) + Field(0xD3, 0xEE, 0x9B, data_) +
                                Field(0xD3, 0xA9, 0xAF);
        std::vector<Overlay> overlays;
        const Document d = ReadAfp(afp, overlays);
        EXPECT_EQ(d.pages.size(), 1u);
        EXPECT_FALSE(d.truncated);
        return d.pages.empty() ? Page{} : d.pages[0];
    }

private:
    std::string data_;
};

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

constexpr double kW = 4 * 1440, kH = 3 * 1440;

}  // namespace

TEST(PresentationText, OrientationTurnsTheAxesAboutTheirCorner) {
    // A run at inline 100, baseline 200 and a rule 300 long, 10 thick from the same spot.
    struct Case {
        int code, degrees;
        double x, baseline;                 // where the run starts
        double ruleX, ruleY, ruleW, ruleH;  // the DIR
        double barX, barY, barW, barH;      // the DBR
    };
    const Case cases[] = {
        {0x0000, 0, 100, 200, 100, 200, 300, 10, 100, 200, 10, 300},
        {0x2D00, 90, kW - 200, 100, kW - 210, 100, 10, 300, kW - 500, 100, 300, 10},
        {0x5A00, 180, kW - 100, kH - 200, kW - 400, kH - 210, 300, 10, kW - 110, kH - 500, 10, 300},
        {0x8700, 270, 200, kH - 100, 200, kH - 400, 10, 300, 200, kH - 110, 300, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        Ptx ptx;
        ptx.Seq(0xF6, Bytes({c.code >> 8, 0, ((c.code + 0x2D00) >> 8) & 0xFF, 0}));
        ptx.Two(0xC6, 100).Two(0xD2, 200);
        ptx.Seq(0xE4, Bytes({0x01, 0x2C, 0, 10})).Seq(0xE6, Bytes({0x01, 0x2C, 0, 10}));
        ptx.Seq(0xDA, Ebcdic("AB"));
        const Page page = ptx.Read();
        ASSERT_EQ(page.runs.size(), 1u);
        EXPECT_EQ(page.runs[0].orientation, c.degrees);
        EXPECT_DOUBLE_EQ(page.runs[0].x, c.x);
        EXPECT_DOUBLE_EQ(page.runs[0].baseline, c.baseline);
        ASSERT_EQ(page.rules.size(), 2u);
        const Box& dir = page.rules[0];
        EXPECT_DOUBLE_EQ(dir.x, c.ruleX);
        EXPECT_DOUBLE_EQ(dir.y, c.ruleY);
        EXPECT_DOUBLE_EQ(dir.width, c.ruleW);
        EXPECT_DOUBLE_EQ(dir.height, c.ruleH);
        const Box& dbr = page.rules[1];
        EXPECT_DOUBLE_EQ(dbr.x, c.barX);
        EXPECT_DOUBLE_EQ(dbr.y, c.barY);
        EXPECT_DOUBLE_EQ(dbr.width, c.barW);
        EXPECT_DOUBLE_EQ(dbr.height, c.barH);
        // The search cells follow the turn: the second character lies a cell further on.
        const PageText text(page);
        ASSERT_EQ(text.Cells().size(), 2u);
        const Cell &a = text.Cells()[0], &b = text.Cells()[1];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double step[4][2] = {{144, 0}, {0, 144}, {-144, 0}, {0, -144}};
        EXPECT_DOUBLE_EQ(dx, step[c.degrees / 90][0]);
        EXPECT_DOUBLE_EQ(dy, step[c.degrees / 90][1]);
    }
}

TEST(PresentationText, OtherAnglesKeepTheOrientation) {
    Ptx ptx;
    ptx.Seq(0xF6, Bytes({0x2D, 0, 0x5A, 0})).Seq(0xF6, Bytes({0x10, 0, 0x3D, 0})).Seq(0xDA, Ebcdic("A"));
    const Page page = ptx.Read();
    ASSERT_EQ(page.runs.size(), 1u);
    EXPECT_EQ(page.runs[0].orientation, 90);
}

TEST(PresentationText, ColoursOfTextAndRules) {
    struct Case {
        const char* name;
        unsigned char type;
        std::string args;
        std::uint32_t colour;
    };
    auto extended = [](int space, std::initializer_list<int> sizes, std::initializer_list<int> value) {
        std::string args = Bytes({0, space, 0, 0, 0, 0});
        std::string s = Bytes(sizes);
        s.resize(4, 0);
        return args + s + Bytes(value);
    };
    const Case cases[] = {
        {"STC blue", 0x74, Bytes({0, 1}), 0x0000FF},
        {"STC red, precision byte", 0x74, Bytes({0, 2, 1}), 0xFF0000},
        {"STC X'FF04' green", 0x74, Bytes({0xFF, 4}), 0x00FF00},
        {"STC orange", 0x74, Bytes({0, 0x0A}), 0xFF8000},
        {"STC brown", 0x74, Bytes({0, 0x10}), 0x903000},
        {"STC default", 0x74, Bytes({0xFF, 0x07}), kBlack},
        {"STC unknown value", 0x74, Bytes({0x12, 0x34}), kBlack},
        {"SEC RGB", 0x80, extended(0x01, {8, 8, 8}, {0x12, 0x80, 0xFE}), 0x1280FE},
        {"SEC CMYK cyan", 0x80, extended(0x04, {8, 8, 8, 8}, {255, 0, 0, 0}), 0x00FFFF},
        {"SEC CMYK half black", 0x80, extended(0x04, {8, 8, 8, 8}, {0, 0, 0, 128}), 0x7F7F7F},
        {"SEC OCA", 0x80, extended(0x40, {16}, {0, 6}), 0xFFFF00},
        {"SEC highlight at 25%", 0x80, extended(0x06, {16}, {0, 1, 25}), 0xBFBFBF},
        {"SEC CIELAB white", 0x80, extended(0x08, {8, 8, 8}, {255, 0, 0}), 0xFFFFFF},
        {"SEC CIELAB black", 0x80, extended(0x08, {8, 8, 8}, {0, 0, 0}), 0x000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ptx ptx;
        ptx.Seq(0x74, Bytes({0, 0x0F}));  // grey first: each case must change it
        ptx.Seq(c.type, c.args).Seq(0xDA, Ebcdic("A")).Seq(0xE4, Bytes({0, 100, 0, 5}));
        const Page page = ptx.Read();
        ASSERT_EQ(page.runs.size(), 1u);
        EXPECT_EQ(page.runs[0].colour, c.colour);
        ASSERT_EQ(page.rules.size(), 1u);
        EXPECT_EQ(page.rules[0].colour, c.colour);
    }
    // A colour space not read here, or a value too short, leaves the colour as it was.
    for (const std::string& args : {extended(0x20, {8}, {1}), extended(0x01, {8, 8, 8}, {1, 2})}) {
        Ptx ptx;
        ptx.Seq(0x74, Bytes({0, 2})).Seq(0x80, args).Seq(0xDA, Ebcdic("A"));
        const Page page = ptx.Read();
        ASSERT_EQ(page.runs.size(), 1u);
        EXPECT_EQ(page.runs[0].colour, 0xFF0000u);
    }
}

TEST(PresentationText, RuleWidthTakesItsFraction) {
    Ptx ptx;
    ptx.Two(0xC6, 10).Two(0xD2, 20).Seq(0xE4, Bytes({0, 100, 0, 2, 0x80}));  // 2.5 thick
    ptx.Seq(0xE6, Bytes({0xFF, 0x9C}));                                      // DBR 100 up, the default width
    const Page page = ptx.Read();
    ASSERT_EQ(page.rules.size(), 2u);
    EXPECT_DOUBLE_EQ(page.rules[0].height, 2.5);
    EXPECT_DOUBLE_EQ(page.rules[1].y, 20 - 100);
    EXPECT_DOUBLE_EQ(page.rules[1].height, 100);
    EXPECT_DOUBLE_EQ(page.rules[1].width, 14.4);
}

TEST(PresentationText, UnderscoreFollowsTextAndMovesByItsFlags) {
    // Cells are 144 wide and 240 high: an underscore is 24 below the baseline, 20 thick.
    struct Case {
        const char* name;
        int flags;
        std::vector<std::pair<double, double>> spans;  // inline from..to of each bar
    };
    // "A B" at 100, RMI 56, "C", AMI 1000, "D".
    const Case cases[] = {
        {"on, nothing bypassed", 0x01, {{100, 532}, {532, 588}, {588, 732}, {732, 1000}, {1000, 1144}}},
        {"blanks bypassed",
         0x08,
         {{100, 244}, {388, 532}, {532, 588}, {588, 732}, {732, 1000}, {1000, 1144}}},
        {"relative moves bypassed", 0x02, {{100, 532}, {588, 732}, {732, 1000}, {1000, 1144}}},
        {"absolute moves bypassed", 0x04, {{100, 532}, {532, 588}, {588, 732}, {1000, 1144}}},
        {"off", 0x00, {}},
        {"the default", 0xFF, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ptx ptx;
        ptx.Two(0xC6, 100).Two(0xD2, 500).Seq(0x76, Bytes({c.flags}));
        ptx.Seq(0xDA, Ebcdic("A B"))
            .Two(0xC8, 56)
            .Seq(0xDA, Ebcdic("C"))
            .Two(0xC6, 1000)
            .Seq(0xDA, Ebcdic("D"));
        ptx.Seq(0x76, Bytes({0})).Two(0xC8, 300).Seq(0xDA, Ebcdic("E"));  // off again
        const Page page = ptx.Read();
        ASSERT_EQ(page.rules.size(), c.spans.size());
        for (std::size_t n = 0; n < c.spans.size(); ++n) {
            EXPECT_DOUBLE_EQ(page.rules[n].x, c.spans[n].first) << n;
            EXPECT_DOUBLE_EQ(page.rules[n].width, c.spans[n].second - c.spans[n].first) << n;
            EXPECT_DOUBLE_EQ(page.rules[n].y, 524) << n;
            EXPECT_DOUBLE_EQ(page.rules[n].height, 20) << n;
        }
    }
}

TEST(PresentationText, UnderscoreTurnsWithTheTextAndTakesItsColour) {
    Ptx ptx;
    ptx.Seq(0xF6, Bytes({0x2D, 0, 0x5A, 0})).Seq(0x74, Bytes({0, 2})).Two(0xC6, 100).Two(0xD2, 500);
    ptx.Seq(0x76, Bytes({1})).Seq(0xDA, Ebcdic("AB"));
    const Page page = ptx.Read();
    ASSERT_EQ(page.rules.size(), 1u);
    const Box& bar = page.rules[0];
    EXPECT_DOUBLE_EQ(bar.x, kW - 500 - 24 - 20);
    EXPECT_DOUBLE_EQ(bar.width, 20);
    EXPECT_DOUBLE_EQ(bar.y, 100);
    EXPECT_DOUBLE_EQ(bar.height, 288);
    EXPECT_EQ(bar.colour, 0xFF0000u);
}

TEST(PresentationText, OverstrikeIsDrawnButNotSearched) {
    Ptx ptx;
    ptx.Two(0xC6, 100).Two(0xD2, 500);
    ptx.Seq(0x72, Bytes({0x08, 0x00, 0xE7}));  // 'X', blanks bypassed
    ptx.Seq(0xDA, Ebcdic("A B")).Seq(0x72, Bytes({0})).Seq(0xDA, Ebcdic("C"));
    const Page page = ptx.Read();
    ASSERT_EQ(page.runs.size(), 3u);
    EXPECT_EQ(page.runs[0].text, "A B");
    EXPECT_FALSE(page.runs[0].overstrike);
    EXPECT_EQ(page.runs[1].text, "X X");
    EXPECT_TRUE(page.runs[1].overstrike);
    EXPECT_DOUBLE_EQ(page.runs[1].x, page.runs[0].x);
    EXPECT_DOUBLE_EQ(page.runs[1].baseline, page.runs[0].baseline);
    EXPECT_EQ(page.runs[2].text, "C");
    EXPECT_EQ(PageText(page).Text(), "A BC");
}

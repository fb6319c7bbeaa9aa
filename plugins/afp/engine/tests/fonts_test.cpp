// Fonts of AFP text: character increments and code points from the resource group's coded
// font, code page and character set, raster patterns drawn, stand-in faces for fonts
// known only by name, and damaged font resources.
#include <gtest/gtest.h>

#include <cairo.h>

#include "afp_fixture.h"
#include "document.h"
#include "font_fixture.h"
#include "font_resources.h"
#include "fonts.h"
#include "painter.h"
#include "text_layout.h"

using namespace knvw;
using namespace knvw_test;

namespace {

constexpr double kUnitsPerPel = 1440.0 / kTestPels;

// The page of a document that must read without damage.
Page ReadPage(const std::string& afp, FontLibrary* fonts = nullptr) {
    std::vector<Overlay> overlays;
    const Document d = ReadAfp(afp, overlays, fonts);
    EXPECT_FALSE(d.truncated) << (d.damagedAt ? *d.damagedAt : 0);
    EXPECT_EQ(d.pages.size(), 1u);
    return d.pages.empty() ? Page{} : d.pages[0];
}

std::string Text(const std::string& ascii) { return Seq(0xDA, Ebcdic(ascii)); }

const std::string kMapTest = MapCodedFont({MapGroup(1, "X0TEST")});

// The test set's increments of a text, in page units, from its start.
std::vector<double> Offsets(const std::string& ascii) {
    std::vector<double> out{0};
    for (char c : Ebcdic(ascii)) {
        for (const TestChar& t : TestChars())
            if (t.code == static_cast<unsigned char>(c))
                out.push_back(out.back() + t.increment * kUnitsPerPel);
    }
    return out;
}

}  // namespace

TEST(Fonts, CharactersMoveByTheIncrementsOfTheMappedFont) {
    const std::string text = Seq(0xF0, "\x01") + Two(0xC6, 720) + Two(0xD2, 720) + Text("ABiA B") +
                             Text("B") + Seq(0xD8) + Text("A");
    const Page page = ReadPage(FontDocument(TestFontGroup(), kMapTest, text));
    ASSERT_EQ(page.runs.size(), 3u);
    const TextRun& run = page.runs[0];
    ASSERT_TRUE(run.font);
    EXPECT_EQ(run.text, "ABiA B");
    EXPECT_EQ(run.codes, Ebcdic("ABiA B"));
    EXPECT_EQ(run.offsets, Offsets("ABiA B"));
    EXPECT_DOUBLE_EQ(run.x, 720);
    EXPECT_DOUBLE_EQ(run.baseline, 720);
    // The next run starts where the increments end; a new line goes down by the font's
    // baseline increment and back to the margin.
    EXPECT_DOUBLE_EQ(page.runs[1].x, 720 + Offsets("ABiA B").back());
    EXPECT_DOUBLE_EQ(page.runs[2].x, 0);
    EXPECT_DOUBLE_EQ(page.runs[2].baseline, 720 + kTestBaselineIncrement * kUnitsPerPel);
    // Search cells follow the characters.
    const PageText layout(page);
    ASSERT_GE(layout.Cells().size(), 3u);
    EXPECT_DOUBLE_EQ(layout.Cells()[1].x, 720 + 40 * kUnitsPerPel);
    EXPECT_DOUBLE_EQ(layout.Cells()[1].width, 24 * kUnitsPerPel);
    // Only the test set's characters have glyphs: the space draws nothing.
    EXPECT_TRUE(run.font->glyph[0xC1]);
    EXPECT_FALSE(run.font->glyph[0x40] && run.font->glyph[0x40]->ink &&
                 std::any_of(run.font->glyph[0x40]->ink->begin(), run.font->glyph[0x40]->ink->end(),
                             [](unsigned char v) { return v != 0; }));
}

TEST(Fonts, PrintFlagsAndCharactersTheFontLacks) {
    // '.' is A not presented, ',' A without increment; 'D' a character the set lacks and
    // 'C' a code point the code page leaves out both take the default character, the
    // space; a default character the set lacks too moves by the space increment, unseen.
    const std::string extra = CodePageGroup("LA020000", 0x80, 0x4B) + CodePageGroup("LA020000", 0x40, 0x6B) +
                              CodePageGroup("LD020000", 0, 0xC4);
    const Page page =
        ReadPage(FontDocument(TestFontGroup(extra), kMapTest, Seq(0xF0, "\x01") + Text("A.,DCA")));
    ASSERT_EQ(page.runs.size(), 1u);
    const TextRun& run = page.runs[0];
    ASSERT_TRUE(run.font);
    const Font& font = *run.font;
    struct Case {
        unsigned char code;
        double increment;  // pels
        bool drawn;
    };
    const Case cases[] = {
        {0xC1, 40, true}, {0x4B, 40, false}, {0x6B, 0, true}, {0xC4, 16, true}, {0xC3, 16, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        EXPECT_DOUBLE_EQ(font.increment[c.code] * kTestPels, c.increment);
        EXPECT_EQ(font.drawn[c.code], c.drawn);
    }
    EXPECT_DOUBLE_EQ(run.offsets.back(), (40 + 40 + 0 + 16 + 16 + 40) * kUnitsPerPel);

    // A code page whose default character the set lacks.
    std::string cp = CodePageResource("T1TEST00", CodePageGroup("LD020000", 0, 0xC4));
    const std::size_t cpc = cp.find(std::string("\xD3\xA7\x87", 3)) + 6;
    cp.replace(cpc, 8, Name8("LZ990000"));
    const std::string group = Field(0xD3, 0xA8, 0xC6) + cp + CharSetResource("C0TEST") +
                              CodedFontResource("X0TEST", "C0TEST", "T1TEST00") + Field(0xD3, 0xA9, 0xC6);
    const Page lacking = ReadPage(FontDocument(group, kMapTest, Seq(0xF0, "\x01") + Text("DC")));
    ASSERT_EQ(lacking.runs.size(), 1u);
    const Font& without = *lacking.runs[0].font;
    for (unsigned char code : {0xC4, 0xC3}) {
        EXPECT_DOUBLE_EQ(without.increment[code] * kTestPels, 16);  // the orientation's space increment
        EXPECT_FALSE(without.drawn[code]);
    }
}

TEST(Fonts, OutlineSetsGiveIncrementsRelativeToTheEm) {
    // Relative units (base 2), 1000 an em: A's 40 is 0.04 em; at 240 twips (12 points)
    // the em is a sixth of an inch. The characters are drawn by the stand-in face.
    const std::string set = CharSetResource("C0TEST", 0x1F, 0x02, 1000);
    const std::string map = MapCodedFont({MapGroup(3, "", "C0TEST", "T1TEST00", 240)});
    const Page page = ReadPage(FontDocument(TestFontGroup({}, set), map, Seq(0xF0, "\x03") + Text("AB")));
    ASSERT_EQ(page.runs.size(), 1u);
    const TextRun& run = page.runs[0];
    ASSERT_TRUE(run.font);
    EXPECT_DOUBLE_EQ(run.font->em, 1.0 / 6);
    EXPECT_NEAR(run.offsets[1], 40.0 / 1000 * 240, 1e-9);
    EXPECT_NEAR(run.offsets[2], 64.0 / 1000 * 240, 1e-9);
    EXPECT_FALSE(run.font->glyph[0xC1]);
    // A new line moves by the set's baseline increment in the same units.
    const Page lines =
        ReadPage(FontDocument(TestFontGroup({}, set), map, Seq(0xF0, "\x03") + Seq(0xD8) + Text("A")));
    ASSERT_EQ(lines.runs.size(), 1u);
    EXPECT_NEAR(lines.runs[0].baseline, kTestBaselineIncrement / 1000.0 * 240, 1e-9);
}

TEST(Fonts, TurnedTextRunsAlongItsInlineDirection) {
    struct Case {
        int code;
        double dx, dy;  // where the second character starts from the first
    };
    const double b = 40 * kUnitsPerPel;
    const Case cases[] = {{0x0000, b, 0}, {0x2D00, 0, b}, {0x5A00, -b, 0}, {0x8700, 0, -b}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string sto = Seq(0xF6, std::string{static_cast<char>(c.code >> 8), 0,
                                                      static_cast<char>(((c.code + 0x2D00) >> 8) & 0xFF), 0});
        const Page page =
            ReadPage(FontDocument(TestFontGroup(), kMapTest, sto + Seq(0xF0, "\x01") + Text("AB")));
        ASSERT_EQ(page.runs.size(), 1u);
        const PageText layout(page);
        ASSERT_EQ(layout.Cells().size(), 2u);
        const Cell &first = layout.Cells()[0], &second = layout.Cells()[1];
        // The cell edge that leads along the inline direction.
        const double fx = c.dx < 0 ? first.x + first.width : first.x,
                     sx = c.dx < 0 ? second.x + second.width : second.x;
        const double fy = c.dy < 0 ? first.y + first.height : first.y,
                     sy = c.dy < 0 ? second.y + second.height : second.y;
        EXPECT_DOUBLE_EQ(sx - fx, c.dx);
        EXPECT_DOUBLE_EQ(sy - fy, c.dy);
    }
}

TEST(Fonts, RasterPatternsLandOnTheirPels) {
    // Drawn at 240 pixels an inch a pel is a pixel: A's 30 x 40 box starts 2 pels after
    // the reference point and ends on the baseline; B's foot row ends the box.
    const Page page = ReadPage(FontDocument(
        TestFontGroup(), kMapTest, Seq(0xF0, "\x01") + Two(0xC6, 720) + Two(0xD2, 720) + Text("AB")));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4 * kTestPels, 3 * kTestPels);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 1 / kUnitsPerPel, 1 / kUnitsPerPel);
    PaintPageContent(cr, page, PaintStyle{}, nullptr, Marks{});
    cairo_surface_flush(surface);
    const auto dark = [&](int x, int y) {
        const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        return (reinterpret_cast<const uint32_t*>(row)[x] & 0xFF) < 128;
    };
    // Expected ink: A at x 122..151, y 80..119; B's stem x 163..168, y 80..119 and foot
    // x 163..182, y 116..119.
    const auto expected = [](int x, int y) {
        const bool a = x >= 122 && x < 152 && y >= 80 && y < 120;
        const bool stem = x >= 163 && x < 169 && y >= 80 && y < 120;
        const bool foot = x >= 163 && x < 183 && y >= 116 && y < 120;
        return a || stem || foot;
    };
    int wrong = 0;
    for (int y = 0; y < 3 * kTestPels; ++y)
        for (int x = 0; x < 4 * kTestPels; ++x) wrong += dark(x, y) != expected(x, y);
    EXPECT_EQ(wrong, 0);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST(Fonts, NamesOnlyStandInWithAFaceOfTheirClass) {
    struct Case {
        std::string codedFont, charSet;
        int heightTwips;
        FaceClass face;
        double points;
    };
    const Case cases[] = {
        {"", "C0H20000", 240, FaceClass::Sans, 12},  // a Helvetica-class set at 12 points
        {"", "C0N20000", 0, FaceClass::Serif, 10},   // Times-class, no size given: 10 points
        {"X0GT10", "", 0, FaceClass::Mono, 12},      // Gothic Text at ten a inch
        {"X0GT15", "", 0, FaceClass::Mono, 8},
        {"", "C04200B0", 200, FaceClass::Mono, 10},  // Courier-class outline at 10 points
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codedFont + c.charSet);
        const std::string map =
            MapCodedFont({MapGroup(5, c.codedFont, c.charSet, "T1V10500", c.heightTwips)});
        const Page page = ReadPage(FontDocument("", map, Seq(0xF0, "\x05") + Text("Wii W")));
        ASSERT_EQ(page.runs.size(), 1u);
        const TextRun& run = page.runs[0];
        ASSERT_TRUE(run.font);
        EXPECT_EQ(run.font->face, c.face);
        EXPECT_DOUBLE_EQ(run.font->em * 72, c.points);
        EXPECT_EQ(run.text, "Wii W");
        // The face's own increments at the size: proportional faces set i narrower than W.
        const auto& advances = detail::FaceAdvances(c.face, false);
        EXPECT_NEAR(run.offsets[1], advances['W'] * c.points * 20, 1e-9);
        EXPECT_GT(advances['W'], 0.3);
        if (c.face == FaceClass::Mono) {
            EXPECT_NEAR(run.offsets[2] - run.offsets[1], run.offsets[1], 1e-9);
            EXPECT_NEAR(run.offsets[1], 1440 * 0.6 * c.points / 72, 1);
        } else {
            EXPECT_LT(run.offsets[2] - run.offsets[1], run.offsets[1] / 2);
        }
    }
}

TEST(Fonts, CodePagesMapThroughTheCodePageLibrary) {
    // X'4A' is '[' in code page 500 and the cent sign in 37; X'5A' is ']' and '!'.
    EXPECT_EQ(CodePageToLatin1(500)[0x4A], '[');
    EXPECT_EQ(CodePageToLatin1(37)[0x4A], 0xA2);
    EXPECT_EQ(CodePageToLatin1(37)[0x5A], '!');
    EXPECT_EQ(CodePageToLatin1(500)[0xC1], 'A');
    // Code pages without a built-in table come from the installation's converters:
    // X'4A' is A-umlaut in 273 (German) and the pound sign in 285 (UK).
    EXPECT_EQ(CodePageToLatin1(273)[0x4A], 0xC4);
    EXPECT_EQ(CodePageToLatin1(285)[0x5B], 0xA3);
    EXPECT_EQ(detail::CpgidOfName("T1V10037"), 37);
    EXPECT_EQ(detail::CpgidOfName("T1001140"), 1140);
    EXPECT_EQ(detail::CpgidOfName("T1ABCDEF"), 500);
    const std::string map = MapCodedFont({MapGroup(2, "", "C0H20000", "T1V10037", 240)});
    const Page page = ReadPage(FontDocument("", map, Seq(0xF0, "\x02") + Seq(0xDA, "\x4A\x5A")));
    ASSERT_EQ(page.runs.size(), 1u);
    EXPECT_EQ(page.runs[0].text, "\xA2!");
}

TEST(Fonts, TheDefaultFontBeforeAndWithoutAMappedOne) {
    // Text before any Set Coded Font Local, and after one naming an identifier the page
    // does not map, is in the default font's cells.
    const Page page =
        ReadPage(FontDocument(TestFontGroup(), kMapTest,
                              Text("AB") + Seq(0xF0, "\x01") + Text("AB") + Seq(0xF0, "\x09") + Text("AB")));
    ASSERT_EQ(page.runs.size(), 3u);
    EXPECT_FALSE(page.runs[0].font);
    EXPECT_TRUE(page.runs[1].font);
    EXPECT_FALSE(page.runs[2].font);
    EXPECT_DOUBLE_EQ(page.runs[1].x, 2 * 144);
    EXPECT_DOUBLE_EQ(page.runs[2].x, 2 * 144 + 64 * kUnitsPerPel);
}

TEST(Fonts, FontsOfTheResourceFileServeTheDocument) {
    const std::string resources = WriteTempFile("fonts/resources.afp", TestFontGroup());
    const std::string document =
        WriteTempFile("fonts/document.afp", FontDocument("", kMapTest, Seq(0xF0, "\x01") + Text("AB")));
    const auto d = LoadDocument(document, resources, std::nullopt);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->pages.size(), 1u);
    ASSERT_EQ(d->pages[0].runs.size(), 1u);
    const TextRun& run = d->pages[0].runs[0];
    ASSERT_TRUE(run.font);
    EXPECT_TRUE(run.font->glyph[0xC1]);
    EXPECT_EQ(run.offsets, Offsets("AB"));
    // Without the resource file the font is known by name only.
    const auto alone = LoadDocument(document, "", std::nullopt);
    ASSERT_TRUE(alone);
    EXPECT_FALSE(alone->pages[0].runs[0].font->glyph[0xC1]);
}

TEST(Fonts, DamagedFontResourcesMarkTheDocumentAndKeepItsText) {
    const std::string group = TestFontGroup();
    const auto at = [&](const std::string& what) { return group.find(what); };
    const std::string fnm = std::string("\xD3\xA2\x89", 3), fni = std::string("\xD3\x8C\x89", 3);
    const std::string cpi = std::string("\xD3\x8C\x87", 3), fnc = std::string("\xD3\xA7\x89", 3);
    // Patches of the group: at the position of an identifier, plus an offset, new bytes.
    struct Case {
        const char* name;
        std::string damaged;
        std::size_t expectedAt;  // the byte the document is damaged at
    };
    std::vector<Case> cases;
    {  // A pattern map entry whose pattern lies past the patterns: 65536 x 65536 pels at X'FFFFFFF0'.
        std::string g = group;
        const std::size_t data = at(fnm) + 6;
        g.replace(data, 8, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xF0", 8));
        cases.push_back({"huge pattern", g, data});
    }
    {  // A character index pointing past the pattern map.
        std::string g = group;
        const std::size_t data = at(fni) + 6;
        g.replace(data + 16, 2, "\x7F\xFF");
        cases.push_back({"index past the map", g, data + 16});
    }
    {  // A code page index cut inside a group (the field shortened by 3 bytes).
        std::string g = group;
        const std::size_t field = at(cpi) - 3;
        const unsigned length =
            (static_cast<unsigned char>(g[field + 1]) << 8 | static_cast<unsigned char>(g[field + 2])) - 3;
        g[field + 1] = static_cast<char>(length >> 8);
        g[field + 2] = static_cast<char>(length & 0xFF);
        g.erase(field + 1 + length, 3);
        cases.push_back({"code page index cut", g, field + 9 + (length - 8) / 10 * 10});
    }
    {  // A font control with no units.
        std::string g = group;
        const std::size_t data = at(fnc) + 6;
        g.replace(data + 6, 2, std::string(2, '\0'));
        cases.push_back({"no units", g, data});
    }
    {  // A character set closed by the end of a coded font.
        std::string g = group;
        const std::size_t id = group.find(std::string("\xD3\xA9\x89", 3));
        g[id + 2] = static_cast<char>(0x8A);
        cases.push_back({"end of another object", g, id - 3});
    }
    {  // A character set that never ends: the page that follows ends it.
        const std::size_t end = group.find(std::string("\xD3\xA9\x89", 3)) - 3;
        std::string g = group.substr(0, end);
        cases.push_back({"no end", g, g.size()});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string afp = FontDocument(c.damaged, kMapTest, Seq(0xF0, "\x01") + Text("AB"));
        std::vector<Overlay> overlays;
        const Document d = ReadAfp(afp, overlays);
        EXPECT_TRUE(d.truncated);
        ASSERT_TRUE(d.damagedAt);
        EXPECT_EQ(*d.damagedAt, c.expectedAt);
        ASSERT_EQ(d.pages.size(), 1u);
        ASSERT_EQ(d.pages[0].runs.size(), 1u);
        EXPECT_EQ(d.pages[0].runs[0].text, "AB");
    }
}

TEST(Fonts, DamagedMapCodedFontGroups) {
    struct Case {
        const char* name;
        std::string data;
        std::size_t at;  // in the field's data
    };
    const std::string good = MapGroup(1, "X0TEST");
    const Case cases[] = {
        {"group length past the end", std::string("\x7F\x00", 2) + good.substr(2), 0},
        {"group length 1", std::string("\x00\x01", 2), 0},
        {"triplet length past the group", good.substr(0, 2) + std::string("\x7F\x02", 2) + good.substr(4), 2},
        {"stray byte after the groups", good + "\x01", good.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string map = Field(0xD3, 0xAB, 0x8A, c.data);
        const std::string afp = FontDocument(TestFontGroup(), map, Seq(0xF0, "\x01") + Text("AB"));
        std::vector<Overlay> overlays;
        const Document d = ReadAfp(afp, overlays);
        ASSERT_TRUE(d.damagedAt);
        EXPECT_EQ(*d.damagedAt, afp.find(map) + 9 + c.at);
        ASSERT_EQ(d.pages.size(), 1u);
        EXPECT_EQ(d.pages[0].runs.size(), 1u);
    }
}

TEST(Fonts, ADocumentMakesABoundedNumberOfFonts) {
    FontLibrary library;
    for (std::size_t n = 0; n < kMaxFonts; ++n) {
        ASSERT_TRUE(library.Resolve("", "C0H20000", "T1V10500", static_cast<double>(n + 1) / 1440, false))
            << n;
    }
    EXPECT_FALSE(library.Resolve("", "C0H20000", "T1V10500", 1e6, false));
    EXPECT_TRUE(library.Resolve("", "C0H20000", "T1V10500", 1.0 / 1440, false));  // made before: kept
}

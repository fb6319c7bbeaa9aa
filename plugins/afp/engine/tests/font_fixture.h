// font_fixture.h - font resources built in tests: a raster character set, its code page
// and a coded font, and the Map Coded Font and text controls that use them.
#pragma once

#include <string>
#include <vector>

namespace knvw_test {

// One character of the test set: its code point (code page 500), GCGID, increment,
// A-space and ascender (pels), and its pattern as rows of '#' and '.'.
struct TestChar {
    unsigned char code;
    std::string gcgid;
    int increment, aSpace, ascender;
    std::vector<std::string> rows;
};

// The characters of the test set at 240 pels an inch: A, B, i and the space.
const std::vector<TestChar>& TestChars();
constexpr int kTestPels = 240;
constexpr int kTestBaselineIncrement = 60;  // pels

// A code page (CPGID 500) mapping the test characters; the default character is the space.
// extra: more index groups (GCGID, print flags, code point).
std::string CodePageResource(const std::string& name, const std::string& extra = {});
// One code page index group.
std::string CodePageGroup(const std::string& gcgid, unsigned char flags, unsigned char code);
// The character set of TestChars(): raster patterns at kTestPels (technology 5, unit base
// 0: ten inches), or with other technology, unit base and units (metrics only).
std::string CharSetResource(const std::string& name, int technology = 0x05, int unitBase = 0,
                            int units = kTestPels * 10);
// A coded font of a character set and a code page.
std::string CodedFontResource(const std::string& name, const std::string& charSet,
                              const std::string& codePage);
// The three in a resource group: coded font X0TEST of C0TEST and T1TEST00 (whose index
// has the extra groups), or of the set given.
std::string TestFontGroup(const std::string& codePageExtra = {}, const std::string& charSet = {});

// One repeating group of a Map Coded Font: names (empty ones left out), the local
// identifier and, when heightTwips > 0, a font descriptor of that vertical size.
std::string MapGroup(int localId, const std::string& codedFont, const std::string& charSet = {},
                     const std::string& codePage = {}, int heightTwips = 0);
// A Map Coded Font field in an active environment group.
std::string MapCodedFont(const std::vector<std::string>& groups);
// Unchained control sequences.
std::string Seq(unsigned char type, const std::string& args = {});
std::string Two(unsigned char type, int value);
// A page (4 x 3 inches, 1440 an inch) with a font map and presentation text, in a
// document after the resources given.
std::string FontDocument(const std::string& resources, const std::string& map, const std::string& text);

}  // namespace knvw_test

// font_fixture.cpp - font resources for tests, written from the font object content
// architecture's field layouts.
#include "font_fixture.h"

#include "afp_fixture.h"

namespace knvw_test {

const std::vector<TestChar>& TestChars() {
    static const std::vector<TestChar> chars = {
        {0xC1, "LA020000", 40, 2, 40, std::vector<std::string>(40, std::string(30, '#'))},
        {0xC2, "LB020000", 24, 3, 40,
         [] {
             std::vector<std::string> rows(36, "######..............");
             rows.insert(rows.end(), 4, std::string(20, '#'));
             return rows;
         }()},
        {0x89, "LI010000", 12, 3, 30, std::vector<std::string>(30, "######")},
        {0x40, "SP010000", 16, 0, 1, {"."}},
    };
    return chars;
}

std::string CodePageGroup(const std::string& gcgid, unsigned char flags, unsigned char code) {
    return Name8(gcgid) + static_cast<char>(flags) + static_cast<char>(code);
}

std::string CodePageResource(const std::string& name, const std::string& extra) {
    std::string cpd = Ebcdic(std::string(32, ' ')) + Be(8, 2) + Be(256, 4) + Be(697, 2) + Be(500, 2);
    std::string cpc =
        Name8("SP010000") + std::string(1, '\0') + std::string(1, '\x0A') + std::string(3, '\0');
    std::string cpi;
    for (const TestChar& c : TestChars()) cpi += CodePageGroup(c.gcgid, 0, c.code);
    cpi += extra;
    return Field(0xD3, 0xA8, 0x87, Name8(name)) + Field(0xD3, 0xA6, 0x87, cpd) +
           Field(0xD3, 0xA7, 0x87, cpc) + Field(0xD3, 0x8C, 0x87, cpi) + Field(0xD3, 0xA9, 0x87, Name8(name));
}

std::string CharSetResource(const std::string& name, int technology, int unitBase, int units) {
    const auto& chars = TestChars();
    std::string fnd = Ebcdic("TEST RASTER SANS" + std::string(16, ' ')) + std::string(1, '\x05') +
                      std::string(1, '\x05') + Be(100, 2) + Be(100, 2) + Be(100, 2) + std::string(40, '\0');
    std::string fnc(32, '\0');
    fnc[0] = 0x01;
    fnc[1] = static_cast<char>(technology);
    fnc[4] = fnc[5] = static_cast<char>(unitBase);
    fnc.replace(6, 2, Be(static_cast<unsigned>(units), 2));
    fnc.replace(8, 2, Be(static_cast<unsigned>(units), 2));
    fnc[14] = 26;
    fnc[15] = 28;
    fnc[20] = 22;
    fnc[21] = 8;
    std::string fno(26, '\0');
    fno.replace(8, 2, Be(16, 2));
    fno.replace(22, 2, Be(kTestBaselineIncrement, 2));
    std::string fni, fnm, patterns;
    for (std::size_t n = 0; n < chars.size(); ++n) {
        const TestChar& c = chars[n];
        std::string g = Name8(c.gcgid) + Be(static_cast<unsigned>(c.increment), 2) +
                        Be(static_cast<unsigned>(c.ascender), 2) + Be(0, 2) + Be(0, 2) +
                        Be(static_cast<unsigned>(n), 2) + Be(static_cast<unsigned>(c.aSpace), 2) + Be(0, 2) +
                        Be(0, 2) + Be(0, 2) + Be(static_cast<unsigned>(c.ascender), 2);
        fni += g;
        const std::size_t width = c.rows[0].size(), height = c.rows.size();
        fnm += Be(static_cast<unsigned>(width - 1), 2) + Be(static_cast<unsigned>(height - 1), 2) +
               Be(static_cast<unsigned>(patterns.size()), 4);
        for (const std::string& row : c.rows) {
            std::string bytes((width + 7) / 8, '\0');
            for (std::size_t x = 0; x < width; ++x)
                if (row[x] == '#') bytes[x / 8] = static_cast<char>(bytes[x / 8] | (0x80 >> (x % 8)));
            patterns += bytes;
        }
    }
    return Field(0xD3, 0xA8, 0x89, Name8(name)) + Field(0xD3, 0xA6, 0x89, fnd) +
           Field(0xD3, 0xA7, 0x89, fnc) + Field(0xD3, 0xAE, 0x89, fno) + Field(0xD3, 0x8C, 0x89, fni) +
           Field(0xD3, 0xA2, 0x89, fnm) + Field(0xD3, 0xEE, 0x89, patterns) +
           Field(0xD3, 0xA9, 0x89, Name8(name));
}

std::string CodedFontResource(const std::string& name, const std::string& charSet,
                              const std::string& codePage) {
    const std::string cfi = Name8(charSet) + Name8(codePage) + std::string(9, '\0');
    return Field(0xD3, 0xA8, 0x8A, Name8(name)) +
           Field(0xD3, 0xA7, 0x8A, std::string(1, 25) + std::string(1, '\0')) + Field(0xD3, 0x8C, 0x8A, cfi) +
           Field(0xD3, 0xA9, 0x8A, Name8(name));
}

std::string TestFontGroup(const std::string& codePageExtra, const std::string& charSet) {
    const auto resource = [](const std::string& name, const std::string& body) {
        return Field(0xD3, 0xA8, 0xCE, Name8(name)) + body + Field(0xD3, 0xA9, 0xCE, Name8(name));
    };
    return Field(0xD3, 0xA8, 0xC6, Name8("FONTS")) +
           resource("T1TEST00", CodePageResource("T1TEST00", codePageExtra)) +
           resource("C0TEST", charSet.empty() ? CharSetResource("C0TEST") : charSet) +
           resource("X0TEST", CodedFontResource("X0TEST", "C0TEST", "T1TEST00")) +
           Field(0xD3, 0xA9, 0xC6, Name8("FONTS"));
}

std::string MapGroup(int localId, const std::string& codedFont, const std::string& charSet,
                     const std::string& codePage, int heightTwips) {
    std::string triplets;
    const auto fqn = [&](unsigned char type, const std::string& name) {
        if (!name.empty()) triplets += std::string{12, 0x02, static_cast<char>(type), 0x00} + Name8(name);
    };
    fqn(0x8E, codedFont);
    fqn(0x86, charSet);
    fqn(0x85, codePage);
    triplets += std::string{4, 0x24, 0x05, static_cast<char>(localId)};
    if (heightTwips > 0)
        triplets += std::string{20, 0x1F, 5, 5} + Be(static_cast<unsigned>(heightTwips), 2) + Be(0, 2) +
                    std::string(12, '\0');
    return Be(static_cast<unsigned>(triplets.size() + 2), 2) + triplets;
}

std::string MapCodedFont(const std::vector<std::string>& groups) {
    std::string data;
    for (const auto& g : groups) data += g;
    return Field(0xD3, 0xAB, 0x8A, data);
}

std::string Seq(unsigned char type, const std::string& args) {
    return std::string("\x2B\xD3", 2) + static_cast<char>(2 + args.size()) + static_cast<char>(type) + args;
}

std::string Two(unsigned char type, int value) {
    return Seq(type, Be(static_cast<unsigned>(value) & 0xFFFF, 2));
}

std::string FontDocument(const std::string& resources, const std::string& map, const std::string& text) {
    return resources + Field(0xD3, 0xA8, 0xA8, Name8("DOC")) + Field(0xD3, 0xA8, 0xAF, Name8("P1")) +
           Environment(4, 3).insert(Field(0xD3, 0xA8, 0xC9).size(), map) + Field(0xD3, 0xA8, 0x9B) +
           Field(0xD3, 0xEE, 0x9B, text) + Field(0xD3, 0xA9, 0x9B) + Field(0xD3, 0xA9, 0xAF, Name8("P1")) +
           Field(0xD3, 0xA9, 0xA8, Name8("DOC"));
}

}  // namespace knvw_test

// font_resources.h - internals of the font library (fonts.h): the resources as read, and
// the stand-in faces. Included only by the font sources and their tests.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "fonts.h"

namespace knvw {
namespace detail {

struct CodedFontResource {
    std::string name, charSet, codePage;
    double size = 0;  // inches; 0: the character set's
};

struct CodePageResource {
    std::string name;
    int cpgid = 0;
    std::string defaultChar;  // the GCGID of code points the index leaves out
    unsigned groupLength = 10;
    bool hasIndex = false, usable = true;
    std::array<std::string, 256> gcgid;
    std::array<unsigned char, 256> flags{};
    std::array<bool, 256> mapped{};
};

// One character of a set's unturned index, in the set's units.
struct CharMetric {
    unsigned increment = 0;
    int ascender = 0;  // the box's top above the baseline
    int aSpace = 0;    // the box's left edge from the reference point
    int pattern = -1;  // its entry in the pattern map
};

struct PatternEntry {
    int width = 0, height = 0;  // pels
    std::uint32_t patternOffset = 0;
    std::size_t fileOffset = 0;  // of the entry, for the damage
};

struct Orientation {
    unsigned rotation = 0, spaceIncrement = 0, baselineIncrement = 0;
};

struct CharSetResource {
    std::string name, typeface, description;
    int weightClass = 0;
    double nominalPoints = 0;
    bool hasControl = false, raster = false;
    int technology = 0, unitBase = 0;
    unsigned units = 0;
    unsigned fnoLength = 26, fniLength = 28, fnmLength = 8;
    unsigned spaceIncrement = 0, baselineIncrement = 0;
    std::vector<Orientation> orientations;
    std::vector<std::pair<std::string, std::size_t>> indexes;  // each orientation's index, its offset
    std::vector<PatternEntry> map;
    std::string patterns;
    std::unordered_map<std::string, CharMetric> metrics;     // by GCGID
    std::vector<std::shared_ptr<const RasterGlyph>> glyphs;  // decoded when first used, by map entry
};

// A resource name of eight EBCDIC characters (code page 500), blanks and zeros at its end dropped.
std::string EbcdicName(std::string_view d);
// The metrics class of a font by its character set's (or coded font's) name and the
// type family description of its set.
FaceClass FaceOfName(const std::string& name, const std::string& description);
// The point size a name states: the pitch of a fixed-pitch family ("...10" 12 points,
// "...12" 10, "...15" 8); nullopt when it states none.
std::optional<double> PointsOfName(const std::string& name);
// A code page's CPGID from its name: its last four characters as a number
// (T1V10500: 500); 500 when they are not digits.
int CpgidOfName(const std::string& name);
// The increments of a stand-in face's characters (by Latin-1 byte) at an em of 1.
const std::array<double, 256>& FaceAdvances(FaceClass face, bool bold);

}  // namespace detail

struct FontLibrary::Resources {
    enum class Open { None, CodedFont, CodePage, CharSet };
    Open open = Open::None;
    std::string resourceName;  // of the last Begin Resource
    std::size_t beginOffset = 0;
    std::size_t takenBytes = 0;
    std::size_t glyphBytes = 0;
    detail::CodedFontResource codedFont;
    detail::CodePageResource codePage;
    detail::CharSetResource charSet;
    std::unordered_map<std::string, detail::CodedFontResource> codedFonts;
    std::unordered_map<std::string, detail::CodePageResource> codePages;
    std::unordered_map<std::string, std::shared_ptr<detail::CharSetResource>> charSets;
    std::unordered_map<std::string, std::shared_ptr<const Font>> fonts;  // made, by their names and size

    bool Take(const std::array<unsigned char, 3>& id, std::string_view data, std::size_t offset,
              std::optional<std::size_t>& damagedAt);
    template <typename Damage>
    void ReadCodePageField(const std::array<unsigned char, 3>& id, std::string_view data, std::size_t offset,
                           Damage damage);
    template <typename Damage>
    void ReadCharSetField(const std::array<unsigned char, 3>& id, std::string_view data, std::size_t offset,
                          Damage damage);
    std::optional<std::size_t> CheckCharSet(detail::CharSetResource& cs);
    std::shared_ptr<const RasterGlyph> Glyph(detail::CharSetResource& cs, int pattern);
};

}  // namespace knvw

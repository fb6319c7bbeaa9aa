// fonts.h - the fonts of AFP text: the coded-font, code-page and font character set
// resources of a document's resource groups, the fonts a page maps from them (Map Coded
// Font, chosen by Set Coded Font Local), and drawing a run in its font. A raster
// character set draws from its patterns; where a resource is missing, a TrueType face of
// the same metrics class found through fontconfig stands in.
#pragma once

#include <cairo.h>
#include <array>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document.h"

namespace knvw {

// One character's raster pattern: one byte a pel (0 or 255, rows of stride bytes), and
// where its box lies from the character's reference point on the baseline, in pels.
struct RasterGlyph {
    int width = 0, height = 0, stride = 0;
    int left = 0;  // the box's left edge, along the inline direction (A-space)
    int top = 0;   // the box's top edge above the baseline
    std::shared_ptr<const std::vector<unsigned char>> ink;  // shared by the fonts of one set
};

// The stand-in faces: fontconfig families of the three metrics classes.
enum class FaceClass { Sans, Serif, Mono };
const char* FaceFamily(FaceClass face);

// A font as a page uses it: for each code point (byte) its character, increment and
// glyph. Lengths are in inches, so a font serves pages of any unit.
struct Font {
    std::string name;                         // the coded font, or character set and code page
    double em = 0;                            // vertical size
    double baselineIncrement = 0;             // the line spacing when the text sets none
    std::array<unsigned char, 256> latin1{};  // the code page's character of each code point
    std::array<double, 256> increment{};      // how far each code point moves the position
    std::array<bool, 256> drawn{};            // false: a code point the code page does not present
    // Raster patterns of the code points (null: drawn by the stand-in face), pelsPerInch
    // pels an inch.
    std::array<std::shared_ptr<const RasterGlyph>, 256> glyph;
    double pelsPerInch = 0;
    FaceClass face = FaceClass::Sans;
    bool bold = false;
};

// The most fonts one document makes: a hostile map could ask for a new one in every group.
constexpr std::size_t kMaxFonts = 4096;

// Font resources by name, collected from the structured fields of resource groups (the
// resource file first, then the document's own inline groups; the first of a name
// wins), and the fonts made from them.
class FontLibrary {
public:
    FontLibrary();
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    // Takes one structured field: true when it belongs to a font resource (its begin,
    // its end or a field between). offset: where the field's data lies in its file; a
    // resource whose content does not hold together marks damagedAt there (once).
    bool Take(const std::array<unsigned char, 3>& id, std::string_view data, std::size_t offset,
              std::optional<std::size_t>& damagedAt);

    // A Map Coded Font's font for a repeating group's names: a coded font, or a
    // character set with a code page; size is the vertical size it asks for (inches, 0:
    // the font's own), bold its weight class. What is missing is stood in for; null only
    // past the most fonts a document makes (kMaxFonts: its text takes the default font).
    std::shared_ptr<const Font> Resolve(const std::string& codedFont, const std::string& charSet,
                                        const std::string& codePage, double size, bool bold);

    struct Resources;

private:
    std::unique_ptr<Resources> resources_;
};

// The fonts one page or overlay maps: local identifier to font.
class MappedFonts {
public:
    // Reads a Map Coded Font field (its repeating groups of triplets) and resolves each
    // group's font in the library. A group that does not hold together marks damagedAt.
    void Map(std::string_view data, std::size_t offset, FontLibrary& library,
             std::optional<std::size_t>& damagedAt);
    // The font of a local identifier; null when the page maps none with it.
    std::shared_ptr<const Font> Find(int localId) const;
    void Clear() { fonts_.clear(); }

private:
    std::map<int, std::shared_ptr<const Font>> fonts_;
};

// The Latin-1 character of each byte of a code page (by its CPGID), through the
// code-page library: its converter when the installation has one, else its built-in
// EBCDIC tables.
const std::array<unsigned char, 256>& CodePageToLatin1(int cpgid);

// Draws a run that has a font (cr's matrix maps page units to the device): raster glyphs
// from their patterns, the rest in the stand-in face, each at its offset. clipX1..clipX2:
// the visible part of the page across, so a long line draws only what shows.
void DrawFontRun(cairo_t* cr, const TextRun& run, double unitsPerInch, double clipX1, double clipX2);

}  // namespace knvw

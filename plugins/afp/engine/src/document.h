// document.h - a document as the engine shows it: pages of positioned text, rules and
// frames for the objects it does not draw. Read from AFP or from line-data text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace knvw {

// Colours as 0xRRGGBB.
constexpr std::uint32_t kBlack = 0x000000;

struct Font;  // fonts.h

// A run of characters on one baseline, each in a fixed-width cell. Coordinates are in
// page units (the page's unitsPerInch); (x, baseline) is where the first cell starts on
// its baseline, and the cells follow in the inline direction.
struct TextRun {
    double x = 0, baseline = 0;
    double cellWidth = 0, cellHeight = 0;  // cellHeight: from above the baseline to below it
    std::string text;                      // Latin-1, one byte per cell
    int orientation = 0;                   // inline direction, degrees clockwise: 0, 90, 180, 270
    std::uint32_t colour = kBlack;
    bool overstrike = false;  // characters struck over another run: drawn, not part of the text
    // A run in a document's font: its code points, and where each character starts along
    // the inline direction from (x, baseline), with the run's end last (text.size() + 1
    // offsets, page units). Without a font the cells are cellWidth apart.
    std::shared_ptr<const Font> font = nullptr;
    std::string codes = {};
    std::vector<double> offsets = {};
};

// Where character n of a run starts along its inline direction (n == size: its end).
inline double CharOffset(const TextRun& run, std::size_t n) {
    return n < run.offsets.size() ? run.offsets[n] : run.cellWidth * static_cast<double>(n);
}

// What a frame stands for: the kinds of objects that are shown as frames, not drawn.
enum class ObjectKind { Image, Graphics, BarCode, PageSegment, Overlay, Object };

// A filled rectangle (rules) or a framed rectangle with a label (objects not drawn).
struct Box {
    double x = 0, y = 0, width = 0, height = 0;
    std::string label;                     // empty for a rule
    std::uint32_t colour = kBlack;         // of a rule
    ObjectKind kind = ObjectKind::Object;  // of a frame
};

// The pixels of a decoded image: one byte a pixel, the amount of ink (0 none, 255 full),
// rows top to bottom.
struct Pixels {
    int width = 0, height = 0;
    int stride = 0;  // bytes a row (cairo's A8 stride)
    std::vector<unsigned char> ink;
};

// An image drawn on the page: its pixels fill the rectangle x, y, width, height (page
// units) and are cut to the clip rectangle.
struct Picture {
    double x = 0, y = 0, width = 0, height = 0;
    double clipX = 0, clipY = 0, clipWidth = 0, clipHeight = 0;
    std::shared_ptr<const Pixels> pixels;  // shared by the copies an overlay or segment brings
    std::uint32_t colour = kBlack;         // of the ink (a bar code's colour; images are black)
    bool symbol = false;                   // a bar code symbol: the draft view shows it too
};

struct Graphics;  // the figures of a graphics object (goca.h)

// A graphics object drawn on the page: its figures, in the object's own coordinates
// (g, h), land at x = a*g + c*h + e, y = b*g + d*h + f (page units), cut to the clip.
struct Drawing {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    double clipX = 0, clipY = 0, clipWidth = 0, clipHeight = 0;
    std::shared_ptr<const Graphics> graphics;  // shared like an image's pixels
};

struct Page {
    double width = 0, height = 0;  // page units
    double unitsPerInch = 1440;
    std::vector<TextRun> runs;
    std::vector<Box> rules;
    std::vector<Box> frames;
    std::vector<Picture> pictures;
    std::vector<Drawing> drawings;
};

struct Document {
    enum class Kind { Afp, LineData };
    Kind kind = Kind::Afp;
    std::vector<Page> pages;
    bool truncated = false;                // damaged or cut short; what could be read is kept
    std::optional<std::size_t> damagedAt;  // the first damaged byte of the file
};

// The parameters of line-data text: characters per inch across, lines per inch down and
// the lines of a page (0: pages end only at form feeds).
struct LineDataParms {
    int charsPerInch = 10;
    int linesPerInch = 6;
    int linesPerPage = 0;
};

// Limits that keep hostile files from taking the process down.
constexpr std::size_t kMaxPages = 100000;
constexpr std::uintmax_t kMaxFileBytes = 512u * 1024u * 1024u;
constexpr double kMinPageInches = 0.5;
constexpr double kMaxPageInches = 100.0;

// Overlays and page segments by name, read from a resource file (or inline resources of
// the document).
struct Overlay {
    std::string name;
    bool pageSegment = false;  // a page segment, included by Include Page Segment
    std::vector<TextRun> runs;
    std::vector<Box> rules;
    std::vector<Box> frames;
    std::vector<Picture> pictures;
    std::vector<Drawing> drawings;
};

class FontLibrary;  // fonts.h

// Parses AFP structured fields. overlays: those already known (from the resource file);
// inline ones are added. fonts: the font resources known so far, to which inline ones
// are added (null: the document's own only).
Document ReadAfp(std::string_view data, std::vector<Overlay>& overlays, FontLibrary* fonts = nullptr);
// Overlays of a resource file, and its font resources into fonts; what it cannot use is
// skipped.
std::vector<Overlay> ReadAfpResources(std::string_view data, FontLibrary* fonts = nullptr);
// Text pages split at form feeds, lines at line feeds.
Document ReadLineData(std::string_view data, const LineDataParms& parms);

// How many objects of which kind the page shows as frames instead of drawing them, for
// the status line: "2 images, 1 graphic not drawn" (kinds in the order of ObjectKind);
// "" when the page has none.
std::string NotDrawnText(const Page& page);

// Reads a file whole; nullopt when it cannot be read or is larger than kMaxFileBytes.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Opens a document: AFP when the first byte is 0x5A, else line-data text with parms
// (defaults when none are given). nullopt for an empty or unreadable file.
std::optional<Document> LoadDocument(const std::string& path, const std::string& resourcePath,
                                     const std::optional<LineDataParms>& parms);

}  // namespace knvw

// afp_reader.cpp - AFP structured fields to pages: page size, presentation text (moves,
// transparent data, orientation, colours, rules, underscore and overstrike), overlays, page
// segments, IOCA images, GOCA graphics, bar codes, and frames for objects (other images)
// that are not drawn.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "bcoca.h"
#include "colour.h"
#include "document.h"
#include "ebcdic.h"
#include "fonts.h"
#include "goca.h"
#include "ioca.h"

namespace knvw {
namespace {

using FieldId = std::array<unsigned char, 3>;
constexpr FieldId kBPG{0xD3, 0xA8, 0xAF}, kEPG{0xD3, 0xA9, 0xAF};
constexpr FieldId kPGD{0xD3, 0xA6, 0xAF}, kPTD1{0xD3, 0xA6, 0x9B}, kPTD2{0xD3, 0xB1, 0x9B};
constexpr FieldId kPTX{0xD3, 0xEE, 0x9B};
constexpr FieldId kBMO{0xD3, 0xA8, 0xDF}, kEMO{0xD3, 0xA9, 0xDF};
constexpr FieldId kIPO{0xD3, 0xAF, 0xD8}, kIPS{0xD3, 0xAF, 0x5F}, kIOB{0xD3, 0xAF, 0xC3};
constexpr FieldId kMCF{0xD3, 0xAB, 0x8A};
constexpr FieldId kOBD{0xD3, 0xA6, 0x6B}, kOBP{0xD3, 0xAC, 0x6B};
constexpr FieldId kBIM{0xD3, 0xA8, 0xFB}, kIDD{0xD3, 0xA6, 0xFB}, kIPD{0xD3, 0xEE, 0xFB};
constexpr FieldId kMIO{0xD3, 0xAB, 0xFB};
constexpr FieldId kBGR{0xD3, 0xA8, 0xBB}, kGDD{0xD3, 0xA6, 0xBB}, kGAD{0xD3, 0xEE, 0xBB},
    kMGO{0xD3, 0xAB, 0xBB};
constexpr FieldId kBPS{0xD3, 0xA8, 0x5F}, kEPS{0xD3, 0xA9, 0x5F};
constexpr FieldId kBBC{0xD3, 0xA8, 0xEB}, kBDD{0xD3, 0xA6, 0xEB}, kBSA{0xD3, 0xEE, 0xEB};

// Objects drawn as frames: begin and end identifiers, with the label shown.
struct FramedObject {
    FieldId begin, end;
    const char* label;
    ObjectKind kind;
};
constexpr FramedObject kObjects[] = {
    {{0xD3, 0xA8, 0xFB}, {0xD3, 0xA9, 0xFB}, "image", ObjectKind::Image},
    {{0xD3, 0xA8, 0x7B}, {0xD3, 0xA9, 0x7B}, "image", ObjectKind::Image},  // IM image
    {{0xD3, 0xA8, 0xBB}, {0xD3, 0xA9, 0xBB}, "graphics", ObjectKind::Graphics},
    {{0xD3, 0xA8, 0xEB}, {0xD3, 0xA9, 0xEB}, "bar code", ObjectKind::BarCode},
    {{0xD3, 0xA8, 0x92}, {0xD3, 0xA9, 0x92}, "object", ObjectKind::Object},  // object container
};

constexpr double kDefaultUnitsPerInch = 1440;
// Overlays copied onto a page stop here (a hostile file could include one many times).
constexpr std::size_t kMaxCopiedItems = 200000;
// And all copies in a document together (onto pages and into other overlays) stop at this
// estimate of their memory, a base plus so much for each byte of the file: includes spread
// over many pages or nested in overlays cannot multiply a small file either.
constexpr std::size_t kCopyBudgetBase = 64u * 1024u * 1024u;
constexpr std::size_t kCopyBudgetPerByte = 32;
// Decoded image pixels of a document together (a few bytes of G4 data can stand for a
// large image): images past this show as frames.
constexpr std::size_t kDecodeBudget = 256u * 1024u * 1024u;
// Bar code bars and modules of a document together: symbols past this show as frames.
constexpr std::size_t kBarCodeBudget = 4u * 1024u * 1024u;
// Path points of graphics in a document together (16 bytes each).
constexpr std::size_t kGraphicsBudget = 4u * 1024u * 1024u;

// Object area mapping options (Mapping Option triplet) for images.
constexpr int kMapPosition = 0x00, kMapPositionTrim = 0x10, kMapScaleToFit = 0x20;
constexpr int kMapCentreTrim = 0x30, kMapScaleToFill = 0x60;

unsigned Read2(std::string_view d, std::size_t at) {
    if (at + 2 > d.size()) return 0;
    return (static_cast<unsigned char>(d[at]) << 8) | static_cast<unsigned char>(d[at + 1]);
}
unsigned Read3(std::string_view d, std::size_t at) {
    if (at + 3 > d.size()) return 0;
    return (static_cast<unsigned char>(d[at]) << 16) | (static_cast<unsigned char>(d[at + 1]) << 8) |
           static_cast<unsigned char>(d[at + 2]);
}
int Signed2(std::string_view d, std::size_t at) { return static_cast<int16_t>(Read2(d, at)); }
int Signed3(std::string_view d, std::size_t at) {
    const unsigned v = Read3(d, at);
    return (v & 0x800000) ? static_cast<int>(v) - 0x1000000 : static_cast<int>(v);
}

std::string EbcdicName(std::string_view d, EbcdicPage page) {
    std::string name;
    for (std::size_t i = 0; i < std::min<std::size_t>(8, d.size()); ++i) {
        name.push_back(static_cast<char>(EbcdicToLatin1(static_cast<unsigned char>(d[i]), page)));
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

struct Field {
    FieldId id{};
    std::string_view data;
};

// A field header that holds together: 0x5A, a length of at least 8 that ends inside the
// data, and an identifier of the 0xD3 class every structured field has.
bool PlausibleField(std::string_view all, std::size_t pos) {
    if (pos + 9 > all.size() || all[pos] != 0x5A || static_cast<unsigned char>(all[pos + 3]) != 0xD3)
        return false;
    const std::size_t length = Read2(all, pos + 1);
    return length >= 8 && pos + 1 + length <= all.size();
}

// One structured field at pos: 0x5A, length (counting itself), identifier, flags, two
// reserved bytes, an optional extension, data, optional padding. false at the end.
// Damage sets damagedAt (the first damaged byte) once: bytes between fields are skipped
// to the next 0x5A; a field whose length runs past the end gives what it holds up to the
// next plausible field (or the end), and the reading goes on from there.
bool NextField(std::string_view all, std::size_t& pos, Field& field, std::optional<std::size_t>& damagedAt) {
    const auto damage = [&](std::size_t at) {
        if (!damagedAt) damagedAt = at;
    };
    std::size_t length = 0, end = 0;
    for (;;) {
        while (pos < all.size() && all[pos] != 0x5A) {
            // Record separators some systems put between fields are skipped; anything
            // else is damage, and the reader resynchronises on the next 0x5A.
            const char c = all[pos];
            if (c != '\r' && c != '\n' && c != 0) damage(pos);
            ++pos;
        }
        if (pos + 9 > all.size()) {
            if (pos < all.size()) damage(pos);
            pos = all.size();
            return false;
        }
        length = Read2(all, pos + 1);
        end = pos + 1 + length;
        if (length >= 8 && end <= all.size()) break;
        damage(pos);
        if (length < 8) {
            ++pos;
            continue;
        }
        end = pos + 9;
        while (end < all.size() && !PlausibleField(all, end)) ++end;
        break;
    }
    std::memcpy(field.id.data(), all.data() + pos + 3, 3);
    const auto flags = static_cast<unsigned char>(all[pos + 6]);
    std::string_view data = all.substr(pos + 9, end - pos - 9);
    if ((flags & 0x08) && !data.empty()) {  // extension: its length byte counts itself
        const std::size_t ext = static_cast<unsigned char>(data[0]);
        data.remove_prefix(std::min(ext, data.size()));
    }
    if ((flags & 0x20) && !data.empty()) {  // padding: the last byte gives its length
        const std::size_t pad = static_cast<unsigned char>(data.back());
        if (pad > 0 && pad <= data.size()) data.remove_suffix(pad);
    }
    field.data = data;
    pos = end;
    return true;
}

// Collects the content of one page or overlay.
struct Canvas {
    double unitsPerInch = kDefaultUnitsPerInch;
    double width = 0, height = 0;
    std::vector<TextRun> runs;
    std::vector<Box> rules;
    std::vector<Box> frames;
    std::vector<Picture> pictures;
    std::vector<Drawing> drawings;
};

// The page size a canvas ends up with (ToPage): letter size when no descriptor gave one.
void PageSize(const Canvas& canvas, double& width, double& height) {
    const double lo = kMinPageInches * canvas.unitsPerInch, hi = kMaxPageInches * canvas.unitsPerInch;
    width = canvas.width > 0 ? std::clamp(canvas.width, lo, hi) : 8.5 * canvas.unitsPerInch;
    height = canvas.height > 0 ? std::clamp(canvas.height, lo, hi) : 11 * canvas.unitsPerInch;
}

// The text's inline (I) and baseline (B) axes on the page for an orientation: the origin
// is the page corner from which both run positive, B a quarter turn clockwise from I.
struct TextAxes {
    double ox = 0, oy = 0;  // origin
    double ix = 1, iy = 0;  // inline direction
    double bx = 0, by = 1;  // baseline direction (down the lines)

    TextAxes(int orientation, double width, double height) {
        switch (orientation) {
            case 90: *this = TextAxes(width, 0, 0, 1, -1, 0); break;
            case 180: *this = TextAxes(width, height, -1, 0, 0, -1); break;
            case 270: *this = TextAxes(0, height, 0, -1, 1, 0); break;
            default: break;
        }
    }
    void Point(double i, double b, double& x, double& y) const {
        x = ox + i * ix + b * bx;
        y = oy + i * iy + b * by;
    }
    // The page box of the text-space rectangle i1..i2 x b1..b2.
    Box Rect(double i1, double b1, double i2, double b2, std::uint32_t colour) const {
        double x1, y1, x2, y2;
        Point(i1, b1, x1, y1);
        Point(i2, b2, x2, y2);
        Box box;
        box.x = std::min(x1, x2);
        box.y = std::min(y1, y2);
        box.width = std::abs(x2 - x1);
        box.height = std::abs(y2 - y1);
        box.colour = colour;
        return box;
    }

private:
    TextAxes(double oX, double oY, double iX, double iY, double bX, double bY)
        : ox(oX), oy(oY), ix(iX), iy(iY), bx(bX), by(bY) {}
};

// Bypass flags of underscore and overstrike: what they leave out.
constexpr unsigned kBypassRelativeMove = 0x02, kBypassAbsoluteMove = 0x04, kBypassSpaces = 0x08;

// Presentation text state, kept across the PTX fields of one page.
struct TextState {
    double inlinePos = 0, baseline = 0;
    double lineSpacing = 0;  // 0: one cell height
    double margin = 0;
    int orientation = 0;
    std::uint32_t colour = kBlack;
    unsigned underscore = 0;           // bypass flags while on; 0 off
    unsigned overstrike = 0;           // likewise
    char overChar = '-';               // Latin-1
    unsigned char overCode = 0x60;     // the same in the text's code page
    std::shared_ptr<const Font> font;  // Set Coded Font Local's; null: the default font
};

// The cell of a font's characters for selection, underscores and line spacing: a
// default font's cell holds an em of 0.85 of its height.
double FontCellHeight(const Font& font, double unitsPerInch) { return font.em * unitsPerInch / 0.85; }

// An orientation of the Set Text Orientation control: 0, 90, 180 or 270 degrees; -1
// for any other angle.
int Orientation(unsigned value) {
    switch (value) {
        case 0x0000: return 0;
        case 0x2D00: return 90;
        case 0x5A00: return 180;
        case 0x8700: return 270;
        default: return -1;
    }
}

// Underscore in text space: a bar below the baseline, a tenth of the cell height down and
// a twelfth thick.
void Underscore(Canvas& canvas, const TextState& state, double from, double to, double cellHeight) {
    if (to <= from) return;
    double width, height;
    PageSize(canvas, width, height);
    const TextAxes axes(state.orientation, width, height);
    const double top = state.baseline + cellHeight / 10;
    canvas.rules.push_back(axes.Rect(from, top, to, top + cellHeight / 12, state.colour));
}

// A move inline: an active underscore follows it forward unless it bypasses such moves.
void MoveInline(Canvas& canvas, TextState& state, double to, unsigned bypass, double cellHeight) {
    if (state.underscore && !(state.underscore & bypass))
        Underscore(canvas, state, state.inlinePos, to, cellHeight);
    state.inlinePos = to;
}

// The characters of a TRN at the current position, with their underscore and overstrike.
void TransparentData(std::string_view args, Canvas& canvas, TextState& state, EbcdicPage codePage,
                     double cellWidth, double cellHeight) {
    if (state.font) {
        cellHeight = FontCellHeight(*state.font, canvas.unitsPerInch);
        cellWidth = cellHeight / 2;
    }
    double width, height;
    PageSize(canvas, width, height);
    const TextAxes axes(state.orientation, width, height);
    TextRun run;
    axes.Point(state.inlinePos, state.baseline, run.x, run.baseline);
    run.cellWidth = cellWidth;
    run.cellHeight = cellHeight;
    run.orientation = state.orientation;
    run.colour = state.colour;
    run.text.reserve(args.size());
    if (state.font) {
        // The font's characters, each as far on as the increments before it.
        run.font = state.font;
        run.codes = std::string(args);
        run.offsets.reserve(args.size() + 1);
        double along = 0;
        for (char c : args) {
            const auto code = static_cast<unsigned char>(c);
            run.text.push_back(static_cast<char>(state.font->latin1[code]));
            run.offsets.push_back(along);
            along += state.font->increment[code] * canvas.unitsPerInch;
        }
        run.offsets.push_back(along);
    } else {
        for (char c : args) {
            run.text.push_back(static_cast<char>(EbcdicToLatin1(static_cast<unsigned char>(c), codePage)));
        }
    }
    if (run.text.empty()) return;
    const auto cellStart = [&](std::size_t n) { return state.inlinePos + CharOffset(run, n); };
    if (state.underscore) {
        // Each stretch of cells underscored at once; bypassed blanks split them.
        std::size_t n = 0;
        while (n < run.text.size()) {
            const auto skipped = [&](std::size_t k) {
                return (state.underscore & kBypassSpaces) && run.text[k] == ' ';
            };
            if (skipped(n)) {
                ++n;
                continue;
            }
            std::size_t end = n;
            while (end < run.text.size() && !skipped(end)) ++end;
            Underscore(canvas, state, cellStart(n), cellStart(end), cellHeight);
            n = end;
        }
    }
    const double end = cellStart(run.text.size());
    if (state.overstrike) {
        TextRun over = run;
        over.overstrike = true;
        for (std::size_t n = 0; n < over.text.size(); ++n) {
            const bool bypassed = (state.overstrike & kBypassSpaces) && over.text[n] == ' ';
            if (!bypassed) over.text[n] = state.overChar;
            if (!bypassed && n < over.codes.size()) over.codes[n] = static_cast<char>(state.overCode);
        }
        canvas.runs.push_back(std::move(run));
        canvas.runs.push_back(std::move(over));
    } else {
        canvas.runs.push_back(std::move(run));
    }
    state.inlinePos = end;
}

// Interprets the control sequences of one PTX field: 0x2BD3 starts a chain; an odd
// function type chains the next sequence, which then has no 0x2BD3 of its own.
void ReadPresentationText(std::string_view d, Canvas& canvas, TextState& state, EbcdicPage codePage,
                          const MappedFonts& fonts) {
    const double cellWidth = canvas.unitsPerInch / 10;         // 10 characters per inch
    const double defaultCellHeight = canvas.unitsPerInch / 6;  // 6 lines per inch
    std::size_t pos = 0;
    bool chained = false;
    while (pos < d.size()) {
        if (!chained) {
            if (pos + 2 > d.size()) return;
            if (static_cast<unsigned char>(d[pos]) != 0x2B ||
                static_cast<unsigned char>(d[pos + 1]) != 0xD3) {
                return;  // not a control sequence: the rest cannot be read
            }
            pos += 2;
        }
        if (pos + 2 > d.size()) return;
        const std::size_t length = static_cast<unsigned char>(d[pos]);
        const auto type = static_cast<unsigned char>(d[pos + 1]);
        if (length < 2) return;
        // A sequence cut by the end of the field ends the field; text cut so still shows
        // the characters before the cut.
        const bool cut = pos + length > d.size();
        const double cellHeight =
            state.font ? FontCellHeight(*state.font, canvas.unitsPerInch) : defaultCellHeight;
        if (cut && (type & 0xFE) != 0xDA) return;
        const std::string_view args = d.substr(pos + 2, cut ? std::string_view::npos : length - 2);
        chained = (type & 1) != 0 && !cut;
        switch (type & 0xFE) {
            case 0xC6:  // AMI
                MoveInline(canvas, state, Signed2(args, 0), kBypassAbsoluteMove, cellHeight);
                break;
            case 0xC8:  // RMI
                MoveInline(canvas, state, state.inlinePos + Signed2(args, 0), kBypassRelativeMove,
                           cellHeight);
                break;
            case 0xD2: state.baseline = Signed2(args, 0); break;                  // AMB
            case 0xD4: state.baseline += Signed2(args, 0); break;                 // RMB
            case 0xD0: state.lineSpacing = std::max(0, Signed2(args, 0)); break;  // SBI
            case 0xC0: state.margin = Signed2(args, 0); break;                    // SIM
            case 0xD8:                                                            // BLN
                state.baseline += state.lineSpacing > 0 ? state.lineSpacing
                                  : state.font          ? state.font->baselineIncrement * canvas.unitsPerInch
                                                        : cellHeight;
                state.inlinePos = state.margin;
                break;
            case 0xF6:  // STO: the inline axis's angle (the baseline's follows a quarter turn on)
                if (args.size() >= 2) {
                    if (const int angle = Orientation(Read2(args, 0)); angle >= 0) state.orientation = angle;
                }
                break;
            case 0x74:  // STC
                if (args.size() >= 2) state.colour = OcaColour(Read2(args, 0));
                break;
            case 0x80:  // SEC
                if (const auto colour = ExtendedColour(args)) state.colour = *colour;
                break;
            case 0x76:  // USC: 0x00 and 0xFF (the default) off, other values on with their bypass flags
                if (!args.empty()) {
                    const auto flags = static_cast<unsigned char>(args[0]);
                    state.underscore = flags == 0xFF ? 0 : flags;
                }
                break;
            case 0x72:  // OVS: flags as USC, then the character (its last byte in this code page)
                if (!args.empty()) {
                    const auto flags = static_cast<unsigned char>(args[0]);
                    state.overstrike = flags == 0xFF ? 0 : flags;
                    if (args.size() >= 3) {
                        state.overCode = static_cast<unsigned char>(args[2]);
                        state.overChar =
                            static_cast<char>(state.font ? state.font->latin1[state.overCode]
                                                         : EbcdicToLatin1(state.overCode, codePage));
                    }
                }
                break;
            case 0xF0:  // SCFL: a font the page maps; one it does not map leaves the default
                if (!args.empty()) state.font = fonts.Find(static_cast<unsigned char>(args[0]));
                break;
            case 0xDA:  // TRN
                TransparentData(args, canvas, state, codePage, cellWidth, cellHeight);
                break;
            case 0xE4:    // DIR: a rule along the line
            case 0xE6: {  // DBR: a rule down the lines
                // Length, then the width: whole units and 1/256ths; a rule without a
                // width is a hundredth of an inch.
                const int len = Signed2(args, 0);
                double thickness = canvas.unitsPerInch / 100;
                if (args.size() >= 4) {
                    const double given = Signed2(args, 2) + (args.size() >= 5 ? (args[4] & 0xFF) / 256.0 : 0);
                    if (given != 0) thickness = given;
                }
                double width, height;
                PageSize(canvas, width, height);
                const TextAxes axes(state.orientation, width, height);
                const double i = state.inlinePos, b = state.baseline;
                canvas.rules.push_back((type & 0xFE) == 0xE4
                                           ? axes.Rect(i, b, i + len, b + thickness, state.colour)
                                           : axes.Rect(i, b, i + thickness, b + len, state.colour));
                break;
            }
            default: break;  // no-ops and controls not drawn
        }
        pos = cut ? d.size() : pos + length;
    }
}

// Page size and units from a page or text descriptor: base, units per ten inches for x
// and y, then the sizes (3 bytes each).
void ReadDescriptor(std::string_view d, Canvas& canvas) {
    const unsigned units = Read2(d, 2);
    if (units > 0) canvas.unitsPerInch = units / 10.0;
    if (d.size() >= 12) {
        canvas.width = Read3(d, 6);
        canvas.height = Read3(d, 9);
    }
}

// Object area size and position (object area descriptor and position) inside an object.
struct ObjectArea {
    double x = 0, y = 0, width = 0, height = 0;
    bool sized = false;
    double contentX = 0, contentY = 0;  // the object content's offset inside the area
    int rotation = 0;                   // of the area's x axis, degrees clockwise (bar codes)
};
void ReadObjectDescriptor(std::string_view d, ObjectArea& area) {
    // Triplets: length, id, data. 0x4C is the object area size (type, x 3 bytes, y 3 bytes).
    std::size_t pos = 0;
    while (pos + 2 <= d.size()) {
        const std::size_t length = static_cast<unsigned char>(d[pos]);
        if (length < 2 || pos + length > d.size()) return;
        if (static_cast<unsigned char>(d[pos + 1]) == 0x4C && length >= 9) {
            area.width = Read3(d, pos + 3);
            area.height = Read3(d, pos + 6);
            area.sized = true;
        }
        pos += length;
    }
}
void ReadObjectPosition(std::string_view d, ObjectArea& area) {
    if (d.size() >= 8) {
        area.x = Signed3(d, 2);
        area.y = Signed3(d, 5);
    }
    if (d.size() >= 10) area.rotation = std::max(0, Orientation(Read2(d, 8)));
    if (d.size() >= 19) {
        area.contentX = Signed3(d, 13);
        area.contentY = Signed3(d, 16);
    }
}
// Map Image Object: repeating groups (a two-byte length, then triplets); the Mapping
// Option triplet 0x04. Scale to fit when there is none.
int ReadMappingOption(std::string_view d) {
    std::size_t pos = 2;
    while (pos + 2 <= d.size()) {
        const std::size_t length = static_cast<unsigned char>(d[pos]);
        if (length < 2 || pos + length > d.size()) break;
        if (static_cast<unsigned char>(d[pos + 1]) == 0x04 && length >= 3)
            return static_cast<unsigned char>(d[pos + 2]);
        pos += length;
    }
    return kMapScaleToFit;
}

// Where an image of width x height page units goes in its object area.
Picture PlacePicture(const ObjectArea& area, double width, double height, int mapping) {
    Picture p;
    const double aw = area.sized && area.width > 0 ? area.width : width;
    const double ah = area.sized && area.height > 0 ? area.height : height;
    p.clipX = area.x;
    p.clipY = area.y;
    p.clipWidth = aw;
    p.clipHeight = ah;
    switch (mapping) {
        case kMapPosition:
        case kMapPositionTrim:
            p.x = area.x + area.contentX;
            p.y = area.y + area.contentY;
            p.width = width;
            p.height = height;
            break;
        case kMapCentreTrim:
            p.width = width;
            p.height = height;
            p.x = area.x + (aw - width) / 2;
            p.y = area.y + (ah - height) / 2;
            break;
        case kMapScaleToFill:
            p.x = area.x;
            p.y = area.y;
            p.width = aw;
            p.height = ah;
            break;
        default: {  // scale to fit, and the options not drawn otherwise here
            const double scale = std::min(aw / width, ah / height);
            p.width = width * scale;
            p.height = height * scale;
            p.x = area.x + (aw - p.width) / 2;
            p.y = area.y + (ah - p.height) / 2;
            break;
        }
    }
    if (mapping == kMapPosition) {  // not trimmed: the whole image shows
        p.clipX = p.x;
        p.clipY = p.y;
        p.clipWidth = p.width;
        p.clipHeight = p.height;
    }
    return p;
}

Box FrameOf(const ObjectArea& area, double unitsPerInch, std::string label, ObjectKind kind) {
    Box frame;
    frame.kind = kind;
    frame.x = area.x;
    frame.y = area.y;
    frame.width = area.sized && area.width > 0 ? area.width : unitsPerInch;  // unknown size: an inch
    frame.height = area.sized && area.height > 0 ? area.height : unitsPerInch;
    frame.label = std::move(label);
    return frame;
}

// The kind of an included object by its object type byte; "other object data" and types
// not known here count as objects.
ObjectKind IncludedKind(std::string_view d) {
    if (d.size() < 10) return ObjectKind::Object;
    switch (static_cast<unsigned char>(d[9])) {
        case 0xFB: return ObjectKind::Image;
        case 0xBB: return ObjectKind::Graphics;
        case 0xEB: return ObjectKind::BarCode;
        case 0x5F: return ObjectKind::PageSegment;
        default: return ObjectKind::Object;
    }
}

void AddOverlay(Canvas& canvas, const Overlay& overlay, double dx, double dy) {
    for (auto run : overlay.runs) {
        run.x += dx;
        run.baseline += dy;
        canvas.runs.push_back(std::move(run));
    }
    for (auto box : overlay.rules) {
        box.x += dx;
        box.y += dy;
        canvas.rules.push_back(std::move(box));
    }
    for (auto box : overlay.frames) {
        box.x += dx;
        box.y += dy;
        canvas.frames.push_back(std::move(box));
    }
    for (auto picture : overlay.pictures) {
        picture.x += dx;
        picture.y += dy;
        picture.clipX += dx;
        picture.clipY += dy;
        canvas.pictures.push_back(std::move(picture));
    }
    for (auto drawing : overlay.drawings) {
        drawing.e += dx;
        drawing.f += dy;
        drawing.clipX += dx;
        drawing.clipY += dy;
        canvas.drawings.push_back(std::move(drawing));
    }
}

template <typename Items>
std::size_t ItemCount(const Items& items) {
    return items.runs.size() + items.rules.size() + items.frames.size() + items.pictures.size() +
           items.drawings.size();
}

// The memory a copy of an overlay takes, roughly: its items and their text.
std::size_t CopyCost(const Overlay& overlay) {
    std::size_t bytes = overlay.runs.size() * sizeof(TextRun) +
                        (overlay.rules.size() + overlay.frames.size()) * sizeof(Box) +
                        overlay.pictures.size() * sizeof(Picture) + overlay.drawings.size() * sizeof(Drawing);
    for (const auto& run : overlay.runs) bytes += run.text.size();
    for (const auto& frame : overlay.frames) bytes += frame.label.size();
    return bytes;
}

Page ToPage(Canvas&& canvas) {
    Page page;
    page.unitsPerInch = canvas.unitsPerInch;
    PageSize(canvas, page.width, page.height);
    page.runs = std::move(canvas.runs);
    page.rules = std::move(canvas.rules);
    page.frames = std::move(canvas.frames);
    page.pictures = std::move(canvas.pictures);
    page.drawings = std::move(canvas.drawings);
    return page;
}

// The reader: one pass over the fields, a page or an overlay being collected at a time.
class AfpReader {
public:
    AfpReader(std::vector<Overlay>& overlays, FontLibrary* fonts)
        : overlays_(overlays), fonts_(fonts ? *fonts : ownFonts_) {
        for (std::size_t i = 0; i < overlays_.size(); ++i) Index(i);
    }

    Document Read(std::string_view data) {
        copyBudget_ = kCopyBudgetBase + kCopyBudgetPerByte * data.size();
        base_ = data.data();
        std::size_t pos = 0;
        Field field;
        while (NextField(data, pos, field, damagedAt_)) {
            Handle(field);
            if (stop_) break;
        }
        // A page cut short by the end of the file is still shown, with the object it stopped in.
        if (inPage_) FinishPage();
        document_.truncated = damagedAt_.has_value() || stop_;
        document_.damagedAt = damagedAt_;
        return std::move(document_);
    }

private:
    void Handle(const Field& f) {
        if (fonts_.Take(f.id, f.data, Offset(f.data), damagedAt_)) return;
        if (f.id == kMCF && (inPage_ || inOverlay_)) mapped_.Map(f.data, Offset(f.data), fonts_, damagedAt_);
        if (f.id == kMCF &&
            f.data.find(std::string_view("\xE3\xF1\xE5\xF1\xF0\xF0\xF3\xF7", 8)) != std::string_view::npos) {
            codePage_ = EbcdicPage::Cp37;  // T1V10037
        }
        if (f.id == kBMO || f.id == kBPS) {
            inOverlay_ = true;
            overlay_ = Overlay{};
            overlay_.name = EbcdicName(f.data, codePage_);
            overlay_.pageSegment = f.id == kBPS;
            canvas_ = Canvas{};
            text_ = TextState{};
            mapped_.Clear();
            return;
        }
        if (f.id == kEMO || f.id == kEPS) {
            if (inObject_) EndObject();
            if (inOverlay_) {
                overlay_.runs = std::move(canvas_.runs);
                overlay_.rules = std::move(canvas_.rules);
                overlay_.frames = std::move(canvas_.frames);
                overlay_.pictures = std::move(canvas_.pictures);
                overlay_.drawings = std::move(canvas_.drawings);
                overlays_.push_back(std::move(overlay_));
                Index(overlays_.size() - 1);
                inOverlay_ = false;
            }
            return;
        }
        if (f.id == kBPG && !inOverlay_) {
            if (inPage_) FinishPage();
            if (document_.pages.size() >= kMaxPages) {
                stop_ = true;
                return;
            }
            inPage_ = true;
            canvas_ = Canvas{};
            text_ = TextState{};
            mapped_.Clear();
            return;
        }
        if (f.id == kEPG && !inOverlay_) {
            if (inPage_) FinishPage();
            return;
        }
        if (!inPage_ && !inOverlay_) return;
        for (const auto& kind : kObjects) {
            if (f.id == kind.begin) {
                object_ = ObjectArea{};
                objectLabel_ = kind.label;
                objectKind_ = kind.kind;
                inObject_ = true;
                ioca_ = f.id == kBIM;
                goca_ = f.id == kBGR;
                graphicsDescriptor_ = GraphicsDescriptor{};
                imageContent_.clear();
                contentPieces_.clear();
                imageDescriptor_ = ImageDescriptor{};
                mapping_ = kMapScaleToFit;
                barCode_ = f.id == kBBC;
                barCodeDescriptor_ = BarCodeDescriptor{};
                barCodeSymbols_.clear();
                return;
            }
            if (f.id == kind.end) {
                if (inObject_) EndObject();
                return;
            }
        }
        if (inObject_) {
            if (f.id == kOBD) ReadObjectDescriptor(f.data, object_);
            if (f.id == kOBP) ReadObjectPosition(f.data, object_);
            if (ioca_ && f.id == kIDD) imageDescriptor_ = ReadImageDataDescriptor(f.data);
            if (ioca_ && f.id == kMIO) mapping_ = ReadMappingOption(f.data);
            if (ioca_ && f.id == kIPD) {
                contentPieces_.push_back({imageContent_.size(), Offset(f.data)});
                imageContent_.append(f.data);
            }
            if (barCode_ && f.id == kBDD) barCodeDescriptor_ = ReadBarCodeDescriptor(f.data);
            if (barCode_ && f.id == kBSA) barCodeSymbols_.push_back(f.data);
            if (goca_ && f.id == kGDD) graphicsDescriptor_ = ReadGraphicsDataDescriptor(f.data);
            if (goca_ && f.id == kMGO) mapping_ = ReadMappingOption(f.data);
            if (goca_ && f.id == kGAD) {
                contentPieces_.push_back({imageContent_.size(), Offset(f.data)});
                imageContent_.append(f.data);
            }
            return;
        }
        if (f.id == kPGD) {
            ReadDescriptor(f.data, canvas_);
            sizedByPgd_ = true;
        } else if ((f.id == kPTD1 || f.id == kPTD2) && !sizedByPgd_) {
            ReadDescriptor(f.data, canvas_);
        } else if (f.id == kPTX) {
            ReadPresentationText(f.data, canvas_, text_, codePage_, mapped_);
        } else if (f.id == kIPO) {
            const std::string name = EbcdicName(f.data, codePage_);
            const double dx = Signed3(f.data, 8), dy = Signed3(f.data, 11);
            const auto known = byName_.find(name);
            const Overlay* overlay = known == byName_.end() ? nullptr : &overlays_[known->second.index];
            if (overlay && CanCopy(*overlay, known->second.cost)) {
                AddOverlay(canvas_, *overlay, dx, dy);
                copyBudget_ -= known->second.cost;
            } else {
                ObjectArea area{dx, dy, canvas_.width - dx, canvas_.height - dy, canvas_.width > dx};
                canvas_.frames.push_back(
                    FrameOf(area, canvas_.unitsPerInch, "overlay " + name, ObjectKind::Overlay));
            }
        } else if (f.id == kIPS) {
            const std::string name = EbcdicName(f.data, codePage_);
            const double dx = Signed3(f.data, 8), dy = Signed3(f.data, 11);
            const auto known = segmentsByName_.find(name);
            const Overlay* segment =
                known == segmentsByName_.end() ? nullptr : &overlays_[known->second.index];
            if (segment && CanCopy(*segment, known->second.cost)) {
                AddOverlay(canvas_, *segment, dx, dy);
                copyBudget_ -= known->second.cost;
            } else {
                ObjectArea area{dx, dy};
                canvas_.frames.push_back(
                    FrameOf(area, canvas_.unitsPerInch, "segment " + name, ObjectKind::PageSegment));
            }
        } else if (f.id == kIOB) {
            ObjectArea area{static_cast<double>(Signed3(f.data, 10)),
                            static_cast<double>(Signed3(f.data, 13))};
            if (f.data.size() > 27) ReadObjectDescriptor(f.data.substr(27), area);
            canvas_.frames.push_back(FrameOf(
                area, canvas_.unitsPerInch, "object " + EbcdicName(f.data, codePage_), IncludedKind(f.data)));
        }
    }

    // Makes overlays_[index] findable by name; the first overlay (or page segment) of a
    // name wins.
    void Index(std::size_t index) {
        const Overlay& overlay = overlays_[index];
        auto& names = overlay.pageSegment ? segmentsByName_ : byName_;
        if (!names.contains(overlay.name)) names.emplace(overlay.name, Known{index, CopyCost(overlay)});
    }

    bool CanCopy(const Overlay& overlay, std::size_t cost) const {
        return ItemCount(canvas_) + ItemCount(overlay) < kMaxCopiedItems && cost <= copyBudget_;
    }

    std::size_t Offset(std::string_view inFile) const {
        return static_cast<std::size_t>(inFile.data() - base_);
    }

    // The end of an object: an IOCA image that decodes is drawn; anything else, and an
    // image that does not, shows as its frame (damaged image data also marks the document).
    void EndObject() {
        inObject_ = false;
        if (barCode_) {
            EndBarCode();
            return;
        }
        if (ioca_ && !imageContent_.empty()) {
            const IocaResult result = DecodeIoca(imageContent_, imageDescriptor_, decodeBudget_);
            if (result.status == IocaResult::Status::Drawn) {
                const Pixels& pixels = *result.image.pixels;
                const double width = pixels.width / result.image.xResolution * canvas_.unitsPerInch;
                const double height = pixels.height / result.image.yResolution * canvas_.unitsPerInch;
                Picture picture = PlacePicture(object_, width, height, mapping_);
                picture.pixels = result.image.pixels;
                decodeBudget_ -= pixels.ink.size();
                canvas_.pictures.push_back(std::move(picture));
                return;
            }
            if (result.status == IocaResult::Status::Damaged) Damaged(result.damagedAt);
        }
        if (goca_ && !imageContent_.empty() && EndGraphics()) return;
        canvas_.frames.push_back(FrameOf(object_, canvas_.unitsPerInch, objectLabel_, objectKind_));
    }

    // A bar code object's symbols at the object area's origin (and content offset), turned
    // with the area; a frame labelled with the reason when a symbol is not drawn. Bars are
    // cut far outside any page.
    void EndBarCode() {
        BarCodePlace place;
        place.x = object_.x;
        place.y = object_.y;
        place.offsetX = object_.contentX;
        place.offsetY = object_.contentY;
        place.rotation = object_.rotation;
        place.unitsPerInch = canvas_.unitsPerInch;
        place.clipX = place.clipY = -kMaxPageInches * canvas_.unitsPerInch;
        place.clipWidth = place.clipHeight = 3 * kMaxPageInches * canvas_.unitsPerInch;
        place.colour = OcaColour(barCodeDescriptor_.colour);
        BarCodeDrawing drawing = DrawBarCodes(barCodeDescriptor_, barCodeSymbols_, place, barCodeBudget_);
        canvas_.rules.insert(canvas_.rules.end(), drawing.bars.begin(), drawing.bars.end());
        canvas_.pictures.insert(canvas_.pictures.end(), drawing.pictures.begin(), drawing.pictures.end());
        for (auto& run : drawing.text) canvas_.runs.push_back(std::move(run));
        if (!drawing.problem.empty())
            canvas_.frames.push_back(FrameOf(object_, canvas_.unitsPerInch,
                                             objectLabel_ + ": " + drawing.problem, ObjectKind::BarCode));
    }

    // A graphics object drawn; false when it shows as its frame. Drawn in part it shows
    // the frame too, so that it counts as not drawn.
    bool EndGraphics() {
        const double width = object_.sized && object_.width > 0 ? object_.width : canvas_.unitsPerInch;
        const double height = object_.sized && object_.height > 0 ? object_.height : canvas_.unitsPerInch;
        const GocaResult result = ReadGoca(imageContent_, graphicsDescriptor_, width, height,
                                           canvas_.unitsPerInch, graphicsBudget_);
        if (result.status == GocaResult::Status::Damaged) Damaged(result.damagedAt);
        if (!result.graphics) return false;
        const Picture place = PlacePicture(object_, result.naturalWidth, result.naturalHeight, mapping_);
        canvas_.drawings.push_back(PlaceDrawing(result, place.x, place.y, place.width, place.height,
                                                place.clipX, place.clipY, place.clipWidth, place.clipHeight));
        graphicsBudget_ -= result.points;
        if (result.status == GocaResult::Status::Drawn) return true;
        canvas_.frames.push_back(
            FrameOf(object_, canvas_.unitsPerInch, objectLabel_ + ", partly drawn", objectKind_));
        return true;
    }

    // Marks the document damaged at an offset of the object's content: back to the file
    // through the piece of data it lies in.
    void Damaged(std::size_t contentOffset) {
        if (damagedAt_ || contentPieces_.empty()) return;
        std::size_t at = contentPieces_.front().second;
        for (const auto& [start, fileOffset] : contentPieces_) {
            if (start <= contentOffset) at = fileOffset + (contentOffset - start);
        }
        damagedAt_ = at;
    }

    void FinishPage() {
        if (inObject_) EndObject();
        document_.pages.push_back(ToPage(std::move(canvas_)));
        canvas_ = Canvas{};
        inPage_ = false;
        sizedByPgd_ = false;
    }

    std::vector<Overlay>& overlays_;
    FontLibrary ownFonts_;  // when the caller keeps none
    FontLibrary& fonts_;
    MappedFonts mapped_;  // by the page or overlay being read
    // A lookup per include: a file may hold and include many overlays.
    struct Known {
        std::size_t index;  // into overlays_
        std::size_t cost;   // of a copy
    };
    std::unordered_map<std::string, Known> byName_, segmentsByName_;
    std::size_t copyBudget_ = 0;  // what copies may still take
    std::size_t decodeBudget_ = kDecodeBudget;
    std::size_t graphicsBudget_ = kGraphicsBudget;
    const char* base_ = nullptr;  // the data read, for file offsets
    std::optional<std::size_t> damagedAt_;
    Document document_;
    Canvas canvas_;
    TextState text_;
    Overlay overlay_;
    ObjectArea object_;
    std::string objectLabel_;
    ObjectKind objectKind_ = ObjectKind::Object;
    bool ioca_ = false;  // the object is an IOCA image
    bool goca_ = false;  // a graphics object
    GraphicsDescriptor graphicsDescriptor_;
    std::string imageContent_;                                        // its image or graphics data, joined
    std::vector<std::pair<std::size_t, std::size_t>> contentPieces_;  // content offset, file offset
    ImageDescriptor imageDescriptor_;
    int mapping_ = kMapScaleToFit;
    bool barCode_ = false;  // the object is a bar code
    BarCodeDescriptor barCodeDescriptor_;
    std::vector<std::string_view> barCodeSymbols_;  // its Bar Code Symbol Data fields
    std::size_t barCodeBudget_ = kBarCodeBudget;
    EbcdicPage codePage_ = EbcdicPage::Cp500;
    bool inPage_ = false, inOverlay_ = false, inObject_ = false, sizedByPgd_ = false, stop_ = false;
};

}  // namespace

Document ReadAfp(std::string_view data, std::vector<Overlay>& overlays, FontLibrary* fonts) {
    AfpReader reader(overlays, fonts);
    Document document = reader.Read(data);
    document.kind = Document::Kind::Afp;
    return document;
}

std::vector<Overlay> ReadAfpResources(std::string_view data, FontLibrary* fonts) {
    std::vector<Overlay> overlays;
    AfpReader reader(overlays, fonts);
    reader.Read(data);  // pages in a resource file are not shown
    return overlays;
}

}  // namespace knvw

// font_resources.cpp - coded fonts, code pages and font character sets read from the
// structured fields of resource groups, and the fonts made from them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ebcdic.h"
#include "font_resources.h"

namespace knvw {

using detail::CharMetric;
using detail::CharSetResource;
using detail::CodedFontResource;
using detail::CodePageResource;

namespace {

using Id = std::array<unsigned char, 3>;
constexpr Id kBRS{0xD3, 0xA8, 0xCE};
constexpr Id kBCF{0xD3, 0xA8, 0x8A}, kECF{0xD3, 0xA9, 0x8A}, kCFI{0xD3, 0x8C, 0x8A};
constexpr Id kBCP{0xD3, 0xA8, 0x87}, kECP{0xD3, 0xA9, 0x87}, kCPD{0xD3, 0xA6, 0x87};
constexpr Id kCPC{0xD3, 0xA7, 0x87}, kCPI{0xD3, 0x8C, 0x87};
constexpr Id kBFN{0xD3, 0xA8, 0x89}, kEFN{0xD3, 0xA9, 0x89}, kFND{0xD3, 0xA6, 0x89};
constexpr Id kFNC{0xD3, 0xA7, 0x89}, kFNO{0xD3, 0xAE, 0x89}, kFNI{0xD3, 0x8C, 0x89};
constexpr Id kFNM{0xD3, 0xA2, 0x89}, kFNG{0xD3, 0xEE, 0x89};

// Raster pattern technology; the other technologies (outlines) give metrics only.
constexpr int kRasterPatterns = 0x05;
// Unit bases of the Font Control: ten inches, or units relative to the em.
constexpr int kTenInches = 0x00, kRelative = 0x02;
// Code page print flags: the code point is not presented, or does not move the position.
constexpr unsigned kNoPresentation = 0x80, kNoIncrement = 0x40;
// Patterns wider or taller than this are not drawn from their pels (the face stands in).
constexpr int kMaxGlyphSide = 4096;
// Decoded patterns of a library together: a base plus so much for each byte taken.
constexpr std::size_t kGlyphBudgetBase = 64u * 1024u * 1024u;
constexpr std::size_t kGlyphBudgetPerByte = 8;
constexpr double kDefaultPoints = 10;

unsigned U1(std::string_view d, std::size_t at) {
    return at < d.size() ? static_cast<unsigned char>(d[at]) : 0;
}
unsigned U2(std::string_view d, std::size_t at) { return (U1(d, at) << 8) | U1(d, at + 1); }
int S2(std::string_view d, std::size_t at) { return static_cast<std::int16_t>(U2(d, at)); }
std::uint32_t U4(std::string_view d, std::size_t at) {
    return (static_cast<std::uint32_t>(U2(d, at)) << 16) | U2(d, at + 2);
}

// A begin field's name: its own, or the enclosing resource's when it has none (blanks or
// X'FF's).
std::string BeginName(std::string_view d, const std::string& resourceName) {
    if (d.size() < 8) return resourceName;
    const std::string_view raw = d.substr(0, 8);
    const bool none = std::all_of(raw.begin(), raw.end(), [](char c) {
        return static_cast<unsigned char>(c) == 0xFF || static_cast<unsigned char>(c) == 0x40;
    });
    return none ? resourceName : detail::EbcdicName(raw);
}

}  // namespace

std::string detail::EbcdicName(std::string_view d) {
    std::string name;
    for (std::size_t i = 0; i < std::min<std::size_t>(8, d.size()); ++i)
        name.push_back(
            static_cast<char>(EbcdicToLatin1(static_cast<unsigned char>(d[i]), EbcdicPage::Cp500)));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    return name;
}

// ---- collecting the fields ----

bool FontLibrary::Resources::Take(const Id& id, std::string_view data, std::size_t offset,
                                  std::optional<std::size_t>& damagedAt) {
    const auto damage = [&](std::size_t at) {
        if (!damagedAt) damagedAt = at;
    };
    takenBytes += data.size();
    if (id == kBRS) {
        resourceName = detail::EbcdicName(data);
        return false;  // the resource may be an overlay or a page segment too
    }
    if (id == kBCF || id == kBCP || id == kBFN) {
        if (open != Open::None) damage(offset >= 9 ? offset - 9 : 0);  // the one open never ended
        open = id == kBCF ? Open::CodedFont : id == kBCP ? Open::CodePage : Open::CharSet;
        codedFont = CodedFontResource{};
        codePage = CodePageResource{};
        charSet = CharSetResource{};
        const std::string name = BeginName(data, resourceName);
        codedFont.name = codePage.name = charSet.name = name;
        beginOffset = offset;
        return true;
    }
    if (id == kECF || id == kECP || id == kEFN) {
        const Id expected = open == Open::CodedFont ? kECF : open == Open::CodePage ? kECP : kEFN;
        if (open != Open::None && id != expected) damage(offset >= 9 ? offset - 9 : 0);  // the end of another
        if (open == Open::CodedFont && id == kECF && !codedFonts.contains(codedFont.name))
            codedFonts.emplace(codedFont.name, std::move(codedFont));
        if (open == Open::CodePage && id == kECP) {
            if (!codePages.contains(codePage.name)) codePages.emplace(codePage.name, std::move(codePage));
        }
        if (open == Open::CharSet && id == kEFN) {
            if (auto at = CheckCharSet(charSet)) damage(*at);
            if (!charSets.contains(charSet.name)) {
                std::string name = charSet.name;
                charSets.emplace(std::move(name), std::make_shared<CharSetResource>(std::move(charSet)));
            }
        }
        const bool mine = open != Open::None;
        open = Open::None;
        return mine;
    }
    // A field of another object ends a resource that never reached its end: it is cut.
    const unsigned char kind = open == Open::CodedFont ? 0x8A : open == Open::CodePage ? 0x87 : 0x89;
    const bool noOperation = id[1] == 0xEE && id[2] == 0xEE;
    if (open != Open::None && id[2] != kind && !noOperation) {
        damage(offset >= 9 ? offset - 9 : 0);
        open = Open::None;
        return false;
    }
    switch (open) {
        case Open::None: return false;
        case Open::CodedFont:
            if (id == kCFI) {
                // The first group names the character set and the code page of the font.
                if (data.size() < 16) {
                    damage(offset);
                } else {
                    codedFont.charSet = detail::EbcdicName(data.substr(0, 8));
                    codedFont.codePage = detail::EbcdicName(data.substr(8, 8));
                    if (data.size() >= 18) codedFont.size = U2(data, 16) / 1440.0;
                }
            }
            return true;
        case Open::CodePage: ReadCodePageField(id, data, offset, damage); return true;
        case Open::CharSet: ReadCharSetField(id, data, offset, damage); return true;
    }
    return true;
}

template <typename Damage>
void FontLibrary::Resources::ReadCodePageField(const Id& id, std::string_view data, std::size_t offset,
                                               Damage damage) {
    CodePageResource& cp = codePage;
    if (id == kCPD) {
        if (data.size() >= 42) cp.cpgid = static_cast<int>(U2(data, 40));
    } else if (id == kCPC) {
        if (data.size() < 10) {
            damage(offset);
            return;
        }
        cp.defaultChar = detail::EbcdicName(data.substr(0, 8));
        cp.groupLength = U1(data, 9);
    } else if (id == kCPI) {
        // Groups: the character's GCGID, print flags, the code point (one byte; double-byte
        // code pages are not used for drawing).
        if (cp.groupLength != 10) {
            if (cp.groupLength < 10) damage(offset);
            cp.usable = false;
            return;
        }
        if (data.size() % 10 != 0) damage(offset + data.size() - data.size() % 10);
        for (std::size_t at = 0; at + 10 <= data.size(); at += 10) {
            const unsigned code = U1(data, at + 9);
            cp.gcgid[code] = detail::EbcdicName(data.substr(at, 8));
            cp.flags[code] = static_cast<unsigned char>(U1(data, at + 8));
            cp.mapped[code] = true;
        }
        cp.hasIndex = true;
    }
}

template <typename Damage>
void FontLibrary::Resources::ReadCharSetField(const Id& id, std::string_view data, std::size_t offset,
                                              Damage damage) {
    CharSetResource& cs = charSet;
    if (id == kFND) {
        cs.typeface = detail::EbcdicName(data.substr(0, std::min<std::size_t>(8, data.size())));
        for (std::size_t i = 0; i < std::min<std::size_t>(32, data.size()); ++i)
            cs.description.push_back(
                static_cast<char>(EbcdicToLatin1(static_cast<unsigned char>(data[i]), EbcdicPage::Cp500)));
        if (data.size() >= 38) {
            cs.weightClass = static_cast<int>(U1(data, 32));
            cs.nominalPoints = U2(data, 36) / 10.0;
        }
    } else if (id == kFNC) {
        if (data.size() < 22) {
            damage(offset);
            return;
        }
        cs.hasControl = true;
        cs.technology = static_cast<int>(U1(data, 1));
        cs.unitBase = static_cast<int>(U1(data, 4));
        cs.units = U2(data, 6);
        cs.fnoLength = U1(data, 14);
        cs.fniLength = U1(data, 15);
        cs.fnmLength = U1(data, 21);
        if (cs.units == 0 || cs.fnoLength < 26 || cs.fniLength < 28 || cs.fnmLength < 8) {
            damage(offset);
            cs.hasControl = false;
        }
    } else if (id == kFNO) {
        if (!cs.hasControl) return;
        for (std::size_t at = 0; at + cs.fnoLength <= data.size(); at += cs.fnoLength) {
            detail::Orientation o;
            o.rotation = U2(data, at + 2);
            o.spaceIncrement = U2(data, at + 8);
            o.baselineIncrement = U2(data, at + 22);
            cs.orientations.push_back(o);
        }
        if (data.size() % cs.fnoLength != 0) damage(offset + data.size() - data.size() % cs.fnoLength);
    } else if (id == kFNI) {
        // One index for each orientation, in the order of the orientations.
        if (!cs.hasControl) return;
        if (data.size() % cs.fniLength != 0) damage(offset + data.size() - data.size() % cs.fniLength);
        cs.indexes.push_back({std::string(data.substr(0, data.size() - data.size() % cs.fniLength)), offset});
    } else if (id == kFNM) {
        if (!cs.hasControl) return;
        if (data.size() % cs.fnmLength != 0) damage(offset + data.size() - data.size() % cs.fnmLength);
        for (std::size_t at = 0; at + cs.fnmLength <= data.size(); at += cs.fnmLength) {
            cs.map.push_back({static_cast<int>(U2(data, at)) + 1, static_cast<int>(U2(data, at + 2)) + 1,
                              U4(data, at + 4), offset + at});
        }
    } else if (id == kFNG) {
        cs.patterns.append(data);
    }
}

// The character set's metrics of the unturned characters, checked: a character whose
// pattern entry or pattern lies outside what the set holds marks the set damaged (the
// answer: where), and is not drawn from a pattern.
std::optional<std::size_t> FontLibrary::Resources::CheckCharSet(CharSetResource& cs) {
    if (!cs.hasControl)
        return cs.indexes.empty() && cs.map.empty() ? std::nullopt : std::optional(beginOffset);
    std::size_t which = 0;
    for (std::size_t n = 0; n < cs.orientations.size(); ++n) {
        if (cs.orientations[n].rotation == 0) {
            which = n;
            break;
        }
    }
    if (which < cs.orientations.size()) {
        cs.spaceIncrement = cs.orientations[which].spaceIncrement;
        cs.baselineIncrement = cs.orientations[which].baselineIncrement;
    }
    if (cs.indexes.empty()) return beginOffset;
    const auto& [index, indexOffset] = cs.indexes[std::min(which, cs.indexes.size() - 1)];
    std::optional<std::size_t> damaged;
    const auto damage = [&](std::size_t at) {
        if (!damaged) damaged = at;
    };
    for (const auto& entry : cs.map) {
        const std::size_t bytes =
            static_cast<std::size_t>((entry.width + 7) / 8) * static_cast<std::size_t>(entry.height);
        if (entry.patternOffset > cs.patterns.size() || bytes > cs.patterns.size() - entry.patternOffset)
            damage(entry.fileOffset);
    }
    const bool raster = cs.technology == kRasterPatterns && cs.unitBase == kTenInches;
    for (std::size_t at = 0; at + cs.fniLength <= index.size(); at += cs.fniLength) {
        const std::string_view g(index.data() + at, cs.fniLength);
        CharMetric m;
        m.increment = U2(g, 8);
        m.ascender = S2(g, 10);
        m.pattern = static_cast<int>(U2(g, 16));
        m.aSpace = S2(g, 18);
        if (raster && static_cast<std::size_t>(m.pattern) >= cs.map.size()) {
            damage(indexOffset + at + 16);
            m.pattern = -1;
        }
        cs.metrics.emplace(detail::EbcdicName(g.substr(0, 8)), m);
    }
    cs.raster = raster;
    return damaged;
}

// ---- making fonts ----

std::shared_ptr<const RasterGlyph> FontLibrary::Resources::Glyph(CharSetResource& cs, int pattern) {
    if (pattern < 0 || static_cast<std::size_t>(pattern) >= cs.map.size()) return nullptr;
    if (cs.glyphs.empty()) cs.glyphs.resize(cs.map.size());
    auto& glyph = cs.glyphs[static_cast<std::size_t>(pattern)];
    if (glyph) return glyph;
    const detail::PatternEntry& entry = cs.map[static_cast<std::size_t>(pattern)];
    const std::size_t rowBytes = static_cast<std::size_t>((entry.width + 7) / 8);
    const std::size_t bytes = rowBytes * static_cast<std::size_t>(entry.height);
    if (entry.width > kMaxGlyphSide || entry.height > kMaxGlyphSide ||
        entry.patternOffset > cs.patterns.size() || bytes > cs.patterns.size() - entry.patternOffset)
        return nullptr;
    auto made = std::make_shared<RasterGlyph>();
    made->width = entry.width;
    made->height = entry.height;
    made->stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, entry.width);
    const std::size_t size = static_cast<std::size_t>(made->stride) * static_cast<std::size_t>(entry.height);
    const std::size_t budget = kGlyphBudgetBase + kGlyphBudgetPerByte * takenBytes;
    if (made->stride <= 0 || glyphBytes + size > budget) return nullptr;
    glyphBytes += size;
    auto ink = std::make_shared<std::vector<unsigned char>>(size, 0);
    const char* bits = cs.patterns.data() + entry.patternOffset;
    for (int y = 0; y < entry.height; ++y) {
        for (int x = 0; x < entry.width; ++x) {
            const auto byte = static_cast<unsigned char>(
                bits[static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(x / 8)]);
            if (byte & (0x80 >> (x % 8)))
                (*ink)[static_cast<std::size_t>(y) * static_cast<std::size_t>(made->stride) +
                       static_cast<std::size_t>(x)] = 255;
        }
    }
    made->ink = std::move(ink);
    glyph = std::move(made);
    return glyph;
}

FontLibrary::FontLibrary() : resources_(std::make_unique<Resources>()) {}
FontLibrary::~FontLibrary() = default;

bool FontLibrary::Take(const std::array<unsigned char, 3>& id, std::string_view data, std::size_t offset,
                       std::optional<std::size_t>& damagedAt) {
    return resources_->Take(id, data, offset, damagedAt);
}

std::shared_ptr<const Font> FontLibrary::Resolve(const std::string& codedFont, const std::string& charSet,
                                                 const std::string& codePage, double size, bool bold) {
    Resources& r = *resources_;
    std::string setName = charSet, pageName = codePage;
    if (!codedFont.empty()) {
        if (const auto found = r.codedFonts.find(codedFont); found != r.codedFonts.end()) {
            setName = found->second.charSet;
            pageName = found->second.codePage;
            if (size <= 0) size = found->second.size;
        }
    }
    const std::string key =
        codedFont + '/' + setName + '/' + pageName + '/' + std::to_string(size) + (bold ? "/b" : "");
    if (const auto cached = r.fonts.find(key); cached != r.fonts.end()) return cached->second;
    if (r.fonts.size() >= kMaxFonts) return nullptr;
    auto font = std::make_shared<Font>();
    font->name = codedFont.empty() ? setName + " " + pageName : codedFont;
    const auto cs = r.charSets.find(setName);
    const auto cp = r.codePages.find(pageName);
    CharSetResource* set = cs == r.charSets.end() ? nullptr : cs->second.get();
    const CodePageResource* page = cp == r.codePages.end() || !cp->second.usable ? nullptr : &cp->second;
    const std::string className = !setName.empty() ? setName : codedFont;
    font->face = detail::FaceOfName(className, set ? set->description : std::string());
    font->bold = bold || (set && set->weightClass >= 7);
    const double points = set && set->nominalPoints > 0 && (set->raster || size <= 0) ? set->nominalPoints
                          : size > 0                                                  ? size * 72
                                     : detail::PointsOfName(className).value_or(kDefaultPoints);
    font->em = points / 72;
    font->latin1 = CodePageToLatin1(page && page->cpgid > 0 ? page->cpgid : detail::CpgidOfName(pageName));
    font->drawn.fill(true);
    font->baselineIncrement = font->em * 1.2;
    if (set && set->hasControl && page && page->hasIndex && !set->metrics.empty()) {
        // Units of the set's metrics, in inches.
        const double unit = set->unitBase == kRelative ? font->em / set->units : 10.0 / set->units;
        if (set->baselineIncrement > 0) font->baselineIncrement = set->baselineIncrement * unit;
        font->pelsPerInch = set->unitBase == kTenInches ? set->units / 10.0 : 0;
        const auto fallbackMetric = set->metrics.find(page->defaultChar);
        for (int code = 0; code < 256; ++code) {
            const auto c = static_cast<std::size_t>(code);
            auto metric = page->mapped[c] ? set->metrics.find(page->gcgid[c]) : set->metrics.end();
            if (metric == set->metrics.end()) metric = fallbackMetric;
            const unsigned flags = page->mapped[c] ? page->flags[c] : 0;
            font->drawn[c] = !(flags & kNoPresentation);
            if (metric == set->metrics.end()) {
                font->increment[c] = set->spaceIncrement * unit;
                font->drawn[c] = false;
                continue;
            }
            font->increment[c] = (flags & kNoIncrement) ? 0 : metric->second.increment * unit;
            if (set->raster) {
                if (auto pels = r.Glyph(*set, metric->second.pattern)) {
                    auto glyph = std::make_shared<RasterGlyph>(*pels);
                    glyph->left = metric->second.aSpace;
                    glyph->top = metric->second.ascender;
                    font->glyph[c] = std::move(glyph);
                }
            }
        }
    } else {
        // Names only: the stand-in face's own increments at the size.
        const auto& advances = detail::FaceAdvances(font->face, font->bold);
        for (std::size_t c = 0; c < 256; ++c) font->increment[c] = advances[font->latin1[c]] * font->em;
    }
    r.fonts.emplace(key, font);
    return font;
}

}  // namespace knvw

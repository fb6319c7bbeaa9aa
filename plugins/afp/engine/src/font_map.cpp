// font_map.cpp - the fonts a page or overlay maps (Map Coded Font), by local identifier.
#include "ebcdic.h"
#include "font_resources.h"
#include "fonts.h"

namespace knvw {
namespace {

// Fully Qualified Name types of a font's parts, and the local identifier of a coded font.
constexpr unsigned kCodePageName = 0x85, kCharSetName = 0x86, kCodedFontName = 0x8E;
constexpr unsigned kCodedFontId = 0x05;

unsigned U1(std::string_view d, std::size_t at) {
    return at < d.size() ? static_cast<unsigned char>(d[at]) : 0;
}
unsigned U2(std::string_view d, std::size_t at) { return (U1(d, at) << 8) | U1(d, at + 1); }

}  // namespace

void MappedFonts::Map(std::string_view data, std::size_t offset, FontLibrary& library,
                      std::optional<std::size_t>& damagedAt) {
    const auto damage = [&](std::size_t at) {
        if (!damagedAt) damagedAt = at;
    };
    // Repeating groups: a two-byte length counting itself, then triplets (length, id, data).
    std::size_t pos = 0;
    while (pos + 2 <= data.size()) {
        const std::size_t length = U2(data, pos);
        if (length < 2 || length > data.size() - pos) {
            damage(offset + pos);
            return;
        }
        const std::string_view group = data.substr(pos + 2, length - 2);
        std::string codedFont, charSet, codePage;
        int localId = -1;
        double size = 0;
        bool bold = false;
        std::size_t at = 0;
        while (at + 2 <= group.size()) {
            const std::size_t tl = U1(group, at);
            if (tl < 2 || tl > group.size() - at) {
                damage(offset + pos + 2 + at);
                break;
            }
            const std::string_view t = group.substr(at, tl);
            switch (U1(t, 1)) {
                case 0x02:  // Fully Qualified Name: type, format, name
                    if (tl >= 5) {
                        const std::string name = detail::EbcdicName(t.substr(4));
                        if (U1(t, 2) == kCodedFontName) codedFont = name;
                        if (U1(t, 2) == kCharSetName) charSet = name;
                        if (U1(t, 2) == kCodePageName) codePage = name;
                    }
                    break;
                case 0x24:  // Resource Local Identifier
                    if (tl >= 4 && U1(t, 2) == kCodedFontId) localId = static_cast<int>(U1(t, 3));
                    break;
                case 0x1F:  // Font Descriptor Specification: weight class, width class, height (1440ths)
                    if (tl >= 6) {
                        bold = U1(t, 2) >= 7;
                        size = U2(t, 4) / 1440.0;
                    }
                    break;
                default: break;
            }
            at += tl;
        }
        if (localId >= 0 && (!codedFont.empty() || !charSet.empty())) {
            if (auto font = library.Resolve(codedFont, charSet, codePage, size, bold))
                fonts_[localId] = std::move(font);
        }
        pos += length;
    }
    if (pos < data.size()) damage(offset + pos);
}

std::shared_ptr<const Font> MappedFonts::Find(int localId) const {
    const auto found = fonts_.find(localId);
    return found == fonts_.end() ? nullptr : found->second;
}

}  // namespace knvw

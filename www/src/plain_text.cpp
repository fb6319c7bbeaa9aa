// The one escape of the plain-text replies (docs/www-replies.md).
#include "plain_text.h"

namespace qelwww::detail {

PlainFraming Framing(const QelWWWConfig* config) {
    PlainFraming framing;
    if (config == nullptr) return framing;
    if (config->beginChar != 0) framing.begin = config->beginChar;
    if (config->endChar != 0) framing.end = config->endChar;
    if (config->separatorChar != 0) framing.separator = config->separatorChar;
    return framing;
}

std::string PlainEscape(const QelWWWConfig* config, std::string_view text, char alsoEscaped) {
    std::string out;
    out.reserve(text.size());
    AppendPlainEscaped(&out, Framing(config), text, alsoEscaped);
    return out;
}

void AppendPlainEscaped(std::string* out, const PlainFraming& framing, std::string_view text,
                        char alsoEscaped) {
    static const char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const bool escaped = c == '\r' || c == '\n' || c == '%' || c == framing.begin || c == framing.end ||
                             c == framing.separator || (alsoEscaped != 0 && c == alsoEscaped);
        if (!escaped) {
            *out += c;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        const char escape[3] = {'%', kHex[byte >> 4], kHex[byte & 0x0F]};
        out->append(escape, sizeof escape);
    }
}

}  // namespace qelwww::detail

// Text helpers for URLs, parameter values and HTML.
#include "qel_www.h"

#include "arc_platform.h"
#include "format_text.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;  // the decoder has always counted anything else as 0
}

bool IsAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool KeepsAt(const QelWWWSession* session) {
    if (session == nullptr) return false;
    return session->browserKind == QELWWW_BROWSER_IE ||
           (session->browserKind == QELWWW_BROWSER_NETSCAPE && session->browserMajor == 3);
}

bool Kept(unsigned char c, bool strict, bool keepAt) {
    if (IsAsciiAlnum(c) || c == '.') return true;
    if (strict) return false;
    return c == '_' || c == '-' || c == '*' || (c == '@' && keepAt);
}

// Decodes [text, text+length) into out; out may equal text (the result never grows).
size_t DecodeInto(const char* text, size_t length, char* out) {
    size_t w = 0;
    for (size_t r = 0; r < length; ++r) {
        char c = text[r];
        if (c == '+') {
            out[w++] = ' ';
        } else if (c == '%' && length - r > 2) {
            out[w++] = static_cast<char>(HexValue(text[r + 1]) * 16 + HexValue(text[r + 2]));
            r += 2;
        } else {
            out[w++] = c;  // also a '%' too close to the end to carry two digits
        }
    }
    return w;
}

}  // namespace

char* QelWWW_UrlEncode(const QelWWWConfig*, const QelWWWSession* session, const char* text, char* output,
                       bool strict) {
    if (output == nullptr) return nullptr;
    std::string encoded = QelWWW_UrlEncode(session, text ? text : "", strict);
    std::memcpy(output, encoded.c_str(), encoded.size() + 1);
    return output;
}

std::string QelWWW_UrlEncode(const QelWWWSession* session, std::string_view text, bool strict) {
    std::string out;
    qelwww::detail::AppendUrlEncoded(&out, session, text, strict);
    return out;
}

void qelwww::detail::AppendUrlEncoded(std::string* out, const QelWWWSession* session, std::string_view text,
                                      bool strict) {
    static const char kHex[] = "0123456789ABCDEF";
    const bool keepAt = KeepsAt(session);
    // Written in place into room for the longest result, then cut to what was written.
    const size_t start = out->size();
    out->resize(start + text.size() * 3);
    char* at = out->data() + start;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (Kept(c, strict, keepAt)) {
            *at++ = ch;
        } else {
            *at++ = '%';
            *at++ = kHex[c >> 4];
            *at++ = kHex[c & 0x0F];
        }
    }
    out->resize(static_cast<size_t>(at - out->data()));
}

char* QelWWW_PercentDecode(char* text) {
    if (text == nullptr) return nullptr;
    size_t length = std::strlen(text);
    text[DecodeInto(text, length, text)] = '\0';
    return text;
}

void QelWWW_PercentDecode(std::string* text) {
    if (text == nullptr) return;
    text->resize(DecodeInto(text->data(), text->size(), text->data()));
}

void QelWWW_EncodeNul(std::string* text) {
    if (text == nullptr || text->find('\0') == std::string::npos) return;
    std::string encoded;
    encoded.reserve(text->size() + 32);
    for (char c : *text) {
        if (c == '\0') {
            encoded += "%00";
        } else {
            encoded += c;
        }
    }
    *text = std::move(encoded);
}

char* QelWWW_ReplaceChar(char* text, char c, char n) {
    if (text == nullptr) return nullptr;
    for (char* p = text; *p != '\0'; ++p) {
        if (*p == c) *p = n;
    }
    return text;
}

std::optional<std::string> QelWWW_ReplaceCharByText(const char* text, char c, const char* replacement) {
    if (text == nullptr || replacement == nullptr) return std::nullopt;
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (ArcOS_IsDBCSLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0') {
            out.append(p, 2);  // a double-byte character never matches a single-byte one
            ++p;
        } else if (*p == c) {
            out += replacement;
        } else {
            out += *p;
        }
    }
    return out;
}

bool QelWWW_IsNumber(const char* text) {
    if (text == nullptr) return true;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

std::string QelWWW_HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    qelwww::detail::AppendHtmlEscaped(&out, text);
    return out;
}

namespace {

// What escaping adds to each byte: &amp; &lt; &gt; &quot; &#39;, 0 for a byte kept.
constexpr std::array<uint8_t, 256> kHtmlEscapeExtra = [] {
    std::array<uint8_t, 256> extra{};
    extra['&'] = 4;
    extra['<'] = 3;
    extra['>'] = 3;
    extra['"'] = 5;
    extra['\''] = 4;
    return extra;
}();

}  // namespace

uint64_t qelwww::detail::HtmlEscapedLength(std::string_view text) {
    uint64_t length = text.size();
    for (const char c : text) length += kHtmlEscapeExtra[static_cast<unsigned char>(c)];
    return length;
}

namespace {

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighs = 0x8080808080808080u;

// The high bit of each byte of w that is c (exact for "any byte").
uint64_t BytesEqual(uint64_t w, unsigned char c) {
    const uint64_t x = w ^ (kOnes * c);
    return (x - kOnes) & ~x & kHighs;
}

// Bytes from the start of text before the first one to escape.
size_t PlainBytes(std::string_view text) {
    size_t plain = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
#if defined(__SSE2__)
    // Sixteen bytes at a time while none of them is escaped.
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i gt = _mm_set1_epi8('>');
    const __m128i quot = _mm_set1_epi8('"');
    const __m128i apos = _mm_set1_epi8('\'');
    for (; plain + 16 <= text.size(); plain += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + plain));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, amp), _mm_cmpeq_epi8(x, lt)),
                                      _mm_or_si128(_mm_cmpeq_epi8(x, gt), _mm_cmpeq_epi8(x, quot))),
                         _mm_cmpeq_epi8(x, apos));
        if (_mm_movemask_epi8(hit) != 0) break;
    }
#endif
    // Eight bytes at a time while none of them is escaped.
    for (; plain + 8 <= text.size(); plain += 8) {
        uint64_t w = 0;
        std::memcpy(&w, data + plain, 8);
        if ((BytesEqual(w, '&') | BytesEqual(w, '<') | BytesEqual(w, '>') | BytesEqual(w, '"') |
             BytesEqual(w, '\'')) != 0)
            break;
    }
    while (plain < text.size() && kHtmlEscapeExtra[data[plain]] == 0) ++plain;
    return plain;
}

}  // namespace

void qelwww::detail::AppendHtmlEscaped(std::string* out, std::string_view text) {
    // Runs without a character to escape go in whole.
    while (!text.empty()) {
        const size_t plain = PlainBytes(text);
        out->append(text.data(), plain);
        if (plain == text.size()) return;
        switch (text[plain]) {
            case '&': out->append("&amp;"); break;
            case '<': out->append("&lt;"); break;
            case '>': out->append("&gt;"); break;
            case '"': out->append("&quot;"); break;
            default: out->append("&#39;"); break;
        }
        text.remove_prefix(plain + 1);
    }
}

void QelWWW_AppendHtmlEscaped(std::string* out, std::string_view text) {
    qelwww::detail::AppendHtmlEscaped(out, text);
}

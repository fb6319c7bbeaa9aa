// Internal: printf-style formatting into std::string, without a size cap.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

struct QelWWWSession;

namespace qelwww::detail {

std::string FormatV(const char* format, va_list args);
// Formats at the end of *out, in place: one pass unless the text is longer than the room
// made for it (then once more into room of its exact size).
void AppendFormatV(std::string* out, const char* format, va_list args);

// Escapes appended to *out in place, byte for byte as QelWWW_HtmlEscape and JsString.
void AppendHtmlEscaped(std::string* out, std::string_view text);
// The length of text once escaped as AppendHtmlEscaped does.
uint64_t HtmlEscapedLength(std::string_view text);
// Percent-encoding appended to *out in place, byte for byte as QelWWW_UrlEncode.
void AppendUrlEncoded(std::string* out, const QelWWWSession* session, std::string_view text, bool strict);

}  // namespace qelwww::detail

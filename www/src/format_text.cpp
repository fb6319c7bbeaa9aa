#include "format_text.h"

#include <algorithm>
#include <cstdio>

namespace qelwww::detail {

namespace {

// The room made at the end of the buffer before a fragment is formatted: most fragments of
// a page fit in it, and it is little to clear. A buffer without that much spare capacity
// grows by its usual doubling.
constexpr size_t kMinRoom = 256;
constexpr size_t kMaxRoom = 1024;

}  // namespace

std::string FormatV(const char* format, va_list args) {
    std::string out;
    AppendFormatV(&out, format, args);
    return out;
}

void AppendFormatV(std::string* out, const char* format, va_list args) {
    if (format == nullptr) return;
    const size_t start = out->size();
    const size_t room = std::clamp(out->capacity() - start, kMinRoom, kMaxRoom);
    va_list again;
    va_copy(again, args);
    out->resize(start + room);
    // The terminating zero goes to data()[size()], which a std::string always has.
    const int written = std::vsnprintf(out->data() + start, room + 1, format, args);
    if (written <= 0) {
        out->resize(start);
    } else if (static_cast<size_t>(written) <= room) {
        out->resize(start + static_cast<size_t>(written));
    } else {
        out->resize(start + static_cast<size_t>(written));
        std::vsnprintf(out->data() + start, static_cast<size_t>(written) + 1, format, again);
    }
    va_end(again);
}

}  // namespace qelwww::detail

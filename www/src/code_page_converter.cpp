#include "code_page_converter.h"

#include <cstdlib>
#include <cstring>

#include "arc_codepage.h"

namespace qelwww::detail {

CodePageConverter::CodePageConverter(ArcIconvContext* context, uint32_t source, uint32_t target) {
    if (context == nullptr) return;
    if (ArcICONV_Open(context, static_cast<int32_t>(source), static_cast<int32_t>(target), &handle_) != 0)
        handle_ = nullptr;
}

CodePageConverter::~CodePageConverter() { ArcICONV_Close(handle_); }

std::optional<std::string> CodePageConverter::Convert(std::string_view input) const {
    if (handle_ == nullptr) return std::nullopt;
    if (input.empty()) return std::string();
    char* output = nullptr;
    size_t length = 0;
    if (ArcICONV_ConvertAlloc(handle_, input.data(), input.size(), &output, &length) != 0)
        return std::nullopt;
    std::string converted(output != nullptr ? output : "", output != nullptr ? length : 0);
    std::free(output);
    return converted;
}

bool ConversionKeeps(uint32_t source, uint32_t target, std::string_view text) {
    const auto keepsAscii = [](uint32_t ccsid) { return ccsid == 819 || ccsid == 1252 || ccsid == 1208; };
    if (!keepsAscii(source) || !keepsAscii(target)) return false;
    // Eight bytes at a time: a reply is tens of kilobytes.
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        high |= word;
    }
    for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
    return (high & 0x8080808080808080ull) == 0;
}

}  // namespace qelwww::detail

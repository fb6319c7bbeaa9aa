// Internal: one converter of the code-page service, closed with its owner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ArcIconvContext;
struct ArcIconvHandle;

namespace qelwww::detail {

class CodePageConverter {
public:
    CodePageConverter(ArcIconvContext* context, uint32_t source, uint32_t target);
    ~CodePageConverter();
    CodePageConverter(const CodePageConverter&) = delete;
    CodePageConverter& operator=(const CodePageConverter&) = delete;

    bool Usable() const { return handle_ != nullptr; }
    // The converted text; nothing when the converter is unusable or the input is invalid.
    std::optional<std::string> Convert(std::string_view input) const;

private:
    ArcIconvHandle* handle_ = nullptr;
};

// True when converting `text` from `source` to `target` would give the same bytes: it is
// all ASCII and both code pages keep ASCII as it is (819, 1252, 1208). Most replies are,
// and for them no converter (and no table) is needed.
bool ConversionKeeps(uint32_t source, uint32_t target, std::string_view text);

}  // namespace qelwww::detail

// Texts shared by the search form and the hit list: messages, plain-text values, script
// strings, date conversions and field lookups.
#include <array>
#include <cstdio>

#include "arc_datetime.h"
#include "plain_text.h"
#include "qel_client.h"
#include "search_pages.h"

namespace qelwww::detail {

std::string SearchMessage(int index) {
    std::string text;
    int number = 0;
    QelWWW_FormatMessage(index, 0, nullptr, &text, &number);
    return text;
}

std::string PlainValue(const QelWWWConfig* config, const std::string& value) {
    if (value.empty()) return "\"\"";
    return PlainEscape(config, value);
}

std::string JsString(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendJsString(&out, text);
    return out;
}

void AppendJsString(std::string* out, std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    // '<', '>' and '&' as escapes: "</script>" and "<!--" cannot end or hide the script.
    // 0xE2 starts U+2028 and U+2029, which end a line inside a script.
    static constexpr auto kSpecial = [] {
        std::array<bool, 256> special{};
        for (int c = 0; c < 0x20; ++c) special[size_t(c)] = true;
        for (const int c : {0x7F, int('"'), int('\''), int('\\'), int('<'), int('>'), int('&'), 0xE2})
            special[size_t(c)] = true;
        return special;
    }();
    size_t plain = 0;  // start of the run of bytes that go as they are
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!kSpecial[c]) continue;
        if (c == 0xE2) {
            if (i + 2 >= text.size() || static_cast<unsigned char>(text[i + 1]) != 0x80 ||
                (static_cast<unsigned char>(text[i + 2]) != 0xA8 &&
                 static_cast<unsigned char>(text[i + 2]) != 0xA9))
                continue;
            out->append(text.data() + plain, i - plain);
            out->append(static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
            i += 2;
        } else {
            out->append(text.data() + plain, i - plain);
            const char escape[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0x0F]};
            out->append(escape, sizeof escape);
        }
        plain = i + 1;
    }
    out->append(text.data() + plain, text.size() - plain);
}

std::string ConvertDate(const OpenFolder* folder, int field, const std::string& text, bool toServer,
                        const std::string& requestFormat) {
    std::string serverFormat;
    std::string displayFormat;
    char kind = 0;
    char displayKind = 0;
    if (text.empty() || requestFormat.empty() ||
        Folder_GetDateFormats(folder, field, &serverFormat, &kind, &displayFormat, &displayKind) != 0)
        return text;
    const std::string& from = toServer ? requestFormat : serverFormat;
    const std::string& to = toServer ? serverFormat : requestFormat;
    ArcDateTime earliest = 0;
    if (ArcDT_ParseValue(text.c_str(), from.c_str(), kind, &earliest, nullptr) != 0) return text;
    ArcDTValue value;
    value.value = earliest;
    value.format = to.c_str();
    value.type = kind;
    char buffer[ARC_DT_TEXT_MAX];
    if (ArcDT_FormatValue(buffer, &value) == nullptr) return text;
    return buffer;
}

std::string FieldName(const OpenFolder* folder, int field) {
    const CsXdrFolderField* f = Folder_GetField(folder, field);
    return f != nullptr ? std::string(f->name) : std::string();
}

int FindField(const OpenFolder* folder, const std::string& name) {
    for (int i = 0; i < folder->fieldCount; ++i) {
        if (FieldName(folder, i) == name) return i;
    }
    return -1;
}

std::string CriterionDefault(QelWWWSession* session, OpenFolder* folder, int field, int which) {
    const char* text = Folder_GetCriterionText(session->client, folder, field, which);
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace qelwww::detail

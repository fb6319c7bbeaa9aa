// font_faces.cpp - the stand-in faces (fontconfig families by metrics class, their
// increments), what font names tell, and code pages through the code-page library.
#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "arc_codepage.h"
#include "font_resources.h"

namespace knvw {

const char* FaceFamily(FaceClass face) {
    // Liberation's faces share the metrics of the classic sans, serif and fixed-pitch
    // printer families; fontconfig finds a face of the class when they are missing.
    switch (face) {
        case FaceClass::Serif: return "Liberation Serif";
        case FaceClass::Mono: return "Liberation Mono";
        default: return "Liberation Sans";
    }
}

namespace detail {
namespace {

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool Contains(const std::string& text, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const char* word) { return text.find(word) != std::string::npos; });
}

}  // namespace

FaceClass FaceOfName(const std::string& name, const std::string& description) {
    const std::string d = Upper(description);
    if (Contains(d, {"COURIER", "GOTHIC TEXT", "LETTER GOTHIC", "PRESTIGE", "MONO", "OCR"}))
        return FaceClass::Mono;
    if (Contains(d, {"SANS", "HELVETICA", "ARIAL", "UNIVERS"})) return FaceClass::Sans;
    if (Contains(d, {"TIMES", "ROMAN", "SERIF", "CENTURY", "BOOKMAN", "GARAMOND", "PALATINO"}))
        return FaceClass::Serif;
    // The family code follows the two characters of the name's prefix (C0, X0, CZ, ...).
    const std::string family = name.size() > 2 ? Upper(name.substr(2)) : std::string();
    for (const char* code : {"42", "S0CR", "CR", "GT", "D0GT", "LG", "PR", "OR", "S0GT"}) {
        if (family.rfind(code, 0) == 0) return FaceClass::Mono;
    }
    if (!family.empty() && family[0] == 'N') return FaceClass::Serif;
    return FaceClass::Sans;
}

std::optional<double> PointsOfName(const std::string& name) {
    if (name.size() < 4 || FaceOfName(name, {}) != FaceClass::Mono) return std::nullopt;
    const std::string pitch = name.substr(name.size() - 2);
    if (!std::isdigit(static_cast<unsigned char>(pitch[0])) ||
        !std::isdigit(static_cast<unsigned char>(pitch[1])))
        return std::nullopt;
    const int cpi = std::stoi(pitch);
    if (cpi < 5 || cpi > 20) return std::nullopt;
    return 120.0 / cpi;  // a fixed-pitch face's increment is 0.6 of its em
}

int CpgidOfName(const std::string& name) {
    if (name.size() < 4) return 500;
    const std::string digits = name.substr(name.size() - 4);
    if (!std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return 500;
    const int cpgid = std::stoi(digits);
    return cpgid > 0 ? cpgid : 500;
}

const std::array<double, 256>& FaceAdvances(FaceClass face, bool bold) {
    static std::mutex mutex;
    static std::map<std::pair<FaceClass, bool>, std::array<double, 256>> measured;
    const std::lock_guard lock(mutex);
    auto& advances = measured[{face, bold}];
    if (advances[' '] > 0) return advances;
    // Unhinted metrics at a large size, so they hold at every zoom.
    constexpr double kSize = 1000;
    cairo_font_face_t* fontFace = cairo_toy_font_face_create(
        FaceFamily(face), CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_matrix_t size, identity;
    cairo_matrix_init_scale(&size, kSize, kSize);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(fontFace, &size, &identity, options);
    for (int c = 0; c < 256; ++c) {
        char utf8[3] = {};
        if (c < 0x80) {
            utf8[0] = static_cast<char>(c < 0x20 || c == 0x7F ? ' ' : c);
        } else if (c < 0xA0) {
            utf8[0] = ' ';
        } else {
            utf8[0] = static_cast<char>(0xC0 | (c >> 6));
            utf8[1] = static_cast<char>(0x80 | (c & 0x3F));
        }
        cairo_text_extents_t extents;
        cairo_scaled_font_text_extents(scaled, utf8, &extents);
        advances[static_cast<std::size_t>(c)] = extents.x_advance / kSize;
    }
    if (advances[' '] <= 0) advances[' '] = 0.25;  // no face at all: the space still moves
    cairo_scaled_font_destroy(scaled);
    cairo_font_options_destroy(options);
    cairo_font_face_destroy(fontFace);
    return advances;
}

}  // namespace detail

const std::array<unsigned char, 256>& CodePageToLatin1(int cpgid) {
    static std::mutex mutex;
    static std::map<int, std::array<unsigned char, 256>> tables;
    const std::lock_guard lock(mutex);
    if (const auto found = tables.find(cpgid); found != tables.end()) return found->second;
    auto& table = tables[cpgid];
    // The built-in EBCDIC table first (ASCII code pages: the bytes as they are), then
    // what the installation's converter maps.
    const bool ebcdic = ArcICONV_IsEbcdicCcsid(cpgid) != 0 || !ArcICONV_IsAsciiCcsid(cpgid);
    const uint8_t* builtIn = ArcICONV_EbcdicToLatin1Table(cpgid);
    for (int b = 0; b < 256; ++b)
        table[static_cast<std::size_t>(b)] = ebcdic ? builtIn[b] : static_cast<unsigned char>(b);
    // A context for each code page: tables are made once, and nothing of the library
    // stays behind when the engine is unloaded.
    ArcIconvContext* context = nullptr;
    if (ArcICONV_Startup(&context, nullptr) != ARC_ICONV_OK) return table;
    ArcIconvHandle* converter = nullptr;
    if (ArcICONV_Open(context, cpgid, 819, &converter) == ARC_ICONV_OK) {
        for (int b = 0; b < 256; ++b) {
            const char in = static_cast<char>(b);
            char out[4] = {};
            std::size_t length = sizeof out;
            if (ArcICONV_Convert(converter, &in, 1, out, &length) == ARC_ICONV_OK && length == 1)
                table[static_cast<std::size_t>(b)] = static_cast<unsigned char>(out[0]);
        }
        ArcICONV_Close(converter);
    }
    ArcICONV_Shutdown(context);
    return table;
}

}  // namespace knvw

// document.cpp - opening a document file: AFP or line-data text; what a page does not draw.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "document.h"
#include "fonts.h"

namespace knvw {

std::string NotDrawnText(const Page& page) {
    struct Words {
        ObjectKind kind;
        const char* one;
        const char* many;
    };
    static constexpr Words kWords[] = {
        {ObjectKind::Image, "image", "images"},
        {ObjectKind::Graphics, "graphic", "graphics"},
        {ObjectKind::BarCode, "bar code", "bar codes"},
        {ObjectKind::PageSegment, "page segment", "page segments"},
        {ObjectKind::Overlay, "overlay", "overlays"},
        {ObjectKind::Object, "object", "objects"},
    };
    std::string text;
    for (const Words& words : kWords) {
        const auto count = std::count_if(page.frames.begin(), page.frames.end(),
                                         [&words](const Box& frame) { return frame.kind == words.kind; });
        if (count == 0) continue;
        if (!text.empty()) text += ", ";
        text += std::to_string(count) + " " + (count == 1 ? words.one : words.many);
    }
    return text.empty() ? text : text + " not drawn";
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > kMaxFileBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data(static_cast<std::size_t>(size), '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<std::size_t>(in.gcount()));
    return data;
}

std::optional<Document> LoadDocument(const std::string& path, const std::string& resourcePath,
                                     const std::optional<LineDataParms>& parms) {
    const auto data = ReadWholeFile(path);
    if (!data || data->empty()) return std::nullopt;
    if (static_cast<unsigned char>((*data)[0]) == 0x5A) {
        std::vector<Overlay> overlays;
        FontLibrary fonts;
        if (!resourcePath.empty()) {
            if (const auto resources = ReadWholeFile(resourcePath))
                overlays = ReadAfpResources(*resources, &fonts);
        }
        Document document = ReadAfp(*data, overlays, &fonts);
        if (document.pages.empty()) return std::nullopt;
        return document;
    }
    return ReadLineData(*data, parms.value_or(LineDataParms{}));
}

}  // namespace knvw

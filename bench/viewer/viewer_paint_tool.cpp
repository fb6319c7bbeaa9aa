// Open and first paint, timed round by round: an AFP page in the AFP viewer's engine
// (read, laid out and painted at 100 %, 96 dpi) or the first page of a TIFF in the image
// library (open, decode, prepare and paint into a 1240 x 1000 view at full size).
//
// usage: viewer_paint_tool afp|tiff FILE ROUNDS [PNG]
// Prints one line of JSON: {"ms": [each round's wall time]}; PNG keeps the last paint.
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "painter.h"
#include "zypm.h"

namespace {

cairo_surface_t* PaintAfp(const std::string& path) {
    auto document = knvw::LoadDocument(path, "", std::nullopt);
    if (!document || document->pages.empty()) return nullptr;
    const knvw::Page& page = document->pages.front();
    const double scale = 96.0 / page.unitsPerInch;
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(page.width * scale + 0.5),
                                   static_cast<int>(page.height * scale + 0.5));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    // As on the screen: no rule or line thinner than a pixel.
    knvw::PaintPageContent(cr, page, knvw::PaintStyle{0, 10, 1}, nullptr, knvw::Marks{});
    cairo_destroy(cr);
    return surface;
}

cairo_surface_t* PaintTiff(const std::string& path) {
    ZypmEnv environment = nullptr;
    ZypmDoc document = nullptr;
    ZypmView view = nullptr;
    ZypmFile file = nullptr;
    ZypmPage page = nullptr;
    cairo_surface_t* surface = nullptr;
    if (!ZypmInitialize() && !ZypmEnvNew(&environment) && !ZypmDocNew(environment, &document) &&
        !ZypmFileNew(environment, &file) && !ZypmFileSet(file, ZYPM_FILE_PATH, path.c_str()) &&
        !ZypmAddFile(document, file, -1, 0, ZYPM_ADD_ALL_PAGES) && !ZypmViewNew(environment, &view) &&
        !ZypmViewSet(view, ZYPM_VIEW_DOCUMENT, document) && !ZypmViewPageLock(view, 0, &page)) {
        ZypmPageAttrSet(page, ZYPM_ATTR_IMAGE_WIDTH, 2480);
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1240, 1000);
        cairo_t* context = cairo_create(surface);
        ZypmRect rect{0, 0, 1240, 1000};
        if (ZypmRectPaint(page, context, &rect, ZYPM_PAINT_VIEW)) {
            cairo_surface_destroy(surface);
            surface = nullptr;
        }
        cairo_destroy(context);
        ZypmViewPageUnlock(view, page, 0);
    }
    if (!surface) std::fprintf(stderr, "viewer_paint_tool: %s\n", ZypmLastMessage());
    ZypmViewFree(view);
    ZypmDocFree(document);
    ZypmEnvFree(environment);
    ZypmTerminate();
    return surface;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: viewer_paint_tool afp|tiff FILE ROUNDS [PNG]\n");
        return 2;
    }
    const std::string kind = argv[1], path = argv[2];
    const int rounds = std::max(1, std::atoi(argv[3]));
    std::vector<double> times;
    cairo_surface_t* last = nullptr;
    for (int n = 0; n < rounds; ++n) {
        const auto start = std::chrono::steady_clock::now();
        cairo_surface_t* surface = kind == "afp" ? PaintAfp(path) : PaintTiff(path);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!surface) {
            std::fprintf(stderr, "viewer_paint_tool: %s did not paint\n", path.c_str());
            return 1;
        }
        if (last) cairo_surface_destroy(last);
        last = surface;
    }
    if (argc > 4) cairo_surface_write_to_png(last, argv[4]);
    cairo_surface_destroy(last);
    std::printf("{\"ms\": [");
    for (std::size_t n = 0; n < times.size(); ++n) std::printf("%s%.4f", n ? ", " : "", times[n]);
    std::printf("]}\n");
    return 0;
}

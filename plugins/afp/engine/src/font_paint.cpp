// font_paint.cpp - drawing a run in its font: raster patterns as masks of the run's
// colour, the other characters in the stand-in face.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "fonts.h"

namespace knvw {
namespace {

void DrawGlyph(cairo_t* cr, const RasterGlyph& glyph, double x, double scale) {
    if (!glyph.ink || glyph.width <= 0 || glyph.height <= 0) return;
    // cairo only reads a source surface: the pels stay as they are.
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(const_cast<unsigned char*>(glyph.ink->data()), CAIRO_FORMAT_A8,
                                            glyph.width, glyph.height, glyph.stride);
    cairo_save(cr);
    cairo_translate(cr, x + glyph.left * scale, -glyph.top * scale);
    cairo_scale(cr, scale, scale);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    // Pels grow as blocks; shrunk they are averaged so thin strokes do not vanish.
    double dx = 1, dy = 1;
    cairo_user_to_device_distance(cr, &dx, &dy);
    const bool enlarged = std::max(std::abs(dx), std::abs(dy)) >= 0.999;
    cairo_pattern_set_filter(pattern, enlarged ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_mask(cr, pattern);
    cairo_pattern_destroy(pattern);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

}  // namespace

void DrawFontRun(cairo_t* cr, const TextRun& run, double unitsPerInch, double clipX1, double clipX2) {
    const Font& font = *run.font;
    const std::size_t count = std::min(run.codes.size(), run.text.size());
    cairo_save(cr);
    cairo_translate(cr, run.x, run.baseline);
    cairo_rotate(cr, run.orientation * std::numbers::pi / 180);
    cairo_select_font_face(cr, FaceFamily(font.face), CAIRO_FONT_SLANT_NORMAL,
                           font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, font.em * unitsPerInch);
    const double scale = font.pelsPerInch > 0 ? unitsPerInch / font.pelsPerInch : 0;
    // Only the characters inside the clip: a line may be far longer than what is shown
    // (a glyph may reach an em before its start or after its end).
    std::size_t begin = 0, end = count;
    if (run.orientation == 0 && run.offsets.size() > count) {
        const double reach = font.em * unitsPerInch;
        const auto first =
            std::upper_bound(run.offsets.begin(), run.offsets.begin() + static_cast<std::ptrdiff_t>(count),
                             clipX1 - run.x - reach);
        const auto last =
            std::lower_bound(run.offsets.begin(), run.offsets.begin() + static_cast<std::ptrdiff_t>(count),
                             clipX2 - run.x + reach);
        begin = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, first - run.offsets.begin() - 1));
        end = static_cast<std::size_t>(last - run.offsets.begin());
    }
    for (std::size_t n = begin; n < end; ++n) {
        const auto code = static_cast<unsigned char>(run.codes[n]);
        if (!font.drawn[code]) continue;
        const double at = CharOffset(run, n);
        if (const auto& glyph = font.glyph[code]; glyph && scale > 0) {
            DrawGlyph(cr, *glyph, at, scale);
            continue;
        }
        const auto byte = static_cast<unsigned char>(run.text[n]);
        if (byte == ' ' || byte < 0x20 || (byte >= 0x7F && byte < 0xA0)) continue;
        char utf8[3] = {};
        if (byte < 0x80) {
            utf8[0] = static_cast<char>(byte);
        } else {
            utf8[0] = static_cast<char>(0xC0 | (byte >> 6));
            utf8[1] = static_cast<char>(0x80 | (byte & 0x3F));
        }
        cairo_move_to(cr, at, 0);
        cairo_show_text(cr, utf8);
    }
    cairo_restore(cr);
}

}  // namespace knvw

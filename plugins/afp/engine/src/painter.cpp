// painter.cpp - page drawing with cairo.
#include "painter.h"

#include "fonts.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "goca.h"

namespace knvw {

void ShowCells(cairo_t* cr, std::string_view text, std::size_t begin, std::size_t end, double cellWidth) {
    char utf8[3] = {};
    for (std::size_t n = begin; n < end && n < text.size(); ++n) {
        const auto byte = static_cast<unsigned char>(text[n]);
        if (byte == ' ' || byte < 0x20 || (byte >= 0x7F && byte < 0xA0)) continue;
        if (byte < 0x80) {
            utf8[0] = static_cast<char>(byte);
            utf8[1] = 0;
        } else {
            utf8[0] = static_cast<char>(0xC0 | (byte >> 6));
            utf8[1] = static_cast<char>(0x80 | (byte & 0x3F));
            utf8[2] = 0;
        }
        cairo_text_extents_t extents;
        cairo_text_extents(cr, utf8, &extents);
        cairo_move_to(cr, cellWidth * static_cast<double>(n) + (cellWidth - extents.x_advance) / 2, 0);
        cairo_show_text(cr, utf8);
    }
}

namespace {

struct Rgb {
    double r, g, b;
};

Rgb PaperColour(const PaintStyle& style) {
    if (style.imageMode != 3) return {1, 1, 1};
    switch (style.shadeColour) {
        case 11: return {0.86, 0.91, 1.0};  // blue
        case 12: return {1.0, 0.88, 0.88};  // red
        case 13: return {1.0, 0.88, 1.0};   // magenta
        case 14: return {0.88, 1.0, 0.88};  // green
        case 15: return {0.88, 1.0, 1.0};   // cyan
        case 16: return {1.0, 1.0, 0.82};   // yellow
        default: return {1, 1, 1};
    }
}

Rgb InkColour(const PaintStyle& style) {
    if (style.imageMode == 1) return {0.55, 0.55, 0.55};
    return {0, 0, 0};
}

void FillCells(cairo_t* cr, const PageText& text, int from, int to, Rgb colour) {
    const auto& cells = text.Cells();
    from = std::max(from, 0);
    to = std::min<int>(to, static_cast<int>(cells.size()));
    if (from >= to) return;
    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
    for (int i = from; i < to; ++i) {
        const Cell& c = cells[static_cast<std::size_t>(i)];
        if (c.width > 0) cairo_rectangle(cr, c.x, c.y, c.width, c.height);
    }
    cairo_fill(cr);
}

Rgb ItemColour(const PaintStyle& style, std::uint32_t colour) {
    if (style.imageMode == 1) return InkColour(style);
    return {((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0};
}

// A run's cells lie along its inline direction from (x, baseline), turned by its orientation.
void DrawRun(cairo_t* cr, const TextRun& run, double clipX1, double clipX2) {
    if (run.cellWidth <= 0 || run.cellHeight <= 0) return;
    const double size = std::min(run.cellWidth / 0.6, run.cellHeight * 0.85);
    cairo_save(cr);
    cairo_translate(cr, run.x, run.baseline);
    cairo_rotate(cr, run.orientation * std::numbers::pi / 180);
    cairo_set_font_size(cr, size);
    // Only the cells inside the clip: a line may be far longer than what is shown.
    std::size_t begin = 0, end = run.text.size();
    if (run.orientation == 0) {
        const double first = std::floor((clipX1 - run.x) / run.cellWidth) - 1;
        const double last = std::ceil((clipX2 - run.x) / run.cellWidth) + 1;
        begin = static_cast<std::size_t>(std::clamp(first, 0.0, static_cast<double>(run.text.size())));
        end = static_cast<std::size_t>(std::clamp(last, 0.0, static_cast<double>(run.text.size())));
    }
    ShowCells(cr, run.text, begin, end, run.cellWidth);
    cairo_restore(cr);
}

// A rule's rectangle, widened on the device to at least minimum units across and down.
void FillRule(cairo_t* cr, const Box& rule, double minimum) {
    double x1 = rule.x, y1 = rule.y, x2 = rule.x + rule.width, y2 = rule.y + rule.height;
    cairo_user_to_device(cr, &x1, &y1);
    cairo_user_to_device(cr, &x2, &y2);
    const auto widen = [minimum](double& lo, double& hi) {
        if (lo > hi) std::swap(lo, hi);
        if (hi - lo < minimum) {
            const double middle = (lo + hi) / 2;
            lo = middle - minimum / 2;
            hi = middle + minimum / 2;
        }
    };
    widen(x1, x2);
    widen(y1, y2);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, x1, y1, x2 - x1, y2 - y1);
    cairo_fill(cr);
    cairo_restore(cr);
}

// Whether a run's cells may reach into the clip rectangle.
bool RunInClip(const TextRun& run, double x1, double y1, double x2, double y2) {
    const double length = CharOffset(run, run.text.size());
    const double h = run.cellHeight;
    double left = run.x, right = run.x + length, top = run.baseline - h, bottom = run.baseline + h;
    switch (run.orientation) {
        case 90:
            left = run.x - h, right = run.x + h, top = run.baseline, bottom = run.baseline + length;
            break;
        case 180:
            left = run.x - length, right = run.x, top = run.baseline - h, bottom = run.baseline + h;
            break;
        case 270:
            left = run.x - h, right = run.x + h, top = run.baseline - length, bottom = run.baseline;
            break;
        default: break;
    }
    return right >= x1 && left <= x2 && bottom >= y1 && top <= y2;
}

// The image's pixels as the ink's alpha, stretched over its rectangle and cut to its clip.
void DrawPicture(cairo_t* cr, const Picture& picture, Rgb ink) {
    if (!picture.pixels || picture.width <= 0 || picture.height <= 0) return;
    const Pixels& pixels = *picture.pixels;
    if (pixels.width <= 0 || pixels.height <= 0) return;
    // cairo only reads a source surface: the pixels stay as they are.
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(const_cast<unsigned char*>(pixels.ink.data()), CAIRO_FORMAT_A8,
                                            pixels.width, pixels.height, pixels.stride);
    cairo_save(cr);
    cairo_rectangle(cr, picture.clipX, picture.clipY, picture.clipWidth, picture.clipHeight);
    cairo_clip(cr);
    cairo_translate(cr, picture.x, picture.y);
    cairo_scale(cr, picture.width / pixels.width, picture.height / pixels.height);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    // Pixels grow as blocks; shrunk they are averaged so thin lines do not vanish.
    double dx = 1, dy = 1;
    cairo_user_to_device_distance(cr, &dx, &dy);
    const bool enlarged = std::min(std::abs(dx), std::abs(dy)) >= 0.999;
    cairo_pattern_set_filter(pattern, enlarged ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_set_source_rgb(cr, ink.r, ink.g, ink.b);
    cairo_mask(cr, pattern);
    cairo_pattern_destroy(pattern);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

}  // namespace

void PaintPageContent(cairo_t* cr, const Page& page, const PaintStyle& style, const PageText* text,
                      const Marks& marks) {
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, page.width, page.height);
    cairo_clip(cr);
    const Rgb paper = PaperColour(style);
    cairo_set_source_rgb(cr, paper.r, paper.g, paper.b);
    cairo_paint(cr);
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);

    if (text) {
        FillCells(cr, *text, marks.selStart, marks.selEnd, {0.70, 0.82, 1.0});
        FillCells(cr, *text, marks.hitStart, marks.hitEnd, {1.0, 0.92, 0.25});
    }
    for (const Picture& picture : page.pictures) {
        // Draft view leaves out images like the frames; bar code symbols stay.
        if (style.imageMode == 2 && !picture.symbol) continue;
        DrawPicture(cr, picture, ItemColour(style, picture.colour));
    }
    if (style.imageMode != 2) {  // draft view leaves out graphics like images
        const GraphicsPaint graphics{style.imageMode == 1, style.minRule, page.unitsPerInch};
        for (const Drawing& drawing : page.drawings) DrawGraphics(cr, drawing, graphics);
    }
    for (const Box& rule : page.rules) {
        const Rgb colour = ItemColour(style, rule.colour);
        cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
        FillRule(cr, rule, style.minRule);
    }

    if (style.imageMode != 2) {  // draft view leaves out the frames of objects
        const double line = page.unitsPerInch / 96;
        cairo_set_line_width(cr, line);
        const double dash = line * 4;
        cairo_set_dash(cr, &dash, 1, 0);
        cairo_select_font_face(cr, "sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, page.unitsPerInch / 9);
        for (const Box& frame : page.frames) {
            cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
            cairo_rectangle(cr, frame.x, frame.y, frame.width, frame.height);
            cairo_stroke(cr);
            cairo_move_to(cr, frame.x + line * 4, frame.y + page.unitsPerInch / 8);
            // Labels are Latin-1; invalid UTF-8 would leave the context unusable for what follows.
            cairo_show_text(cr, Latin1ToUtf8(frame.label).c_str());
        }
        cairo_set_dash(cr, nullptr, 0, 0);
    }

    cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    for (const TextRun& run : page.runs) {
        if (!RunInClip(run, x1, y1, x2, y2)) continue;
        const Rgb colour = ItemColour(style, run.colour);
        cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
        if (run.font) {
            DrawFontRun(cr, run, page.unitsPerInch, x1, x2);
        } else {
            DrawRun(cr, run, x1, x2);
        }
    }
    cairo_restore(cr);
}

void PaintView(cairo_t* cr, Session& session) {
    const View& view = session.GetView();
    cairo_save(cr);
    // The context may already be moved (a child window's place in its top-level surface).
    cairo_matrix_t windowMatrix;
    cairo_get_matrix(cr, &windowMatrix);
    cairo_set_source_rgb(cr, 0.82, 0.82, 0.82);  // the desk around the page
    cairo_rectangle(cr, 0, 0, view.WindowWidth(), view.WindowHeight());
    cairo_fill(cr);

    const Affine m = view.PageToWindow();
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, m.a, m.b, m.c, m.d, m.e, m.f);
    cairo_transform(cr, &matrix);
    // The page's area follows the page size shown (autosize off may change it).
    const Page& page = session.CurrentPage();
    const double scaleU = page.unitsPerInch / 1440;
    Page shown;
    const Page* drawn = &page;
    const double width = session.PageWidthTwips() * scaleU, height = session.PageHeightTwips() * scaleU;
    if (std::abs(width - page.width) > 0.5 || std::abs(height - page.height) > 0.5) {
        shown = page;
        shown.width = width;
        shown.height = height;
        drawn = &shown;
    }
    Marks marks;
    if (const auto& hit = session.CurrentHit(); hit && hit->page == session.CurrentIndex()) {
        marks.hitStart = hit->start;
        marks.hitEnd = hit->start + hit->length;
    }
    std::tie(marks.selStart, marks.selEnd) = session.SelectedRange();
    PaintStyle style{session.imageMode, session.shadeColour, 1};
    const bool marked = marks.hitEnd > marks.hitStart || marks.selEnd > marks.selStart;
    PaintPageContent(cr, *drawn, style, marked ? &session.CurrentText() : nullptr, marks);
    // A thin edge so a white page stands out from the desk.
    cairo_set_matrix(cr, &windowMatrix);
    cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, view.XPos() - 0.5, view.YPos() - 0.5, view.PagePixelWidth() + 1,
                    view.PagePixelHeight() + 1);
    cairo_stroke(cr);
    cairo_restore(cr);
}

cairo_matrix_t FitPage(double pageWidth, double pageHeight, double areaWidth, double areaHeight,
                       bool rotateToFit, bool shrinkToFit, double scalePercent, double unitsPerInch,
                       double deviceDpi) {
    // Natural size on the device, then the rotation that fits better, then the fit.
    const double natural = deviceDpi / unitsPerInch * (scalePercent > 0 ? scalePercent / 100 : 1);
    const bool pageLandscape = pageWidth > pageHeight, areaLandscape = areaWidth > areaHeight;
    const bool turn = rotateToFit && pageLandscape != areaLandscape;
    const double w = turn ? pageHeight : pageWidth, h = turn ? pageWidth : pageHeight;
    double scale = natural;
    const double fit = std::min(areaWidth / w, areaHeight / h);
    if (shrinkToFit && fit < scale) scale = fit;
    const double ox = (areaWidth - w * scale) / 2, oy = (areaHeight - h * scale) / 2;
    cairo_matrix_t m;
    if (turn) {
        // A quarter turn clockwise: (u, v) -> (h*scale - v*scale, u*scale).
        cairo_matrix_init(&m, 0, scale, -scale, 0, ox + w * scale, oy);
    } else {
        cairo_matrix_init(&m, scale, 0, 0, scale, ox, oy);
    }
    return m;
}

}  // namespace knvw

// goca_paint.cpp - drawings of graphics objects painted with cairo: paths in the object's
// coordinates, line widths, dashes and fill patterns in page units.
#include <algorithm>
#include <cmath>

#include "goca.h"
#include "painter.h"

namespace knvw {
namespace {

// Device units: the longest dashed line, the largest glyph drawn.
constexpr double kMaxDashedLength = 200000;
constexpr double kMaxGlyphSize = 20000;

struct Rgb {
    double r, g, b;
};

Rgb ColourOf(std::uint32_t colour, const GraphicsPaint& paint) {
    if (paint.greyInk) return {0.55, 0.55, 0.55};
    return {((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0};
}

void AddPath(cairo_t* cr, const Figure& f) {
    std::size_t at = 0;
    for (PathOp op : f.ops) {
        switch (op) {
            case PathOp::Move:
                if (at >= f.points.size()) return;
                cairo_move_to(cr, f.points[at].x, f.points[at].y);
                at += 1;
                break;
            case PathOp::Line:
                if (at >= f.points.size()) return;
                cairo_line_to(cr, f.points[at].x, f.points[at].y);
                at += 1;
                break;
            case PathOp::Curve:
                if (at + 3 > f.points.size()) return;
                cairo_curve_to(cr, f.points[at].x, f.points[at].y, f.points[at + 1].x, f.points[at + 1].y,
                               f.points[at + 2].x, f.points[at + 2].y);
                at += 3;
                break;
            case PathOp::Close: cairo_close_path(cr); break;
        }
    }
}

// Dashes of the line types in hundredths of an inch: on, off, ...
void SetDashes(cairo_t* cr, int lineType, double hundredth) {
    static const std::vector<double> kTypes[] = {
        {},                   // 0 default: solid
        {1, 3},               // 1 dotted
        {6, 4},               // 2 short dashed
        {12, 4, 1, 4},        // 3 dash dot
        {1, 3, 1, 8},         // 4 double dotted
        {18, 6},              // 5 long dashed
        {12, 4, 1, 4, 1, 4},  // 6 dash double dot
    };
    if (lineType <= 0 || lineType > 6) {
        cairo_set_dash(cr, nullptr, 0, 0);
        return;
    }
    std::vector<double> dashes = kTypes[lineType];
    for (double& d : dashes) d *= hundredth;
    cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0);
}

// A repeating 8 x 8 cell of the pattern in the colour, a dot a 96th of an inch, lying on
// the page from its top-left corner (cr's matrix must map page units when it is set).
void SetPattern(cairo_t* cr, int pattern, Rgb colour, double unitsPerInch) {
    cairo_surface_t* cell = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_surface_flush(cell);
    unsigned char* data = cairo_image_surface_get_data(cell);
    const int stride = cairo_image_surface_get_stride(cell);
    const auto channel = [](double v) { return static_cast<std::uint32_t>(std::lround(v * 255)); };
    const std::uint32_t ink =
        0xFF000000u | (channel(colour.r) << 16) | (channel(colour.g) << 8) | channel(colour.b);
    for (int y = 0; y < 8; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < 8; ++x) row[x] = PatternInk(pattern, x, y) ? ink : 0;
    }
    cairo_surface_mark_dirty(cell);
    cairo_pattern_t* source = cairo_pattern_create_for_surface(cell);
    cairo_pattern_set_extend(source, CAIRO_EXTEND_REPEAT);
    // Dots grow as blocks; shrunk they are averaged (sampled, a pattern would turn solid or empty).
    double dx = unitsPerInch / 96, dy = 0;
    cairo_user_to_device_distance(cr, &dx, &dy);
    cairo_pattern_set_filter(source, std::hypot(dx, dy) >= 0.999 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, 96 / unitsPerInch, 96 / unitsPerInch);
    cairo_pattern_set_matrix(source, &m);
    cairo_set_source(cr, source);
    cairo_pattern_destroy(source);
    cairo_surface_destroy(cell);
}

cairo_line_cap_t CapOf(int lineEnd) {
    switch (lineEnd) {
        case 2: return CAIRO_LINE_CAP_SQUARE;
        case 3: return CAIRO_LINE_CAP_ROUND;
        default: return CAIRO_LINE_CAP_BUTT;
    }
}

cairo_line_join_t JoinOf(int lineJoin) {
    switch (lineJoin) {
        case 1: return CAIRO_LINE_JOIN_BEVEL;
        case 2: return CAIRO_LINE_JOIN_ROUND;
        default: return CAIRO_LINE_JOIN_MITER;
    }
}

void Stroke(cairo_t* cr, const Figure& f, const cairo_matrix_t& page, const cairo_matrix_t& object,
            const GraphicsPaint& paint) {
    if (f.lineType == 8) return;  // invisible
    cairo_set_matrix(cr, &object);
    AddPath(cr, f);
    cairo_set_matrix(cr, &page);
    const double hundredth = paint.unitsPerInch / 100;
    double width = f.lineWidth * hundredth;
    // At least minLine device units across.
    double dx = width, dy = 0;
    cairo_user_to_device_distance(cr, &dx, &dy);
    const double across = std::hypot(dx, dy);
    if (across > 0 && across < paint.minLine) width *= paint.minLine / across;
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CapOf(f.lineEnd));
    cairo_set_line_join(cr, JoinOf(f.lineJoin));
    // A line of millions of dashes on the device (a hostile window scaled up) is drawn
    // solid: the stroke's time stays bounded.
    double x1, y1, x2, y2;
    cairo_stroke_extents(cr, &x1, &y1, &x2, &y2);
    cairo_user_to_device(cr, &x1, &y1);
    cairo_user_to_device(cr, &x2, &y2);
    SetDashes(cr, std::hypot(x2 - x1, y2 - y1) < kMaxDashedLength ? f.lineType : 0, hundredth);
    const Rgb c = ColourOf(f.colour, paint);
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
}

void Fill(cairo_t* cr, const Figure& f, const cairo_matrix_t& page, const cairo_matrix_t& object,
          const GraphicsPaint& paint) {
    cairo_set_matrix(cr, &page);
    const Rgb c = ColourOf(f.colour, paint);
    if (f.pattern >= 1 && f.pattern <= 14) {
        SetPattern(cr, f.pattern, c, paint.unitsPerInch);
    } else {
        cairo_set_source_rgb(cr, c.r, c.g, c.b);
    }
    cairo_set_matrix(cr, &object);
    AddPath(cr, f);
    cairo_set_fill_rule(cr, f.winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

// A string: each character centred in its cell along the baseline direction, upright to
// it, in the monospace face the text uses.
void Text(cairo_t* cr, const Figure& f, const cairo_matrix_t& page, const cairo_matrix_t& placement,
          const GraphicsPaint& paint) {
    if (f.points.empty() || f.cell.x <= 0 || f.cell.y <= 0) return;
    const double length = std::hypot(f.angle.x, f.angle.y);
    if (length <= 0) return;
    // The origin, the baseline direction and the up direction on the page.
    double ox = f.points[0].x, oy = f.points[0].y;
    double ux = f.angle.x / length, uy = f.angle.y / length, vx = -uy, vy = ux;
    cairo_matrix_transform_point(&placement, &ox, &oy);
    cairo_matrix_transform_distance(&placement, &ux, &uy);
    cairo_matrix_transform_distance(&placement, &vx, &vy);
    const double ul = std::hypot(ux, uy), vl = std::hypot(vx, vy);
    const double cellWidth = f.cell.x * ul, cellHeight = f.cell.y * vl;
    if (cellWidth <= 0 || cellHeight <= 0) return;
    cairo_set_matrix(cr, &page);
    cairo_matrix_t glyphs;
    // x along the baseline, y down from it (against the up direction).
    cairo_matrix_init(&glyphs, ux / ul, uy / ul, -vx / vl, -vy / vl, ox, oy);
    cairo_transform(cr, &glyphs);
    cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    const double size = std::min(cellWidth / 0.6, cellHeight * 0.85);
    double dx = size, dy = 0;
    cairo_user_to_device_distance(cr, &dx, &dy);
    if (std::hypot(dx, dy) > kMaxGlyphSize) return;  // far larger than any window or sheet
    cairo_set_font_size(cr, size);
    const Rgb c = ColourOf(f.colour, paint);
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    ShowCells(cr, f.text, 0, f.text.size(), cellWidth);
}

}  // namespace

void DrawGraphics(cairo_t* cr, const Drawing& drawing, const GraphicsPaint& paint) {
    if (!drawing.graphics || drawing.clipWidth <= 0 || drawing.clipHeight <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, drawing.clipX, drawing.clipY, drawing.clipWidth, drawing.clipHeight);
    cairo_clip(cr);
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    cairo_matrix_t page, object, placement;
    cairo_get_matrix(cr, &page);
    cairo_matrix_init(&placement, drawing.a, drawing.b, drawing.c, drawing.d, drawing.e, drawing.f);
    cairo_matrix_multiply(&object, &placement, &page);
    cairo_matrix_t inverse = object;
    if (x2 > x1 && y2 > y1 && cairo_matrix_invert(&inverse) == CAIRO_STATUS_SUCCESS) {
        for (const Figure& f : drawing.graphics->figures) {
            cairo_new_path(cr);
            switch (f.kind) {
                case Figure::Kind::Stroke: Stroke(cr, f, page, object, paint); break;
                case Figure::Kind::Fill: Fill(cr, f, page, object, paint); break;
                case Figure::Kind::Text:
                    cairo_save(cr);
                    Text(cr, f, page, placement, paint);
                    cairo_restore(cr);
                    break;
            }
        }
    }
    cairo_new_path(cr);
    cairo_restore(cr);
}

}  // namespace knvw

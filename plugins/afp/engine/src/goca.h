// goca.h - GOCA graphics: the drawing orders of a graphics object (lines, boxes, arcs,
// fillets, areas with patterns, character strings) read into figures, placed on the page
// by the object area's mapping, and drawn with cairo.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document.h"

namespace knvw {

// What the Graphics Data Descriptor says: the graphics presentation space window and its
// resolution (units an inch). Without a window the object area is the window, in page units.
struct GraphicsDescriptor {
    bool windowGiven = false;
    bool readable = true;  // false: a coordinate format or unit base not read here
    int xLeft = 0, xRight = 0, yBottom = 0, yTop = 0;
    double xUnitsPerInch = 0, yUnitsPerInch = 0;
};
GraphicsDescriptor ReadGraphicsDataDescriptor(std::string_view d);

struct Point {
    double x = 0, y = 0;
};

// The steps of a figure's path; a Move and a Line take one point, a Curve three (two
// control points and the end), a Close none.
enum class PathOp : std::uint8_t { Move, Line, Curve, Close };

// One thing drawn: a stroked path, a filled path or a character string, in the
// coordinates of the presentation space (y up).
struct Figure {
    enum class Kind : std::uint8_t { Stroke, Fill, Text };
    Kind kind = Kind::Stroke;
    std::uint32_t colour = kBlack;
    std::vector<PathOp> ops;
    std::vector<Point> points;
    double lineWidth = 1;       // in normal line widths (a hundredth of an inch)
    std::uint8_t lineType = 0;  // 0 and 7 solid, 1..6 dotted and dashed kinds
    std::uint8_t lineEnd = 0,
                 lineJoin = 0;    // 0 default, ends 1 flat 2 square 3 round; joins 1 bevel 2 round 3 miter
    std::uint8_t pattern = 0x10;  // of a fill: 1..8 densities, 9..14 lines, else solid
    bool winding = false;         // of a fill: non-zero winding rule, else alternate
    std::string text;             // of a string: Latin-1, from points[0] on its baseline
    Point cell, angle{1, 0};      // of a string: the character cell, the baseline direction
};

struct Graphics {
    std::vector<Figure> figures;
};

struct GocaResult {
    // Partial: drawn, but some orders were not (the object still counts as not drawn).
    enum class Status { Drawn, Partial, Unsupported, TooLarge, Damaged };
    Status status = Status::Unsupported;
    std::shared_ptr<const Graphics> graphics;                       // Drawn and Partial
    double xLeft = 0, yTop = 0, windowWidth = 0, windowHeight = 0;  // the window, presentation units
    double naturalWidth = 0, naturalHeight = 0;                     // the window's size in page units
    std::size_t points = 0;                                         // path points it holds
    std::size_t damagedAt = 0;  // offset into the content where it stopped making sense
};

// Reads the content (the Graphics Data fields' data, joined). areaWidth, areaHeight: the
// object area (page units), the window when the descriptor gives none. pointBudget: path
// points still allowed; more make the object TooLarge.
GocaResult ReadGoca(std::string_view content, const GraphicsDescriptor& descriptor, double areaWidth,
                    double areaHeight, double unitsPerInch, std::size_t pointBudget);

// The drawing of a result whose window lands on the rectangle x, y, width, height (page
// units, as the mapping option places it), cut to that rectangle and to the clip.
Drawing PlaceDrawing(const GocaResult& result, double x, double y, double width, double height, double clipX,
                     double clipY, double clipWidth, double clipHeight);

// How drawings are painted: grey ink (the light view) and the thinnest line in device
// units (the screen: a pixel, so that none vanishes when zoomed out).
struct GraphicsPaint {
    bool greyInk = false;
    double minLine = 0;
    double unitsPerInch = 1440;
};

// Paints a drawing; cr's matrix maps page units to the device.
void DrawGraphics(cairo_t* cr, const Drawing& drawing, const GraphicsPaint& paint);

// The ink of a pattern symbol (1..14) at the 8 x 8 cell's column x, row y (rows down the
// page); solid for the others.
bool PatternInk(int pattern, int x, int y);

}  // namespace knvw

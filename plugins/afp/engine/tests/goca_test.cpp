// GOCA graphics in AFP pages: the window and the mapping option, the drawing orders and
// their attributes, what is not drawn, damaged and hostile graphics data, graphics in page
// segments and overlays, and painting.
#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <cmath>

#include "afp_fixture.h"
#include "document.h"
#include "goca.h"
#include "painter.h"

using namespace knvw;
using namespace knvw_test;

namespace {

std::string Be(int value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((static_cast<unsigned>(value) >> (8 * i)) & 0xFF));
    return out;
}
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}
std::string Xy(int x, int y) { return Be(x, 2) + Be(y, 2); }
// A long-format order: code, length, parameters.
std::string Order(int code, const std::string& params) {
    return Bytes({code, static_cast<int>(params.size())}) + params;
}
// One segment of orders: X'70', 12, name, flags, the orders' length, predecessor.
std::string Segment(const std::string& orders, int flag2 = 0) {
    return Bytes({0x70, 0x0C}) + "SEG1" + Bytes({0, flag2}) + Be(static_cast<int>(orders.size()), 2) +
           std::string(4, '\0') + orders;
}
// The window specification: 16-bit coordinates, unit base ten inches (or centimetres),
// resolution per ten units, window left, right, bottom, top.
std::string Descriptor(int perTen, int xl, int xr, int yb, int yt, int base = 0, int format = 0) {
    return Bytes({0xF7, 7, 0xB0, 0, 0, 2, 0, 1, 0}) + Bytes({0xF6, 18, 0x0A, 0, format, base}) +
           Be(perTen, 2) + Be(perTen, 2) + Be(perTen, 2) + Be(xl, 2) + Be(xr, 2) + Be(yb, 2) + Be(yt, 2);
}
const std::string kInchWindow = Descriptor(14400, 0, 1440, 0, 1440);  // an inch square at 1440 an inch

struct Area {
    int x, y, width, height;
    int contentX = 0, contentY = 0;
    int mapping = -1;  // -1: no Map Graphics Object
};

// BGR, the environment (OBD, OBP, MGO, GDD), GAD fields of up to 'chunk' bytes, EGR.
std::string GraphicsObject(const Area& a, const std::string& gdd, const std::string& content,
                           std::size_t chunk = 4000) {
    std::string oeg = Field(0xD3, 0xA6, 0x6B, Bytes({9, 0x4C, 2}) + Be(a.width, 3) + Be(a.height, 3));
    oeg += Field(0xD3, 0xAC, 0x6B,
                 Bytes({1, 23}) + Be(a.x, 3) + Be(a.y, 3) + Bytes({0, 0, 0x2D, 0, 0}) + Be(a.contentX, 3) +
                     Be(a.contentY, 3) + Bytes({0, 0, 0x2D, 0, 1}));
    if (a.mapping >= 0) oeg += Field(0xD3, 0xAB, 0xBB, Bytes({0, 5, 3, 4, a.mapping}));
    if (!gdd.empty()) oeg += Field(0xD3, 0xA6, 0xBB, gdd);
    std::string gad;
    for (std::size_t at = 0; at < content.size(); at += chunk)
        gad += Field(0xD3, 0xEE, 0xBB, content.substr(at, chunk));
    return Field(0xD3, 0xA8, 0xBB, Name8("GRA")) + Field(0xD3, 0xA8, 0xC7) + oeg + Field(0xD3, 0xA9, 0xC7) +
           gad + Field(0xD3, 0xA9, 0xBB, Name8("GRA"));
}

Document OnePage(const std::string& objects, std::vector<Overlay> overlays = {}) {
    return ReadAfp(AfpDocument({{{0, 300, "Body"}}}, 8.5, 11, objects), overlays);
}

// The figures of orders in one segment, read in an inch window.
GocaResult Read(const std::string& orders, std::size_t budget = 1u << 20) {
    return ReadGoca(Segment(orders), ReadGraphicsDataDescriptor(kInchWindow), 1440, 1440, 1440, budget);
}

std::string Kinds(const GocaResult& r) {
    std::string out;
    if (!r.graphics) return "none";
    for (const Figure& f : r.graphics->figures)
        out += f.kind == Figure::Kind::Stroke ? 'S' : f.kind == Figure::Kind::Fill ? 'F' : 'T';
    return out;
}

std::string Ops(const Figure& f) {
    std::string out;
    for (PathOp op : f.ops) out += "MLCZ"[static_cast<int>(op)];
    return out;
}

// A point of a cubic curve.
Point Bezier(Point a, Point b, Point c, Point d, double t) {
    const double u = 1 - t;
    return {u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * d.x,
            u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y + t * t * t * d.y};
}

// The largest distance from the centre's radius along every curve of a figure.
double WorstRadiusError(const Figure& f, Point centre, double radius) {
    double worst = 0;
    Point last = f.points.front();
    std::size_t at = 1;
    for (std::size_t n = 1; n < f.ops.size(); ++n) {
        if (f.ops[n] != PathOp::Curve) {
            if (f.ops[n] != PathOp::Close) last = f.points[at++];
            continue;
        }
        for (double t = 0; t <= 1; t += 0.125) {
            const Point p = Bezier(last, f.points[at], f.points[at + 1], f.points[at + 2], t);
            worst = std::max(worst, std::abs(std::hypot(p.x - centre.x, p.y - centre.y) - radius));
        }
        last = f.points[at + 2];
        at += 3;
    }
    return worst;
}

}  // namespace

// The window (1440 x 720 presentation units at 1440 an inch: an inch by half an inch) goes
// into the 2880 x 2880 area at (1000, 2000) by the mapping option; the presentation space's
// y runs up, so its top edge lands on the placed rectangle's top.
TEST(Goca, MappingOptionsPlaceTheWindow) {
    const std::string line = Segment(Order(0xC1, Xy(0, 0) + Xy(1440, 720)));
    struct Case {
        const char* name;
        int mapping;
        double a, d, e, f;  // the placement
        double clipX, clipY, clipWidth, clipHeight;
    } cases[] = {
        {"none: scale to fit", -1, 2, -2, 1000, 4160, 1000, 2720, 2880, 1440},
        {"scale to fit", 0x20, 2, -2, 1000, 4160, 1000, 2720, 2880, 1440},
        {"scale to fill", 0x60, 2, -4, 1000, 4880, 1000, 2000, 2880, 2880},
        {"centre and trim", 0x30, 1, -1, 1720, 3800, 1720, 3080, 1440, 720},
        {"position and trim", 0x10, 1, -1, 1100, 2920, 1100, 2200, 1440, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Document d = OnePage(GraphicsObject({1000, 2000, 2880, 2880, 100, 200, c.mapping},
                                                  Descriptor(14400, 0, 1440, 0, 720), line));
        ASSERT_EQ(d.pages.size(), 1u);
        const Page& page = d.pages[0];
        EXPECT_EQ(NotDrawnText(page), "");
        ASSERT_EQ(page.drawings.size(), 1u);
        const Drawing& g = page.drawings[0];
        EXPECT_DOUBLE_EQ(g.a, c.a);
        EXPECT_DOUBLE_EQ(g.b, 0);
        EXPECT_DOUBLE_EQ(g.c, 0);
        EXPECT_DOUBLE_EQ(g.d, c.d);
        EXPECT_DOUBLE_EQ(g.e, c.e);
        EXPECT_DOUBLE_EQ(g.f, c.f);
        EXPECT_DOUBLE_EQ(g.clipX, c.clipX);
        EXPECT_DOUBLE_EQ(g.clipY, c.clipY);
        EXPECT_DOUBLE_EQ(g.clipWidth, c.clipWidth);
        EXPECT_DOUBLE_EQ(g.clipHeight, c.clipHeight);
        ASSERT_EQ(Kinds({GocaResult::Status::Drawn, g.graphics}), "S");
    }
}

// Resolutions per ten centimetres, no window (the area in page units, origin bottom-left)
// and what cannot be read: another coordinate format, an empty window.
TEST(Goca, DescriptorsAndTheirDefaults) {
    const GraphicsDescriptor cm = ReadGraphicsDataDescriptor(Descriptor(1000, -50, 50, 0, 100, 1));
    EXPECT_TRUE(cm.windowGiven);
    EXPECT_NEAR(cm.xUnitsPerInch, 254, 1e-9);  // 100 a centimetre
    const GocaResult r = ReadGoca(Segment(""), cm, 0, 0, 1440, 100);
    EXPECT_EQ(r.status, GocaResult::Status::Drawn);
    EXPECT_NEAR(r.naturalWidth, 100 / 254.0 * 1440, 1e-9);
    EXPECT_DOUBLE_EQ(r.xLeft, -50);

    const GocaResult none = ReadGoca(Segment(""), ReadGraphicsDataDescriptor(""), 720, 360, 1440, 100);
    EXPECT_EQ(none.status, GocaResult::Status::Drawn);
    EXPECT_DOUBLE_EQ(none.naturalWidth, 720);
    EXPECT_DOUBLE_EQ(none.yTop, 360);

    EXPECT_EQ(ReadGoca(Segment(""), ReadGraphicsDataDescriptor(Descriptor(14400, 0, 10, 0, 10, 0, 0x20)), 0,
                       0, 1440, 100)
                  .status,
              GocaResult::Status::Unsupported);
    EXPECT_EQ(
        ReadGoca(Segment(""), ReadGraphicsDataDescriptor(Descriptor(14400, 10, 10, 0, 10)), 0, 0, 1440, 100)
            .status,
        GocaResult::Status::Unsupported);
    EXPECT_EQ(ReadGoca(Segment(""), ReadGraphicsDataDescriptor(Descriptor(0, 0, 10, 0, 10)), 0, 0, 1440, 100)
                  .status,
              GocaResult::Status::Unsupported);
}

// Orders to figures: which figures (S stroke, F fill, T text), the first figure's path,
// and whether everything was drawn.
TEST(Goca, OrdersMakeFigures) {
    const std::string red = Bytes({0x0A, 0x02});
    struct Case {
        const char* name;
        std::string orders;
        const char* kinds;
        const char* firstOps;
        bool partial;
    } cases[] = {
        {"a line", Order(0xC1, Xy(0, 0) + Xy(100, 0) + Xy(100, 100)), "S", "MLL", false},
        {"lines at the current position continue the stroke",
         Order(0x21, Xy(10, 10)) + Order(0x81, Xy(20, 10)) + Order(0x81, Xy(20, 20)), "S", "MLL", false},
        {"a colour change starts a new stroke",
         Order(0xC1, Xy(0, 0) + Xy(100, 0)) + red + Order(0x81, Xy(100, 100)), "SS", "ML", false},
        {"a move starts a new stroke",
         Order(0xC1, Xy(0, 0) + Xy(100, 0)) + Order(0xC1, Xy(100, 0) + Xy(0, 9)), "SS", "ML", false},
        {"relative lines", Order(0xE1, Xy(50, 50) + Bytes({10, -10, -20, 0})) + Order(0xA1, Bytes({0, 5})),
         "S", "MLLL", false},
        {"box outline", Order(0xC0, Bytes({0x20, 0}) + Xy(0, 0) + Xy(100, 50)), "S", "MLLLLZ", false},
        {"box without flags: outline", Order(0xC0, Bytes({0, 0}) + Xy(0, 0) + Xy(100, 50)), "S", "MLLLLZ",
         false},
        {"box filled", Order(0xC0, Bytes({0x40, 0}) + Xy(0, 0) + Xy(100, 50)), "F", "MLLLLZ", false},
        {"box filled and outlined", Order(0xC0, Bytes({0x60, 0}) + Xy(0, 0) + Xy(100, 50)), "FS", "MLLLLZ",
         false},
        {"rounded box", Order(0xC0, Bytes({0x20, 0}) + Xy(0, 0) + Xy(100, 50) + Xy(20, 20)), "S",
         "MLCLCLCLCZ", false},
        {"box at the current position", Order(0x21, Xy(5, 5)) + Order(0x80, Bytes({0x20, 0}) + Xy(100, 50)),
         "S", "MLLLLZ", false},
        {"area with its boundary",
         Bytes({0x68, 0xC0}) + Order(0xC1, Xy(0, 0) + Xy(100, 0) + Xy(50, 80)) + Order(0x60, ""), "FS", "MLL",
         false},
        {"area without its boundary",
         Bytes({0x68, 0x80}) + Order(0xC1, Xy(0, 0) + Xy(100, 0) + Xy(50, 80)) + Order(0x60, ""), "F", "MLL",
         false},
        {"area of two figures",
         Bytes({0x68, 0x80}) + Order(0xC1, Xy(0, 0) + Xy(100, 0) + Xy(50, 80)) +
             Order(0xC1, Xy(200, 0) + Xy(300, 0) + Xy(250, 80)) + Order(0x60, ""),
         "F", "MLLMLL", false},
        {"area of a box and a full arc",
         Bytes({0x68, 0x80}) + Order(0xC0, Bytes({0, 0}) + Xy(0, 0) + Xy(100, 50)) +
             Order(0xC7, Xy(300, 300) + Bytes({50, 0})) + Order(0x60, ""),
         "F", "MLLLLZMCCCCZ", false},
        {"area with no fill pattern",
         Bytes({0x28, 0x0F, 0x68, 0xC0}) + Order(0xC1, Xy(0, 0) + Xy(100, 0)) + Order(0x60, ""), "S", "ML",
         false},
        {"area left open at the segment's end",
         Bytes({0x68, 0x80}) + Order(0xC1, Xy(0, 0) + Xy(9, 0) + Xy(9, 9)), "F", "MLL", false},
        {"full arc", Order(0xC7, Xy(500, 500) + Bytes({100, 0})), "S", "MCCCCZ", false},
        {"full arc at the current position", Order(0x21, Xy(500, 500)) + Order(0x87, Bytes({100, 0})), "S",
         "MCCCCZ", false},
        {"partial arc",
         Order(0xE3,
               Xy(0, 0) + Xy(500, 500) + Bytes({100, 0}) + Be(90, 2) + Be(0, 2) + Be(180, 2) + Be(0, 2)),
         "S", "MLCC", false},
        {"three-point arc", Order(0xC6, Xy(0, 0) + Xy(100, 100) + Xy(200, 0)), "S", "MCC", false},
        {"three points on a line", Order(0xC6, Xy(0, 0) + Xy(100, 0) + Xy(200, 0)), "S", "MLL", false},
        {"fillet", Order(0xC5, Xy(0, 0) + Xy(100, 100) + Xy(200, 0) + Xy(300, 100)), "S", "MCC", false},
        {"fillet of two points", Order(0xC5, Xy(0, 0) + Xy(100, 100)), "S", "ML", false},
        {"character string", Order(0xC3, Xy(10, 10) + Ebcdic("AB")), "T", "M", false},
        {"attributes",
         Bytes({0x18, 2, 0x19, 3, 0x1A, 3, 0x1B, 2}) + Order(0x11, Bytes({1, 128})) +
             Order(0x26, Be(0x000A, 2)) + Order(0x22, Xy(2, 2) + Xy(0, 0)) + Bytes({0x28, 9, 0x3E, 0}) +
             Order(0xC1, Xy(0, 0) + Xy(9, 9)),
         "S", "ML", false},
        {"harmless orders",
         Bytes({0x00, 0x0C, 1, 0x0D, 0, 0x38, 0, 0x39, 1, 0x3A, 1}) + Order(0x01, "note") +
             Order(0x04, Bytes({1, 2})) + Order(0xA0, Bytes({0, 0})) + Order(0xC1, Xy(0, 0) + Xy(9, 9)),
         "S", "ML", false},
        {"a marker is not drawn", Order(0xC2, Xy(10, 10)) + Order(0x81, Xy(20, 20)), "S", "ML", true},
        {"an unknown order is skipped by its length",
         Order(0x99, "abcdefgh") + Order(0xC1, Xy(0, 0) + Xy(9, 9)), "S", "ML", true},
        {"an unknown short order", Bytes({0x48, 0xC1}) + Order(0xC1, Xy(0, 0) + Xy(9, 9)), "S", "ML", true},
        {"an unknown extended order",
         Bytes({0xFE, 0x10}) + Be(300, 2) + std::string(300, '\xC1') + Order(0xC1, Xy(0, 0) + Xy(9, 9)), "S",
         "ML", true},
        {"an image is not drawn",
         Order(0xD1, Xy(0, 0) + Bytes({0, 0}) + Xy(8, 8)) + Order(0x92, "data") + Order(0x93, ""), "", "",
         true},
        {"a custom pattern set", Bytes({0x08, 5}) + Order(0xC0, Bytes({0x40, 0}) + Xy(0, 0) + Xy(9, 9)), "F",
         "MLLLLZ", true},
        {"shear", Order(0x35, Xy(1, 1)) + Order(0xC3, Xy(0, 0) + Ebcdic("A")), "T", "M", true},
        {"right to left", Bytes({0x3A, 3}) + Order(0xC3, Xy(0, 0) + Ebcdic("A")), "T", "M", true},
        {"an area inside an area",
         Bytes({0x68, 0x80, 0x68, 0x80}) + Order(0xC1, Xy(0, 0) + Xy(9, 0) + Xy(9, 9)) + Order(0x60, ""), "F",
         "MLL", true},
        {"a line type out of range", Bytes({0x18, 9}) + Order(0xC1, Xy(0, 0) + Xy(9, 9)), "S", "ML", true},
        {"an invisible line draws nothing", Bytes({0x18, 8}) + Order(0xC1, Xy(0, 0) + Xy(9, 9)), "", "",
         false},
        {"parameters too short", Order(0xC1, Xy(0, 0).substr(0, 3)) + Order(0x21, "x"), "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GocaResult r = Read(c.orders);
        ASSERT_TRUE(r.graphics);
        EXPECT_EQ(r.status, c.partial ? GocaResult::Status::Partial : GocaResult::Status::Drawn);
        EXPECT_EQ(Kinds(r), c.kinds);
        if (!r.graphics->figures.empty()) {
            EXPECT_EQ(Ops(r.graphics->figures[0]), c.firstOps);
        }
    }
}

// The numbers behind the figures: points, arcs on their circles, attributes, colours, text.
TEST(Goca, FiguresCarryTheirGeometryAndAttributes) {
    {
        SCOPED_TRACE("relative line");
        const GocaResult r = Read(Order(0xE1, Xy(50, 50) + Bytes({10, -10, -20, 0})));
        const auto& pts = r.graphics->figures.at(0).points;
        ASSERT_EQ(pts.size(), 3u);
        EXPECT_DOUBLE_EQ(pts[1].x, 60);
        EXPECT_DOUBLE_EQ(pts[1].y, 40);
        EXPECT_DOUBLE_EQ(pts[2].x, 40);
    }
    {
        SCOPED_TRACE("full arc with arc parameters: an ellipse of 200 by 100 times 1.5");
        const GocaResult r =
            Read(Order(0x22, Xy(200, 100) + Xy(0, 0)) + Order(0xC7, Xy(500, 500) + Bytes({1, 128})));
        const Figure& f = r.graphics->figures.at(0);
        EXPECT_DOUBLE_EQ(f.points[0].x, 800);
        EXPECT_DOUBLE_EQ(f.points[0].y, 500);
        EXPECT_NEAR(f.points[3].x, 500, 1e-9);  // a quarter turn on: the top
        EXPECT_NEAR(f.points[3].y, 650, 1e-9);
    }
    {
        SCOPED_TRACE("partial arc from 90 degrees through 180: a line to its start, then the arc");
        const GocaResult r = Read(Order(0xE3, Xy(0, 0) + Xy(500, 500) + Bytes({100, 0}) + Be(90, 2) +
                                                  Be(0, 2) + Be(180, 2) + Be(0, 2)) +
                                  Order(0x81, Xy(0, 0)));
        const Figure& f = r.graphics->figures.at(0);
        EXPECT_NEAR(f.points[1].x, 500, 1e-9);
        EXPECT_NEAR(f.points[1].y, 600, 1e-9);
        EXPECT_NEAR(f.points[7].x, 500, 1e-9);  // the arc ends at the bottom, and the line goes on there
        EXPECT_NEAR(f.points[7].y, 400, 1e-9);
        EXPECT_LT(WorstRadiusError(f, {500, 500}, 100), 0.05);
    }
    {
        SCOPED_TRACE("three-point arc, clockwise over the top");
        const GocaResult r = Read(Order(0xC6, Xy(0, 0) + Xy(100, 100) + Xy(200, 0)));
        const Figure& f = r.graphics->figures.at(0);
        EXPECT_LT(WorstRadiusError(f, {100, 0}, 100), 0.05);
        EXPECT_NEAR(f.points.back().x, 200, 1e-9);
        EXPECT_GT(f.points[1].y, 0);  // it leaves upwards
    }
    {
        SCOPED_TRACE("fillet: tangent at the ends, through the middle of the inner line");
        const GocaResult r = Read(Order(0xC5, Xy(0, 0) + Xy(100, 100) + Xy(200, 0) + Xy(300, 100)));
        const auto& pts = r.graphics->figures.at(0).points;
        ASSERT_EQ(pts.size(), 7u);
        EXPECT_DOUBLE_EQ(pts[3].x, 150);
        EXPECT_DOUBLE_EQ(pts[3].y, 50);
        EXPECT_DOUBLE_EQ(pts[6].x, 300);
        EXPECT_NEAR(pts[1].x / pts[1].y, 1, 1e-9);  // along the first line
    }
    {
        SCOPED_TRACE("attributes and colours");
        const GocaResult r = Read(
            Bytes({0x18, 2, 0x19, 3, 0x1A, 3, 0x1B, 2, 0x0A, 0x02}) + Order(0xC1, Xy(0, 0) + Xy(9, 9)) +
            Order(0x11, Bytes({1, 128})) + Order(0x26, Be(0x000A, 2)) + Order(0xC1, Xy(0, 0) + Xy(9, 9)) +
            Order(0xB2, Bytes({0, 1, 0, 0, 0, 0, 8, 8, 8, 0, 10, 20, 30})) + Bytes({0x28, 3, 0x19, 0}) +
            Order(0xC0, Bytes({0x40, 0}) + Xy(0, 0) + Xy(9, 9)));
        const auto& f = r.graphics->figures;
        ASSERT_EQ(f.size(), 3u);
        EXPECT_EQ(f[0].colour, 0xFF0000u);
        EXPECT_EQ(f[0].lineType, 2);
        EXPECT_DOUBLE_EQ(f[0].lineWidth, 3);
        EXPECT_EQ(f[0].lineEnd, 3);
        EXPECT_EQ(f[0].lineJoin, 2);
        EXPECT_EQ(f[1].colour, 0xFF8000u);
        EXPECT_DOUBLE_EQ(f[1].lineWidth, 1.5);
        EXPECT_EQ(f[2].colour, 0x0A141Eu);
        EXPECT_EQ(f[2].pattern, 3);
        EXPECT_EQ(r.status, GocaResult::Status::Drawn);
    }
    {
        SCOPED_TRACE("a string: default cell, its angle, the position after it");
        const GocaResult r =
            Read(Order(0x34, Xy(0, 1)) + Order(0xC3, Xy(100, 100) + Ebcdic("Hi")) + Order(0x81, Xy(0, 0)));
        const Figure& t = r.graphics->figures.at(0);
        EXPECT_EQ(t.text, "Hi");
        EXPECT_DOUBLE_EQ(t.cell.x, 144);
        EXPECT_DOUBLE_EQ(t.cell.y, 240);
        EXPECT_DOUBLE_EQ(t.angle.y, 1);
        const Figure& line = r.graphics->figures.at(1);
        EXPECT_DOUBLE_EQ(line.points[0].x, 100);
        EXPECT_DOUBLE_EQ(line.points[0].y, 388);  // two cells up
    }
    {
        SCOPED_TRACE("a new segment starts from the defaults, an appended one goes on");
        const std::string content =
            Segment(Bytes({0x0A, 2}) + Order(0x21, Xy(7, 7))) + Segment(Order(0x81, Xy(9, 9))) +
            Segment(Bytes({0x0A, 2}) + Order(0x21, Xy(7, 7))) + Segment(Order(0x81, Xy(9, 9)), 0x20);
        const GocaResult r = ReadGoca(content, ReadGraphicsDataDescriptor(kInchWindow), 0, 0, 1440, 100);
        const auto& f = r.graphics->figures;
        ASSERT_EQ(f.size(), 2u);
        EXPECT_EQ(f[0].colour, kBlack);
        EXPECT_DOUBLE_EQ(f[0].points[0].x, 0);
        EXPECT_EQ(f[1].colour, 0xFF0000u);
        EXPECT_DOUBLE_EQ(f[1].points[0].x, 7);
    }
}

// Damaged graphics data: where it stops making sense, in the content and in the file; the
// object shows as its frame and the rest of the page is read.
TEST(Goca, DamagedDataSaysWhere) {
    const std::string line = Order(0xC1, Xy(0, 0) + Xy(9, 9));
    const std::string good = Segment(line);
    std::string pastEnd = good;
    pastEnd[9] = '\x7F';  // the orders' length
    std::string orderPastSegment = Segment(line + Order(0xC1, Xy(0, 0)));
    orderPastSegment[9] = static_cast<char>(line.size() + 3);  // cuts the second order
    struct Case {
        const char* name;
        std::string content;
        std::size_t at;
    } cases[] = {
        {"segment length past the end", pastEnd, 0},
        {"segment length past the end, after a good one", good + pastEnd, good.size()},
        {"an order past its segment", orderPastSegment, 14 + line.size()},
        {"not a segment", good + "\x71\x00", good.size()},
        {"a header too short", good + Bytes({0x70, 4, 1, 2, 3, 4}), good.size()},
        {"cut in the header", good + Bytes({0x70}), good.size()},
        {"an extended order cut", Segment(Bytes({0xFE, 0x10, 0x01})), 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GocaResult r = ReadGoca(c.content, ReadGraphicsDataDescriptor(kInchWindow), 0, 0, 1440, 1000);
        EXPECT_EQ(r.status, GocaResult::Status::Damaged);
        EXPECT_FALSE(r.graphics);
        EXPECT_EQ(r.damagedAt, c.at);
    }
    // In a document: the GAD field split in two, damaged in the second piece.
    const std::string content = good + good + pastEnd;
    const std::string afp =
        AfpDocument({{{0, 300, "Body"}}}, 8.5, 11,
                    GraphicsObject({0, 0, 1440, 1440}, kInchWindow, content, good.size() + 4));
    std::vector<Overlay> none;
    const Document d = ReadAfp(afp, none);
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_TRUE(d.pages[0].drawings.empty());
    EXPECT_EQ(NotDrawnText(d.pages[0]), "1 graphic not drawn");
    const std::size_t second =
        afp.find(std::string("\xD3\xEE\xBB", 3), afp.find(std::string("\xD3\xEE\xBB", 3)) + 1);
    ASSERT_TRUE(d.damagedAt.has_value());
    EXPECT_EQ(*d.damagedAt, second + 6 + good.size() - 4);
    EXPECT_EQ(d.pages[0].runs.size(), 1u);
    // The file cut inside the graphics data: the frame, damaged.
    const Document cut = ReadAfp(afp.substr(0, afp.find(std::string("\xD3\xEE\xBB", 3)) + 20), none);
    ASSERT_EQ(cut.pages.size(), 1u);
    EXPECT_EQ(NotDrawnText(cut.pages[0]), "1 graphic not drawn");
    EXPECT_TRUE(cut.damagedAt.has_value());
}

// Hostile data stays bounded: many points past the budget, thousands of areas begun and
// never ended, thousands of segments, orders of the largest lengths; all read quickly.
TEST(Goca, HostileDataStaysBounded) {
    std::string many;
    for (int n = 0; n < 60; ++n) many += Order(0x81, std::string(252, '\x01'));
    EXPECT_EQ(Read(many, 1000).status, GocaResult::Status::TooLarge);
    EXPECT_EQ(Read(many).status, GocaResult::Status::Drawn);

    std::string areas;
    for (int n = 0; n < 20000; ++n) areas += Bytes({0x68, 0xC0});
    std::string segments;
    for (int n = 0; n < 5000; ++n)
        segments += Segment(Bytes({0x68, 0xC0}) + Order(0xC7, Xy(0, 0) + Bytes({255, 255})));
    std::string arcs;
    for (int n = 0; n < 3000; ++n)
        arcs += Order(0xE3, Xy(0, 0) + Xy(0, 0) + Bytes({255, 255}) + std::string(8, '\xFF'));
    std::string extended;
    for (int n = 0; n < 3; ++n) extended += Bytes({0xFE, 0x01, 0xFF, 0xF0}) + std::string(0xFFF0, '\x68');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Read(areas).status, GocaResult::Status::Partial);
    const GocaResult r = ReadGoca(segments, ReadGraphicsDataDescriptor(kInchWindow), 0, 0, 1440, 1u << 22);
    EXPECT_EQ(r.status, GocaResult::Status::Drawn);
    EXPECT_EQ(r.graphics->figures.size(), 10000u);  // each segment's area filled and outlined
    EXPECT_EQ(Read(arcs).status, GocaResult::Status::Drawn);
    EXPECT_EQ(ReadGoca(Segment(extended.substr(0, 0xFFF4)), ReadGraphicsDataDescriptor(kInchWindow), 0, 0,
                       1440, 100)
                  .status,
              GocaResult::Status::Partial);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Graphics inside page segments and overlays come along, moved to where they are
// included, sharing their figures; drawn in part they show the frame too and count.
TEST(Goca, SegmentsAndOverlaysBringTheirGraphics) {
    const std::string graphic = GraphicsObject({100, 100, 1440, 1440, 0, 0, 0x10}, kInchWindow,
                                               Segment(Order(0xC1, Xy(0, 0) + Xy(9, 9))));
    auto overlays = ReadAfpResources(
        Field(0xD3, 0xA8, 0x5F, Name8("S1")) + graphic + Field(0xD3, 0xA9, 0x5F, Name8("S1")) +
        Field(0xD3, 0xA8, 0xDF, Name8("O1")) + graphic + Field(0xD3, 0xA9, 0xDF, Name8("O1")));
    ASSERT_EQ(overlays.size(), 2u);
    const std::string ips = Field(0xD3, 0xAF, 0x5F, Name8("S1") + Be(1000, 3) + Be(2000, 3));
    const std::string ipo =
        Field(0xD3, 0xAF, 0xD8, Name8("O1") + Be(3000, 3) + Be(4000, 3) + std::string(6, '\0'));
    const std::string partial = GraphicsObject(
        {0, 0, 720, 720}, kInchWindow, Segment(Order(0xC2, Xy(1, 1)) + Order(0xC1, Xy(0, 0) + Xy(9, 9))));
    const Document d = OnePage(ips + ipo + partial, overlays);
    ASSERT_EQ(d.pages.size(), 1u);
    const Page& page = d.pages[0];
    ASSERT_EQ(page.drawings.size(), 3u);
    EXPECT_DOUBLE_EQ(page.drawings[0].e, 1100);
    EXPECT_DOUBLE_EQ(page.drawings[0].f, 2100 + 1440);
    EXPECT_DOUBLE_EQ(page.drawings[0].clipY, 2100);
    EXPECT_DOUBLE_EQ(page.drawings[1].e, 3100);
    EXPECT_DOUBLE_EQ(page.drawings[1].clipX, 3100);
    EXPECT_EQ(page.drawings[0].graphics, overlays[0].drawings[0].graphics);  // shared, not copied
    EXPECT_EQ(NotDrawnText(page), "1 graphic not drawn");
    ASSERT_EQ(page.frames.size(), 1u);
    EXPECT_EQ(page.frames[0].label, "graphics, partly drawn");
    EXPECT_FALSE(d.damagedAt.has_value());
}

namespace {

class Surface {
public:
    Surface(int w, int h)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h)), cr_(cairo_create(surface_)) {
        cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    }
    ~Surface() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    cairo_t* cr() { return cr_; }
    uint32_t Pixel(int x, int y) {
        cairo_surface_flush(surface_);
        const auto* row =
            cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
        return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
    }
    int Count(uint32_t colour, int x1, int y1, int x2, int y2) {
        int n = 0;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) n += Pixel(x, y) == colour;
        return n;
    }

private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

// A page of 100 x 100 units at 96 an inch, a pixel each, with the graphic of the orders in
// an area of 96 x 96 at (2, 2 + dy), window 0..96 both ways at 96 an inch.
Page GraphicPage(const std::string& orders, double dy = 0) {
    const GocaResult r = ReadGoca(Segment(orders), ReadGraphicsDataDescriptor(Descriptor(960, 0, 96, 0, 96)),
                                  0, 0, 96, 1u << 20);
    Page page;
    page.width = page.height = 100;
    page.unitsPerInch = 96;
    page.drawings.push_back(PlaceDrawing(r, 2, 2 + dy, 96, 96, 2, 2 + dy, 96, 96));
    return page;
}

}  // namespace

// Painting: a filled box where its corners lie (the presentation space's y up), lines a
// hundredth of an inch wide and at least a pixel, patterns of their density, the view
// modes, and the clip.
TEST(Goca, PaintingPutsTheInkWhereTheFiguresAre) {
    const std::string redBox = Bytes({0x0A, 0x02}) + Order(0xC0, Bytes({0x40, 0}) + Xy(10, 10) + Xy(30, 40));
    struct Case {
        int mode;
        uint32_t ink;
        int count;
    } cases[] = {{0, 0xFF0000, 20 * 30}, {1, 0x8C8C8C, 20 * 30}, {2, 0xFF0000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Surface s(100, 100);
        PaintPageContent(s.cr(), GraphicPage(redBox), PaintStyle{c.mode, 10}, nullptr, Marks{});
        EXPECT_EQ(s.Count(c.ink, 0, 0, 100, 100), c.count);
        if (c.count) {
            EXPECT_EQ(s.Pixel(12, 98 - 40), c.ink);  // page x = 2 + gx, y = 2 + 96 - gy
            EXPECT_EQ(s.Pixel(31, 98 - 11), c.ink);
            EXPECT_EQ(s.Pixel(11, 98 - 41), 0xFFFFFFu);
        }
    }
    {
        SCOPED_TRACE("a horizontal line: a hundredth of an inch is a pixel at least");
        Surface s(100, 100);
        PaintPageContent(s.cr(), GraphicPage(Order(0xC1, Xy(10, 48) + Xy(60, 48)), 0.5), PaintStyle{0, 10, 1},
                         nullptr, Marks{});
        EXPECT_EQ(s.Count(0x000000, 0, 0, 100, 100), 50);
        EXPECT_EQ(s.Count(0x000000, 12, 50, 62, 51), 50);
    }
    {
        SCOPED_TRACE("a line nine times wider");
        Surface s(100, 100);
        PaintPageContent(s.cr(), GraphicPage(Bytes({0x19, 9}) + Order(0xC1, Xy(10, 48) + Xy(60, 48)), 0.5),
                         PaintStyle{}, nullptr, Marks{});
        const int thick = s.Count(0x000000, 12, 40, 13, 60);
        EXPECT_GE(thick, 8);
        EXPECT_LE(thick, 10);
    }
    {
        SCOPED_TRACE("patterns: half the dots, and vertical lines");
        Surface s(100, 100);
        PaintPageContent(
            s.cr(),
            GraphicPage(Bytes({0x28, 4}) + Order(0xC0, Bytes({0x40, 0}) + Xy(0, 0) + Xy(48, 96)) +
                        Bytes({0x28, 9}) + Order(0xC0, Bytes({0x40, 0}) + Xy(48, 0) + Xy(96, 96))),
            PaintStyle{}, nullptr, Marks{});
        EXPECT_EQ(s.Count(0x000000, 8, 8, 48, 96), 40 * 88 / 2);
        for (int x = 50; x < 98; ++x) EXPECT_EQ(s.Pixel(x, 50) == 0, x % 8 == 0) << x;
    }
    {
        SCOPED_TRACE("cut to the area");
        Surface s(100, 100);
        PaintPageContent(s.cr(), GraphicPage(Order(0xC0, Bytes({0x40, 0}) + Xy(-50, -50) + Xy(200, 200))),
                         PaintStyle{}, nullptr, Marks{});
        EXPECT_EQ(s.Count(0x000000, 0, 0, 100, 100), 96 * 96);
    }
}

// A window of one unit scaled over a huge area: dotted lines of millions of dashes,
// characters miles high, patterned boxes and arcs far past any device paint quickly and
// leave the context usable.
TEST(Goca, HostileScalesPaintQuickly) {
    const std::string orders = Bytes({0x18, 1}) + Order(0xC1, Xy(-32768, -32768) + Xy(32767, 32767)) +
                               Order(0xC1, Xy(-32768, 1) + Xy(32767, 1)) + Order(0x33, Xy(32767, 32767)) +
                               Order(0xC3, Xy(0, 0) + Ebcdic("HUGE")) + Bytes({0x18, 0, 0x28, 3}) +
                               Order(0xC0, Bytes({0x60, 0}) + Xy(-32768, -32768) + Xy(32767, 32767)) +
                               Order(0x22, Xy(32767, 32767) + Xy(-32768, 0)) +
                               Order(0xC7, Xy(0, 0) + Bytes({255, 255}));
    const GocaResult r = ReadGoca(Segment(orders), ReadGraphicsDataDescriptor(Descriptor(14400, 0, 1, 0, 1)),
                                  0, 0, 1440, 1u << 20);
    ASSERT_EQ(r.status, GocaResult::Status::Drawn);
    Page page;
    page.width = page.height = 100;
    page.unitsPerInch = 96;
    page.drawings.push_back(PlaceDrawing(r, 0, 0, 1e6, 1e6, 0, 0, 100, 100));
    Surface s(100, 100);
    const auto start = std::chrono::steady_clock::now();
    PaintPageContent(s.cr(), page, PaintStyle{0, 10, 1}, nullptr, Marks{});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(cairo_status(s.cr()), CAIRO_STATUS_SUCCESS);
}

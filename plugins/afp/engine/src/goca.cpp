// goca.cpp - GOCA drawing orders to figures: segments, the order formats, the drawing
// attributes and the orders that draw.
#include "goca.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "colour.h"
#include "ebcdic.h"

namespace knvw {
namespace {

unsigned Byte(std::string_view d, std::size_t at) {
    return at < d.size() ? static_cast<unsigned char>(d[at]) : 0;
}
unsigned Read2(std::string_view d, std::size_t at) { return (Byte(d, at) << 8) | Byte(d, at + 1); }
int Signed2(std::string_view d, std::size_t at) { return static_cast<int16_t>(Read2(d, at)); }

// Order codes.
constexpr unsigned kBeginSegment = 0x70;
constexpr unsigned kBox = 0xC0, kBoxAtCurrent = 0x80;
constexpr unsigned kLine = 0xC1, kLineAtCurrent = 0x81;
constexpr unsigned kMarker = 0xC2, kMarkerAtCurrent = 0x82;
constexpr unsigned kString = 0xC3, kStringAtCurrent = 0x83;
constexpr unsigned kFillet = 0xC5, kFilletAtCurrent = 0x85;
constexpr unsigned kArc = 0xC6, kArcAtCurrent = 0x86;  // through three points
constexpr unsigned kFullArc = 0xC7, kFullArcAtCurrent = 0x87;
constexpr unsigned kRelativeLine = 0xE1, kRelativeLineAtCurrent = 0xA1;
constexpr unsigned kPartialArc = 0xE3, kPartialArcAtCurrent = 0xA3;
constexpr unsigned kBeginArea = 0x68, kEndArea = 0x60;
constexpr unsigned kSetCurrentPosition = 0x21, kSetArcParameters = 0x22;
constexpr unsigned kSetColour = 0x0A, kSetExtendedColour = 0x26, kSetProcessColour = 0xB2;
constexpr unsigned kSetLineType = 0x18, kSetLineWidth = 0x19, kSetFractionalLineWidth = 0x11;
constexpr unsigned kSetLineEnd = 0x1A, kSetLineJoin = 0x1B;
constexpr unsigned kSetPatternSet = 0x08, kSetPatternSymbol = 0x28;
constexpr unsigned kSetCharacterCell = 0x33, kSetCharacterAngle = 0x34, kSetCharacterShear = 0x35;
constexpr unsigned kSetCharacterDirection = 0x3A;
// Orders that change nothing drawn here: no-operation, comment, segment characteristics,
// mix, background mix, marker attributes, character set and precision, end prolog,
// pattern reference point, end segment.
constexpr unsigned kHarmless[] = {0x00, 0x01, 0x04, 0x0C, 0x0D, 0x29, 0x37,
                                  0x38, 0x39, 0x3B, 0x3C, 0x3E, 0xA0, 0x71};

constexpr std::uint8_t kNoFill = 0x0F, kBlankFill = 0x40, kSolid = 0x10;
constexpr std::uint8_t kInvisible = 8;

struct Order {
    unsigned code = 0;
    std::string_view params;
    std::size_t size = 0;  // the whole order
};

// The order at pos. Formats: X'00' alone; X'FE', a second code byte and a two-byte length;
// a code with bit 0 clear and bit 4 set, one parameter byte; any other code, a length
// byte. nullopt when the order runs past end.
std::optional<Order> ReadOrder(std::string_view d, std::size_t pos, std::size_t end) {
    Order o;
    o.code = Byte(d, pos);
    std::size_t head = 2, length = 0;
    if (o.code == 0x00) {
        head = 1;
    } else if (o.code == 0xFE) {
        if (pos + 4 > end) return std::nullopt;
        o.code = 0xFE00 | Byte(d, pos + 1);
        head = 4;
        length = Read2(d, pos + 2);
    } else if ((o.code & 0x88) == 0x08) {
        head = 1;
        length = 1;
    } else {
        if (pos + 2 > end) return std::nullopt;
        length = Byte(d, pos + 1);
    }
    o.size = head + length;
    if (pos + o.size > end) return std::nullopt;
    o.params = d.substr(pos + head, length);
    return o;
}

struct Attributes {
    std::uint32_t colour = kBlack;
    double lineWidth = 1;
    std::uint8_t lineType = 0, lineEnd = 0, lineJoin = 0;
    std::uint8_t pattern = kSolid;
    Point cell;  // 0: the default
    Point angle{1, 0};
    double p = 1, q = 1, r = 0, s = 0;  // arc parameters
};

bool SameStroke(const Figure& f, const Attributes& a) {
    return f.kind == Figure::Kind::Stroke && f.colour == a.colour && f.lineWidth == a.lineWidth &&
           f.lineType == a.lineType && f.lineEnd == a.lineEnd && f.lineJoin == a.lineJoin;
}

// Where the path of the figure being built ends.
Point PathEnd(const Figure& f) { return f.points.empty() ? Point{} : f.points.back(); }

class Interpreter {
public:
    Interpreter(Graphics& graphics, Point defaultCell, std::size_t pointBudget)
        : graphics_(graphics), defaultCell_(defaultCell), budget_(pointBudget) {}

    bool partial = false;
    bool overBudget = false;
    std::size_t points = 0;

    void BeginSegment(bool appended) {
        EndArea();
        if (!appended) {
            a_ = Attributes{};
            cp_ = {};
        }
        stroke_ = kNone;
    }
    void End() { EndArea(); }

    void Run(const Order& o) {
        const std::string_view p = o.params;
        switch (o.code) {
            case kLine:
            case kLineAtCurrent: {
                std::size_t at = 0;
                if (o.code == kLine) {
                    if (p.size() < 4) return NotDrawn();
                    MoveTo(PointAt(p, 0));
                    at = 4;
                }
                for (; at + 4 <= p.size(); at += 4) LineTo(PointAt(p, at));
                return;
            }
            case kRelativeLine:
            case kRelativeLineAtCurrent: {
                std::size_t at = 0;
                if (o.code == kRelativeLine) {
                    if (p.size() < 4) return NotDrawn();
                    MoveTo(PointAt(p, 0));
                    at = 4;
                }
                for (; at + 2 <= p.size(); at += 2) {
                    LineTo({cp_.x + static_cast<signed char>(p[at]),
                            cp_.y + static_cast<signed char>(p[at + 1])});
                }
                return;
            }
            case kSetCurrentPosition:
                if (p.size() < 4) return NotDrawn();
                return MoveTo(PointAt(p, 0));
            case kBox:
            case kBoxAtCurrent: return Box(p, o.code == kBox);
            case kFillet:
            case kFilletAtCurrent: return Fillet(p, o.code == kFillet);
            case kFullArc:
            case kFullArcAtCurrent: {
                const std::size_t at = o.code == kFullArc ? 4 : 0;
                if (p.size() < at + 2) return NotDrawn();
                if (at) MoveTo(PointAt(p, 0));
                return FullArc(cp_, Multiplier(p, at));
            }
            case kPartialArc:
            case kPartialArcAtCurrent: {
                const std::size_t at = o.code == kPartialArc ? 4 : 0;
                if (p.size() < at + 14) return NotDrawn();
                if (at) MoveTo(PointAt(p, 0));
                const Point centre = PointAt(p, at);
                const double m = Multiplier(p, at + 4);
                const double start = Angle(p, at + 6), sweep = std::min(Angle(p, at + 10), 360.0);
                const double t0 = start * std::numbers::pi / 180,
                             t1 = (start + sweep) * std::numbers::pi / 180;
                LineTo(Ellipse(centre, m, t0));
                return ArcTo(centre, m, a_.p, a_.q, a_.r, a_.s, t0, t1);
            }
            case kArc:
            case kArcAtCurrent: {
                const std::size_t at = o.code == kArc ? 4 : 0;
                if (p.size() < at + 8) return NotDrawn();
                if (at) MoveTo(PointAt(p, 0));
                return ThreePointArc(PointAt(p, at), PointAt(p, at + 4));
            }
            case kString:
            case kStringAtCurrent: {
                const std::size_t at = o.code == kString ? 4 : 0;
                if (p.size() < at) return NotDrawn();
                if (at) MoveTo(PointAt(p, 0));
                return CharacterString(p.substr(at));
            }
            case kMarker:
            case kMarkerAtCurrent:
                // Markers are not drawn; the position still moves to the last one.
                partial = true;
                if (p.size() >= 4) cp_ = PointAt(p, (p.size() / 4 - 1) * 4);
                return;
            case kBeginArea:
                if (area_) return NotDrawn();  // areas do not nest
                area_ = Figure{};
                area_->kind = Figure::Kind::Fill;
                area_->colour = a_.colour;
                area_->pattern = a_.pattern;
                area_->winding = (Byte(p, 0) & 0x20) != 0;
                areaBoundary_ = (Byte(p, 0) & 0x40) != 0;
                areaStrokes_.clear();
                subpathOpen_ = false;
                stroke_ = kNone;
                return;
            case kEndArea: return EndArea();
            default: return SetAttribute(o);
        }
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // The attributes and the orders that change nothing drawn here.
    void SetAttribute(const Order& o) {
        const std::string_view p = o.params;
        switch (o.code) {
            case kSetArcParameters:
                if (p.size() < 8) return NotDrawn();
                a_.p = Signed2(p, 0), a_.q = Signed2(p, 2), a_.r = Signed2(p, 4), a_.s = Signed2(p, 6);
                return;
            case kSetColour: {
                const unsigned value = Byte(p, 0);
                a_.colour = OcaColour(value >= 0xF0 ? 0xFF00 | value : value);
                return;
            }
            case kSetExtendedColour:
                if (p.size() < 2) return NotDrawn();
                a_.colour = OcaColour(Read2(p, 0));
                return;
            case kSetProcessColour:
                if (const auto colour = ExtendedColour(p)) {
                    a_.colour = *colour;
                    return;
                }
                return NotDrawn();
            case kSetLineType:
                if (Byte(p, 0) > kInvisible) return NotDrawn();
                a_.lineType = static_cast<std::uint8_t>(Byte(p, 0));
                return;
            case kSetLineWidth: a_.lineWidth = Byte(p, 0) == 0 ? 1 : Byte(p, 0); return;
            case kSetFractionalLineWidth: {
                const double width = Byte(p, 0) + Byte(p, 1) / 256.0;
                a_.lineWidth = width > 0 ? width : 1;
                return;
            }
            case kSetLineEnd: a_.lineEnd = static_cast<std::uint8_t>(std::min(Byte(p, 0), 3u)); return;
            case kSetLineJoin: a_.lineJoin = static_cast<std::uint8_t>(std::min(Byte(p, 0), 3u)); return;
            case kSetPatternSymbol: {
                const unsigned value = Byte(p, 0);
                if (value > kSolid && value != kBlankFill) return NotDrawn();
                a_.pattern = value == 0 ? kSolid : static_cast<std::uint8_t>(value);
                return;
            }
            case kSetPatternSet:
                if (Byte(p, 0) != 0) partial = true;  // patterns of a loaded set are not drawn
                return;
            case kSetCharacterCell:
                if (p.size() < 4) return NotDrawn();
                a_.cell = {std::abs(static_cast<double>(Signed2(p, 0))),
                           std::abs(static_cast<double>(Signed2(p, 2)))};
                return;
            case kSetCharacterAngle:
                if (p.size() < 4) return NotDrawn();
                a_.angle = {static_cast<double>(Signed2(p, 0)), static_cast<double>(Signed2(p, 2))};
                if (a_.angle.x == 0 && a_.angle.y == 0) a_.angle = {1, 0};
                return;
            case kSetCharacterShear:
                if (p.size() >= 2 && Signed2(p, 0) != 0) partial = true;  // slanted characters
                return;
            case kSetCharacterDirection:
                if (Byte(p, 0) > 1) partial = true;  // only left to right is drawn
                return;
            default:
                if (std::find(std::begin(kHarmless), std::end(kHarmless), o.code) != std::end(kHarmless))
                    return;
                return NotDrawn();
        }
    }

    // An order, or its parameters, not drawn here: the object is drawn in part.
    void NotDrawn() { partial = true; }

    static Point PointAt(std::string_view d, std::size_t at) {
        return {static_cast<double>(Signed2(d, at)), static_cast<double>(Signed2(d, at + 2))};
    }
    // A multiplier: a whole byte and 1/256ths.
    static double Multiplier(std::string_view d, std::size_t at) {
        return Byte(d, at) + Byte(d, at + 1) / 256.0;
    }
    // An angle in degrees: two bytes whole, two bytes 1/65536ths.
    static double Angle(std::string_view d, std::size_t at) {
        return Read2(d, at) + Read2(d, at + 2) / 65536.0;
    }

    Point Ellipse(Point centre, double m, double t) const {
        return {centre.x + m * (a_.p * std::cos(t) + a_.r * std::sin(t)),
                centre.y + m * (a_.s * std::cos(t) + a_.q * std::sin(t))};
    }

    bool Spend(std::size_t count) {
        points += count;
        if (points > budget_) overBudget = true;
        return !overBudget;
    }

    void MoveTo(Point p) {
        cp_ = p;
        subpathOpen_ = false;
        stroke_ = kNone;
    }

    // The figure the next piece of line goes into: the stroke under way when it ends at the
    // current position with the same attributes, else a new one from there.
    Figure* StrokeFrom(Point from) {
        if (a_.lineType == kInvisible || (area_ && !areaBoundary_)) return nullptr;
        std::vector<Figure>& list = area_ ? areaStrokes_ : graphics_.figures;
        if (stroke_ != kNone && stroke_ + 1 == list.size() && SameStroke(list.back(), a_)) {
            const Point end = PathEnd(list.back());
            if (end.x == from.x && end.y == from.y) return &list.back();
        }
        if (!Spend(1)) return nullptr;
        Figure f;
        f.kind = Figure::Kind::Stroke;
        f.colour = a_.colour;
        f.lineWidth = a_.lineWidth;
        f.lineType = a_.lineType;
        f.lineEnd = a_.lineEnd;
        f.lineJoin = a_.lineJoin;
        f.ops.push_back(PathOp::Move);
        f.points.push_back(from);
        list.push_back(std::move(f));
        stroke_ = list.size() - 1;
        return &list.back();
    }

    // The area's path gets a new subpath at the current position when none is open.
    void AreaFrom(Point from) {
        if (subpathOpen_ || !Spend(1)) return;
        area_->ops.push_back(PathOp::Move);
        area_->points.push_back(from);
        subpathOpen_ = true;
    }

    void LineTo(Point to) {
        if (area_) {
            AreaFrom(cp_);
            if (Spend(1)) {
                area_->ops.push_back(PathOp::Line);
                area_->points.push_back(to);
            }
        }
        if (Figure* f = StrokeFrom(cp_); f && Spend(1)) {
            f->ops.push_back(PathOp::Line);
            f->points.push_back(to);
        }
        cp_ = to;
    }

    void CurveTo(Point c1, Point c2, Point to) {
        if (area_) {
            AreaFrom(cp_);
            if (Spend(3)) {
                area_->ops.push_back(PathOp::Curve);
                area_->points.insert(area_->points.end(), {c1, c2, to});
            }
        }
        if (Figure* f = StrokeFrom(cp_); f && Spend(3)) {
            f->ops.push_back(PathOp::Curve);
            f->points.insert(f->points.end(), {c1, c2, to});
        }
        cp_ = to;
    }

    // The elliptic arc centre + m (p cos t + r sin t, s cos t + q sin t) from t0 to t1, in
    // curves of at most a quarter turn; it starts at the current position.
    void ArcTo(Point centre, double m, double p, double q, double r, double s, double t0, double t1) {
        const int pieces =
            std::max(1, static_cast<int>(std::ceil(std::abs(t1 - t0) / (std::numbers::pi / 2) - 1e-9)));
        const double step = (t1 - t0) / pieces;
        const double k = 4.0 / 3 * std::tan(step / 4);
        const auto at = [&](double t) {
            return Point{centre.x + m * (p * std::cos(t) + r * std::sin(t)),
                         centre.y + m * (s * std::cos(t) + q * std::sin(t))};
        };
        const auto slope = [&](double t) {
            return Point{m * (-p * std::sin(t) + r * std::cos(t)), m * (-s * std::sin(t) + q * std::cos(t))};
        };
        for (int n = 0; n < pieces && !overBudget; ++n) {
            const double a = t0 + step * n, b = a + step;
            const Point from = cp_, to = at(b), da = slope(a), db = slope(b);
            CurveTo({from.x + k * da.x, from.y + k * da.y}, {to.x - k * db.x, to.y - k * db.y}, to);
        }
    }

    // A closed figure of its own (a full arc, a box): a new subpath of the area, or a
    // stroke; outside an area a box may be filled too.
    void FullArc(Point centre, double m) {
        const Point start = Ellipse(centre, m, 0);
        MoveTo(start);
        ArcTo(centre, m, a_.p, a_.q, a_.r, a_.s, 0, 2 * std::numbers::pi);
        CloseFigure();
        MoveTo(centre);  // the current position stays at the centre
    }

    void CloseFigure() {
        if (area_ && subpathOpen_) {
            area_->ops.push_back(PathOp::Close);
            subpathOpen_ = false;
        }
        if (stroke_ != kNone) {
            std::vector<Figure>& list = area_ ? areaStrokes_ : graphics_.figures;
            if (stroke_ < list.size()) list[stroke_].ops.push_back(PathOp::Close);
        }
        stroke_ = kNone;
    }

    void ThreePointArc(Point mid, Point end) {
        const Point a = cp_;
        // The circle through a, mid and end; on one line they give two lines.
        const double d = 2 * (a.x * (mid.y - end.y) + mid.x * (end.y - a.y) + end.x * (a.y - mid.y));
        if (std::abs(d) < 1e-9) {
            LineTo(mid);
            LineTo(end);
            return;
        }
        const double a2 = a.x * a.x + a.y * a.y, m2 = mid.x * mid.x + mid.y * mid.y,
                     e2 = end.x * end.x + end.y * end.y;
        const Point c{(a2 * (mid.y - end.y) + m2 * (end.y - a.y) + e2 * (a.y - mid.y)) / d,
                      (a2 * (end.x - mid.x) + m2 * (a.x - end.x) + e2 * (mid.x - a.x)) / d};
        const double radius = std::hypot(a.x - c.x, a.y - c.y);
        const double tau = 2 * std::numbers::pi;
        const auto turn = [tau](double v) { return std::fmod(std::fmod(v, tau) + tau, tau); };
        const double t0 = std::atan2(a.y - c.y, a.x - c.x);
        const double toEnd = turn(std::atan2(end.y - c.y, end.x - c.x) - t0);
        const double toMid = turn(std::atan2(mid.y - c.y, mid.x - c.x) - t0);
        // Counter-clockwise when the middle point lies on that way to the end, else clockwise.
        const double sweep = toMid <= toEnd ? toEnd : toEnd - tau;
        ArcTo(c, radius, 1, 1, 0, 0, t0, t0 + sweep);
        cp_ = end;
    }

    void Fillet(std::string_view p, bool given) {
        std::vector<Point> pts;
        std::size_t at = 0;
        if (given) {
            if (p.size() < 4) return NotDrawn();
            MoveTo(PointAt(p, 0));
            at = 4;
        }
        pts.push_back(cp_);
        for (; at + 4 <= p.size(); at += 4) pts.push_back(PointAt(p, at));
        if (pts.size() == 2) return LineTo(pts[1]);
        // Curves tangent to the first and last lines at their ends and to the lines between
        // at their middles: a quadratic curve round each inner point.
        for (std::size_t n = 1; n + 1 < pts.size() && !overBudget; ++n) {
            const Point control = pts[n];
            const Point end = n + 2 == pts.size()
                                  ? pts[n + 1]
                                  : Point{(pts[n].x + pts[n + 1].x) / 2, (pts[n].y + pts[n + 1].y) / 2};
            const Point from = cp_;
            CurveTo({from.x + 2.0 / 3 * (control.x - from.x), from.y + 2.0 / 3 * (control.y - from.y)},
                    {end.x + 2.0 / 3 * (control.x - end.x), end.y + 2.0 / 3 * (control.y - end.y)}, end);
        }
    }

    void Box(std::string_view p, bool given) {
        // Flags, a reserved byte, (the first corner,) the opposite corner, then optionally
        // the full axes of the corners' ellipse.
        const std::size_t at = given ? 6 : 2;
        if (p.size() < at + 4) return NotDrawn();
        const unsigned flags = Byte(p, 0);
        if (given) MoveTo(PointAt(p, 2));
        const Point a = cp_, b = PointAt(p, at);
        double rx = 0, ry = 0;
        if (p.size() >= at + 8) {
            rx = std::min(std::abs(static_cast<double>(Signed2(p, at + 4))) / 2, std::abs(b.x - a.x) / 2);
            ry = std::min(std::abs(static_cast<double>(Signed2(p, at + 6))) / 2, std::abs(b.y - a.y) / 2);
            if (rx <= 0 || ry <= 0) rx = ry = 0;
        }
        // Without an area: filled (flag 0x40) and outlined (flag 0x20, or when neither is set).
        const bool fill = !area_ && (flags & 0x40) != 0;
        if (fill) {
            area_ = Figure{};
            area_->kind = Figure::Kind::Fill;
            area_->colour = a_.colour;
            area_->pattern = a_.pattern;
            areaBoundary_ = (flags & 0x20) != 0;
            areaStrokes_.clear();
        }
        Outline(a, b, rx, ry);
        if (fill) EndArea();
        MoveTo(a);  // the current position stays at the first corner
    }

    // A box's closed outline from corner a, corners rounded by rx, ry.
    void Outline(Point a, Point b, double rx, double ry) {
        const double x1 = std::min(a.x, b.x), x2 = std::max(a.x, b.x);
        const double y1 = std::min(a.y, b.y), y2 = std::max(a.y, b.y);
        const double pi = std::numbers::pi;
        MoveTo({x1 + rx, y1});
        const auto corner = [&](double cx, double cy, double from) {
            if (rx > 0) ArcTo({cx, cy}, 1, rx, ry, 0, 0, from, from + pi / 2);
        };
        LineTo({x2 - rx, y1});
        corner(x2 - rx, y1 + ry, -pi / 2);
        LineTo({x2, y2 - ry});
        corner(x2 - rx, y2 - ry, 0);
        LineTo({x1 + rx, y2});
        corner(x1 + rx, y2 - ry, pi / 2);
        LineTo({x1, y1 + ry});
        corner(x1 + rx, y1 + ry, pi);
        CloseFigure();
    }

    void CharacterString(std::string_view chars) {
        if (chars.empty() || !Spend(1)) return;
        Figure f;
        f.kind = Figure::Kind::Text;
        f.colour = a_.colour;
        f.ops.push_back(PathOp::Move);
        f.points.push_back(cp_);
        f.text.reserve(chars.size());
        for (char c : chars)
            f.text.push_back(
                static_cast<char>(EbcdicToLatin1(static_cast<unsigned char>(c), EbcdicPage::Cp500)));
        f.cell = a_.cell.x > 0 && a_.cell.y > 0 ? a_.cell : defaultCell_;
        f.angle = a_.angle;
        // The current position moves to the end of the string, along its baseline.
        const double length = std::hypot(f.angle.x, f.angle.y);
        const double advance = f.cell.x * static_cast<double>(chars.size());
        cp_ = {cp_.x + f.angle.x / length * advance, cp_.y + f.angle.y / length * advance};
        stroke_ = kNone;
        subpathOpen_ = false;
        (area_ ? areaStrokes_ : graphics_.figures).push_back(std::move(f));
    }

    // The area's fill (unless its pattern leaves it empty), then its boundary lines.
    void EndArea() {
        if (!area_) return;
        if (area_->pattern != kNoFill && area_->pattern != kBlankFill && !area_->ops.empty())
            graphics_.figures.push_back(std::move(*area_));
        for (Figure& f : areaStrokes_) graphics_.figures.push_back(std::move(f));
        areaStrokes_.clear();
        area_.reset();
        stroke_ = kNone;
        subpathOpen_ = false;
    }

    Graphics& graphics_;
    const Point defaultCell_;
    const std::size_t budget_;
    Attributes a_;
    Point cp_;
    std::size_t stroke_ = kNone;  // the stroke a connected line goes on in
    std::optional<Figure> area_;  // the area being collected, with its path
    bool areaBoundary_ = false;
    bool subpathOpen_ = false;
    std::vector<Figure> areaStrokes_;  // its boundary lines and strings, drawn after the fill
};

}  // namespace

GraphicsDescriptor ReadGraphicsDataDescriptor(std::string_view d) {
    // Self-defining parameters: code, length of what follows, data. X'F6' is the window
    // specification: flags, reserved, coordinate format, unit base, x and y resolution,
    // image resolution, then left, right, bottom and top of the window.
    GraphicsDescriptor g;
    std::size_t pos = 0;
    while (pos + 2 <= d.size()) {
        const std::size_t length = Byte(d, pos + 1);
        if (pos + 2 + length > d.size()) break;
        const std::string_view p = d.substr(pos + 2, length);
        if (Byte(d, pos) == 0xF6 && p.size() >= 18) {
            const unsigned format = Byte(p, 2), base = Byte(p, 3);
            if (format != 0x00 || base > 1) g.readable = false;
            const double perTen = base == 1 ? 10 / 2.54 : 10;  // ten inches or ten centimetres
            g.xUnitsPerInch = Read2(p, 4) / perTen;
            g.yUnitsPerInch = Read2(p, 6) / perTen;
            g.xLeft = Signed2(p, 10);
            g.xRight = Signed2(p, 12);
            g.yBottom = Signed2(p, 14);
            g.yTop = Signed2(p, 16);
            g.windowGiven = true;
        }
        pos += 2 + length;
    }
    return g;
}

GocaResult ReadGoca(std::string_view content, const GraphicsDescriptor& descriptor, double areaWidth,
                    double areaHeight, double unitsPerInch, std::size_t pointBudget) {
    GocaResult result;
    if (!descriptor.readable) return result;
    double xl = 0, xr = areaWidth, yb = 0, yt = areaHeight, xUnits = unitsPerInch, yUnits = unitsPerInch;
    if (descriptor.windowGiven) {
        xl = descriptor.xLeft, xr = descriptor.xRight, yb = descriptor.yBottom, yt = descriptor.yTop;
        xUnits = descriptor.xUnitsPerInch, yUnits = descriptor.yUnitsPerInch;
    }
    if (xr <= xl || yt <= yb || xUnits <= 0 || yUnits <= 0 || unitsPerInch <= 0) return result;
    result.xLeft = xl;
    result.yTop = yt;
    result.windowWidth = xr - xl;
    result.windowHeight = yt - yb;
    result.naturalWidth = result.windowWidth / xUnits * unitsPerInch;
    result.naturalHeight = result.windowHeight / yUnits * unitsPerInch;

    auto graphics = std::make_shared<Graphics>();
    // Characters default to a cell of 1/10 by 1/6 inch.
    Interpreter run(*graphics, {xUnits / 10, yUnits / 6}, pointBudget);
    const auto damaged = [&result](std::size_t at) {
        result.status = GocaResult::Status::Damaged;
        result.damagedAt = at;
        return result;
    };
    // Segments: X'70', the length of the header that follows (name, two flag bytes, the
    // length of the orders, the predecessor's name), then the orders.
    std::size_t pos = 0;
    while (pos < content.size()) {
        if (Byte(content, pos) != kBeginSegment || pos + 2 > content.size()) return damaged(pos);
        const std::size_t header = Byte(content, pos + 1);
        if (header < 8 || pos + 2 + header > content.size()) return damaged(pos);
        const std::size_t start = pos + 2 + header, end = start + Read2(content, pos + 8);
        if (end > content.size()) return damaged(pos);
        run.BeginSegment((Byte(content, pos + 7) & 0x20) != 0);
        for (std::size_t at = start; at < end;) {
            const std::optional<Order> order = ReadOrder(content, at, end);
            if (!order) return damaged(at);
            run.Run(*order);
            if (run.overBudget) {
                result.status = GocaResult::Status::TooLarge;
                return result;
            }
            at += order->size;
        }
        pos = end;
    }
    run.End();
    result.points = run.points;
    result.status = run.partial ? GocaResult::Status::Partial : GocaResult::Status::Drawn;
    result.graphics = std::move(graphics);
    return result;
}

Drawing PlaceDrawing(const GocaResult& result, double x, double y, double width, double height, double clipX,
                     double clipY, double clipWidth, double clipHeight) {
    Drawing d;
    const double sx = width / result.windowWidth, sy = height / result.windowHeight;
    d.a = sx;
    d.d = -sy;  // the presentation space's y runs up
    d.e = x - result.xLeft * sx;
    d.f = y + result.yTop * sy;
    d.clipX = std::max(x, clipX);
    d.clipY = std::max(y, clipY);
    d.clipWidth = std::max(0.0, std::min(x + width, clipX + clipWidth) - d.clipX);
    d.clipHeight = std::max(0.0, std::min(y + height, clipY + clipHeight) - d.clipY);
    d.graphics = result.graphics;
    return d;
}

bool PatternInk(int pattern, int x, int y) {
    x &= 7, y &= 7;
    // Densities 1 to 8 are ordered dithers of 56, 48, 40, 32, 24, 16, 8 and 4 dots in 64.
    static constexpr unsigned char kBayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
        {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21}};
    static constexpr int kDots[8] = {56, 48, 40, 32, 24, 16, 8, 4};
    switch (pattern) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8: return kBayer[y][x] < kDots[pattern - 1];
        case 9: return x == 0;                 // vertical lines
        case 10: return y == 0;                // horizontal lines
        case 11: return (x + y) % 8 == 7;      // diagonal, bottom left to top right
        case 12: return (x + y) % 4 == 3;      // the same, twice as dense
        case 13: return x == y;                // diagonal, top left to bottom right
        case 14: return (x - y + 8) % 4 == 0;  // the same, twice as dense
        default: return true;
    }
}

}  // namespace knvw

"""GOCA graphics as the viewer draws them, checked on qelview's screenshots at zoom 50, 100
and 200 in every page rotation against an independent rendering.

The test writes an AFP page with three graphics objects: one on the page (lines, a filled
and an outlined box, a full arc, a filled area, a patterned area, a partial arc; placed by
position and trim), one in a page segment (a filled circle, a three-point arc and a fillet,
scaled to fit its area) and one in an overlay (no window of its own: the area in page
units; a character string and relative lines). It reads the same file back with a reader
of its own (structured fields, the window specification, segments and drawing orders, as
the format defines them), turns each figure into page-unit outlines, rasterises them with
Pillow at four times the resolution and compares: pixels the figure covers whole carry its
colour (a patterned area: the pattern's dot at that spot), pixels no figure comes near are
paper, and each figure's amount of ink is what its outline covers. A character string is
checked by where its ink lies. A graphics segment whose length runs past its data gives
the damage message and the frame.

Environment: QELVIEW_PROGRAM, QELVIEW_ARTIFACTS (see local_viewer.py). Needs Pillow.
"""
import math
import os
import struct
import unittest

from PIL import Image, ImageChops, ImageDraw, ImageFilter

from local_viewer import LocalViewerCase
from text_e2e import DPI, PAGE_H, PAGE_W, UNITS, Screen, Shot, field, fields, name8

SS = 8  # the oracle's samples a pixel, each way

# ---- writing: GOCA orders and objects ----


def xy(*values):
    return b"".join(struct.pack(">h", v) for v in values)


def order(code, params=b""):
    return bytes([code, len(params)]) + params


def segment(orders):
    """Begin Segment: X'70', 12, a name, two flag bytes, the orders' length, no predecessor."""
    return b"\x70\x0c" + b"SEG1" + b"\0\0" + struct.pack(">H", len(orders)) + bytes(4) + orders


def window(per_inch, xl, xr, yb, yt):
    """A Graphics Data Descriptor: drawing order subset, then the window specification
    (16-bit coordinates, unit base ten inches, resolution per ten inches, the window)."""
    res = struct.pack(">H", per_inch * 10)
    return (b"\xf7\x07\xb0\x00\x00\x02\x00\x01\x00" + b"\xf6\x12\x0a\x00\x00\x00" + res * 3 +
            xy(xl, xr, yb, yt))


def graphics_object(name, area, content, gdd=None, mapping=None):
    x, y, w, h = area
    obd = bytes([9, 0x4C, 2]) + w.to_bytes(3, "big") + h.to_bytes(3, "big")
    obp = (bytes([1, 23]) + x.to_bytes(3, "big") + y.to_bytes(3, "big") + struct.pack(">HH", 0, 0x2D00) + b"\0" +
           bytes(6) + struct.pack(">HH", 0, 0x2D00) + b"\x01")
    oeg = field(b"\xd3\xa6\x6b", obd) + field(b"\xd3\xac\x6b", obp)
    if mapping is not None:
        oeg += field(b"\xd3\xab\xbb", struct.pack(">H", 5) + bytes([3, 0x04, mapping]))
    if gdd is not None:
        oeg += field(b"\xd3\xa6\xbb", gdd)
    gad = b"".join(field(b"\xd3\xee\xbb", content[at:at + 3000]) for at in range(0, len(content), 3000))
    return (field(b"\xd3\xa8\xbb", name8(name)) + field(b"\xd3\xa8\xc7", name8(name)) + oeg +
            field(b"\xd3\xa9\xc7", name8(name)) + gad + field(b"\xd3\xa9\xbb", name8(name)))


def colour(oca):
    return order(0x26, struct.pack(">H", oca))


# On the page: an area of 2 x 1.5 inches at (0.25, 0.25) inch, its window the same at 1440 an
# inch, placed by position and trim.
PAGE_ORDERS = (
    bytes([0x19, 3]) + order(0xC1, xy(200, 1900, 1400, 1900)) +                           # black line, 3 wide
    colour(0x0002) + order(0xC0, b"\x40\x00" + xy(200, 1200, 800, 1700)) +                 # red box, filled
    colour(0x0001) + bytes([0x19, 2]) + order(0xC0, b"\x20\x00" + xy(1000, 1200, 1600, 1700)) +  # blue outline
    colour(0x0004) + order(0x22, xy(300, 300, 0, 0)) + order(0xC7, xy(2300, 1500) + b"\x01\x00") +  # green circle
    colour(0x000A) + bytes([0x68, 0x80]) + order(0xC1, xy(200, 200, 900, 200, 550, 900)) + order(0x60) +  # area
    colour(0x0009) + bytes([0x28, 4, 0x68, 0x80]) + order(0xC0, b"\x00\x00" + xy(1100, 200, 1700, 900)) +
    order(0x60) + bytes([0x28, 0x10]) +                                                    # patterned area
    colour(0x0010) + order(0x22, xy(250, 250, 0, 0)) +
    order(0xE3, xy(2550, 200, 2300, 600) + b"\x01\x00" + struct.pack(">HHHH", 0, 0, 180, 0)))  # partial arc
# In the page segment: window 200 x 100 at 100 an inch, scaled to fit an inch square.
SEGMENT_ORDERS = (
    colour(0x000B) + bytes([0x68, 0x80]) + order(0x22, xy(40, 40, 0, 0)) + order(0xC7, xy(100, 50) + b"\x01\x00") +
    order(0x60) + bytes([0x19, 2]) +
    colour(0x0008) + order(0xC6, xy(10, 10, 40, 40, 10, 90)) +                             # three-point arc
    colour(0x0002) + order(0xC5, xy(130, 90, 160, 10, 190, 90)))                            # fillet
# In the overlay: no window (the area in page units); a string and relative lines.
OVERLAY_ORDERS = (
    colour(0x000C) + order(0xC3, xy(100, 300) + "GOCA".encode("cp500")) +
    colour(0x0005) + bytes([0x19, 2]) + order(0xE1, xy(1500, 300) + bytes([120, 0, 0, 120, 0x88, 0, 0, 60])))

PAGE_AREA = (360, 360, 2880, 2160)
SEGMENT_AT, SEGMENT_AREA = (3600, 360), (0, 0, 1440, 1440)
OVERLAY_AT, OVERLAY_AREA = (360, 2880), (0, 0, 2880, 1800)


def write_afp(path, damaged=False):
    page_content = segment(PAGE_ORDERS)
    if damaged:
        page_content = page_content[:8] + b"\x7f\xff" + page_content[10:]
    graphics = graphics_object("G1", PAGE_AREA, page_content, window(1440, 0, 2880, 0, 2160), 0x10)
    seg = (field(b"\xd3\xa8\x5f", name8("S1")) +
           graphics_object("G2", SEGMENT_AREA, segment(SEGMENT_ORDERS), window(100, 0, 200, 0, 100), 0x20) +
           field(b"\xd3\xa9\x5f", name8("S1")))
    overlay = (field(b"\xd3\xa8\xdf", name8("O1")) +
               graphics_object("G3", OVERLAY_AREA, segment(OVERLAY_ORDERS), None, 0x10) +
               field(b"\xd3\xa9\xdf", name8("O1")))
    size = PAGE_W.to_bytes(3, "big") + PAGE_H.to_bytes(3, "big")
    pgd = bytes([0, 0]) + struct.pack(">HH", 10 * UNITS, 10 * UNITS) + size + bytes(3)
    includes = (field(b"\xd3\xaf\x5f", name8("S1") + SEGMENT_AT[0].to_bytes(3, "big") + SEGMENT_AT[1].to_bytes(3, "big")) +
                field(b"\xd3\xaf\xd8", name8("O1") + OVERLAY_AT[0].to_bytes(3, "big") +
                      OVERLAY_AT[1].to_bytes(3, "big") + bytes(6)))
    afp = (seg + overlay + field(b"\xd3\xa8\xa8", name8("GOCA")) + field(b"\xd3\xa8\xaf", name8("P1")) +
           field(b"\xd3\xa8\xc9") + field(b"\xd3\xa6\xaf", pgd) + field(b"\xd3\xa9\xc9") + graphics + includes +
           field(b"\xd3\xa9\xaf", name8("P1")) + field(b"\xd3\xa9\xa8", name8("GOCA")))
    with open(path, "wb") as f:
        f.write(afp)
    return afp


# ---- reading: the file, from the format ----

OCA = {0x0001: (0, 0, 255), 0x0002: (255, 0, 0), 0x0004: (0, 255, 0), 0x0005: (0, 255, 255), 0x0008: (0, 0, 0),
       0x0009: (0, 0, 170), 0x000A: (255, 128, 0), 0x000B: (170, 0, 170), 0x000C: (0, 146, 0),
       0x0010: (144, 48, 0)}
NORMAL_LINE = UNITS / 100  # a normal line width: a hundredth of an inch


def s16(data, at):
    return struct.unpack(">h", data[at:at + 2])[0]


def orders_of(data):
    """(code, parameters) of each order in the segments of GOCA data."""
    pos = 0
    while pos < len(data):
        assert data[pos] == 0x70
        header = data[pos + 1]
        start = pos + 2 + header
        end = start + struct.unpack(">H", data[pos + 8:pos + 10])[0]
        at = start
        while at < end:
            code = data[at]
            if code == 0:
                yield code, b""
                at += 1
            elif code & 0x88 == 0x08:  # fixed two bytes
                yield code, data[at + 1:at + 2]
                at += 2
            else:
                yield code, data[at + 2:at + 2 + data[at + 1]]
                at += 2 + data[at + 1]
        pos = end


def arc_points(cx, cy, m, p, q, r, s, t0, t1, steps_per_turn=720):
    n = max(2, int(abs(t1 - t0) / (2 * math.pi) * steps_per_turn))
    return [(cx + m * (p * math.cos(t) + r * math.sin(t)), cy + m * (s * math.cos(t) + q * math.sin(t)))
            for t in (t0 + (t1 - t0) * k / n for k in range(n + 1))]


def figures_of(data, cell):
    """The figures in presentation-space coordinates: ('stroke', points, width, colour,
    closed), ('fill', [polygon...], colour, pattern), ('text', origin, angle, cell, colour,
    count)."""
    out, cp = [], (0, 0)
    attrs = {"colour": (0, 0, 0), "width": 1, "pattern": 0x10, "arc": (1, 1, 0, 0)}
    area = None
    for code, prm in orders_of(data):
        if code == 0x26:
            attrs["colour"] = OCA[struct.unpack(">H", prm)[0]]
        elif code == 0x19:
            attrs["width"] = prm[0] or 1
        elif code == 0x28:
            attrs["pattern"] = prm[0] or 0x10
        elif code == 0x22:
            attrs["arc"] = tuple(s16(prm, k) for k in (0, 2, 4, 6))
        elif code == 0x68:
            area = {"polys": [], "colour": attrs["colour"], "pattern": attrs["pattern"]}
        elif code == 0x60:
            out.append(("fill", area["polys"], area["colour"], area["pattern"]))
            area = None
        else:
            pts = [(s16(prm, k), s16(prm, k + 2)) for k in range(0, len(prm) - 3, 4)]
            if code == 0xC1:  # line from the first point
                path, closed = pts, False
            elif code == 0xC0:  # box: flags, reserved, two corners
                (x1, y1), (x2, y2) = (s16(prm, 2), s16(prm, 4)), (s16(prm, 6), s16(prm, 8))
                path, closed = [(x1, y1), (x2, y1), (x2, y2), (x1, y2)], True
                if area is None and prm[0] & 0x40:
                    out.append(("fill", [path], attrs["colour"], attrs["pattern"]))
                    path = None
            elif code == 0xC7:  # full arc: centre, multiplier
                m = prm[4] + prm[5] / 256
                path, closed = arc_points(*pts[0], m, *attrs["arc"], 0, 2 * math.pi)[:-1], True
            elif code == 0xE3:  # partial arc: start, centre, multiplier, start angle, sweep
                (x0, y0), (cx, cy) = pts[0], pts[1]
                m = prm[8] + prm[9] / 256
                a0 = math.radians(struct.unpack(">H", prm[10:12])[0] + struct.unpack(">H", prm[12:14])[0] / 65536)
                sweep = math.radians(struct.unpack(">H", prm[14:16])[0] + struct.unpack(">H", prm[16:18])[0] / 65536)
                path, closed = [(x0, y0)] + arc_points(cx, cy, m, *attrs["arc"], a0, a0 + sweep), False
            elif code == 0xC6:  # three points: the circle through them
                (ax, ay), (bx, by), (ex, ey) = pts
                d = 2 * (ax * (by - ey) + bx * (ey - ay) + ex * (ay - by))
                ux = ((ax * ax + ay * ay) * (by - ey) + (bx * bx + by * by) * (ey - ay) + (ex * ex + ey * ey) * (ay - by)) / d
                uy = ((ax * ax + ay * ay) * (ex - bx) + (bx * bx + by * by) * (ax - ex) + (ex * ex + ey * ey) * (bx - ax)) / d
                radius = math.hypot(ax - ux, ay - uy)
                t0, tm, te = (math.atan2(py - uy, px - ux) for px, py in pts)
                to_end, to_mid = (te - t0) % (2 * math.pi), (tm - t0) % (2 * math.pi)
                sweep = to_end if to_mid <= to_end else to_end - 2 * math.pi
                path, closed = arc_points(ux, uy, radius, 1, 1, 0, 0, t0, t0 + sweep), False
            elif code == 0xC5:  # fillet of three points: one parabola
                (ax, ay), (bx, by), (ex, ey) = pts
                path = [((1 - t) ** 2 * ax + 2 * (1 - t) * t * bx + t * t * ex,
                         (1 - t) ** 2 * ay + 2 * (1 - t) * t * by + t * t * ey) for t in (k / 200 for k in range(201))]
                closed = False
            elif code == 0xE1:  # relative line: a start, then byte offsets
                path = [pts[0]]
                for k in range(4, len(prm), 2):
                    dx, dy = struct.unpack(">bb", prm[k:k + 2])
                    path.append((path[-1][0] + dx, path[-1][1] + dy))
                closed = False
            elif code == 0xC3:  # string: start, characters
                out.append(("text", pts[0], (1, 0), cell, attrs["colour"], len(prm) - 4))
                continue
            else:
                continue
            if path is None:
                continue
            if area is not None:
                area["polys"].append(path)
            else:
                out.append(("stroke", path, attrs["width"], attrs["colour"], closed))
            cp = path[-1]
    del cp
    return out


def read_figures(data):
    """Each figure of the page in page units: ('stroke', points, width, colour, closed),
    ('fill', polygons, colour, pattern), ('text', origin, direction, (cell w, h), colour,
    count), with page segments and overlays placed where they are included."""
    resources, page, current, obj = {}, [], None, None
    for _, sf, body in fields(data):
        if sf in (b"\xd3\xa8\x5f", b"\xd3\xa8\xdf"):
            current = resources.setdefault(body[:8], [])
        elif sf == b"\xd3\xa8\xaf":
            current = page
        elif sf in (b"\xd3\xaf\x5f", b"\xd3\xaf\xd8"):
            dx, dy = int.from_bytes(body[8:11], "big"), int.from_bytes(body[11:14], "big")
            page.extend(moved(f, lambda x, y: (x + dx, y + dy)) for f in resources[body[:8]])
        elif sf == b"\xd3\xa8\xbb":
            obj = {"data": b"", "mapping": 0x20, "window": None}
        elif obj is not None and sf == b"\xd3\xa6\x6b":
            obj["size"] = (int.from_bytes(body[3:6], "big"), int.from_bytes(body[6:9], "big"))
        elif obj is not None and sf == b"\xd3\xac\x6b":
            obj["at"] = (int.from_bytes(body[2:5], "big"), int.from_bytes(body[5:8], "big"))
        elif obj is not None and sf == b"\xd3\xab\xbb":
            obj["mapping"] = body[4]
        elif obj is not None and sf == b"\xd3\xa6\xbb":
            at = body.index(b"\xf6")
            per_inch = struct.unpack(">H", body[at + 6:at + 8])[0] / 10
            obj["window"] = (per_inch,) + tuple(s16(body, at + 12 + 2 * k) for k in range(4))
        elif obj is not None and sf == b"\xd3\xee\xbb":
            obj["data"] += body
        elif obj is not None and sf == b"\xd3\xa9\xbb":
            (ax, ay), (aw, ah) = obj["at"], obj["size"]
            per_inch, xl, xr, yb, yt = obj["window"] or (UNITS, 0, aw, 0, ah)
            w, h = (xr - xl) / per_inch * UNITS, (yt - yb) / per_inch * UNITS
            if obj["mapping"] == 0x20:  # scale to fit, centred
                k = min(aw / w, ah / h)
                x0, y0, sx, sy = ax + (aw - w * k) / 2, ay + (ah - h * k) / 2, k, k
            else:  # position and trim: the window's top-left at the area's
                x0, y0, sx, sy = ax, ay, 1, 1
            unit_x, unit_y = UNITS / per_inch * sx, UNITS / per_inch * sy
            to_page = lambda gx, gy: (x0 + (gx - xl) * unit_x, y0 + (yt - gy) * unit_y)  # noqa: E731
            cell = (per_inch / 10, per_inch / 6)
            for f in figures_of(obj["data"], cell):
                current.append(scaled(moved(f, to_page), unit_x))
            obj = None
    return page


def moved(f, to):
    if f[0] == "stroke":
        return ("stroke", [to(*p) for p in f[1]]) + f[2:]
    if f[0] == "fill":
        return ("fill", [[to(*p) for p in poly] for poly in f[1]]) + f[2:]
    ox, oy = to(*f[1])
    ex, ey = to(f[1][0] + f[2][0], f[1][1] + f[2][1])
    return ("text", (ox, oy), (ex - ox, ey - oy)) + f[3:]


def scaled(f, unit):
    """A string's cell from presentation units to page units (its direction stays)."""
    if f[0] != "text":
        return f
    return f[:3] + ((f[3][0] * unit, f[3][1] * unit),) + f[4:]


# ---- drawing the oracle and comparing ----

BAYER = [[0, 32, 8, 40, 2, 34, 10, 42], [48, 16, 56, 24, 50, 18, 58, 26], [12, 44, 4, 36, 14, 46, 6, 38],
         [60, 28, 52, 20, 62, 30, 54, 22], [3, 35, 11, 43, 1, 33, 9, 41], [51, 19, 59, 27, 49, 17, 57, 25],
         [15, 47, 7, 39, 13, 45, 5, 37], [63, 31, 55, 23, 61, 29, 53, 21]]
DOTS = {1: 56, 2: 48, 3: 40, 4: 32, 5: 24, 6: 16, 7: 8, 8: 4}


def pattern_ink(pattern, x, y):
    """The dot of a pattern at a page spot: 8 x 8 cells of dots a 96th of an inch, from
    the page's top-left corner."""
    bx, by = int(x * DPI / UNITS) % 8, int(y * DPI / UNITS) % 8
    return BAYER[by][bx] < DOTS[pattern] if pattern in DOTS else True


def outline(f, s):
    """The figure as polygons in screen pixels at rotation 0 (scale s), for filling:
    a stroke as a quadrilateral per piece (box corners mitred), a fill as its polygons."""
    if f[0] == "fill":
        return [[(x * s, y * s) for x, y in poly] for poly in f[1]], True
    _, pts, width, _, closed = f
    half = max(width * NORMAL_LINE * s, 1.0) / 2
    pts = [(x * s, y * s) for x, y in pts] + ([(pts[0][0] * s, pts[0][1] * s)] if closed else [])
    quads = []
    for (x1, y1), (x2, y2) in zip(pts, pts[1:]):
        length = math.hypot(x2 - x1, y2 - y1)
        if length == 0:
            continue
        nx, ny = -(y2 - y1) / length * half, (x2 - x1) / length * half
        quads.append([(x1 + nx, y1 + ny), (x2 + nx, y2 + ny), (x2 - nx, y2 - ny), (x1 - nx, y1 - ny)])
    if closed and len(pts) == 5:  # a box: the corners' squares
        quads += [[(x - half, y - half), (x + half, y - half), (x + half, y + half), (x - half, y + half)]
                  for x, y in pts[:4]]
    return quads, False


def coverage(f, s, box):
    """The figure over the pixels of box (screen, rotation 0), as 'L' images: how much of
    each pixel it covers, and whether the pixel's centre lies inside it by a quarter pixel
    and more (255) or outside by as much (0; the window layer draws without smoothing, so
    a pixel is ink when its centre is inside)."""
    x0, y0, x1, y1 = box
    fine = Image.new("L", ((x1 - x0) * SS, (y1 - y0) * SS), 0)
    polys, even_odd = outline(f, s)
    for poly in polys:
        layer = Image.new("L", fine.size, 0)
        ImageDraw.Draw(layer).polygon([((x - x0) * SS, (y - y0) * SS) for x, y in poly], fill=255)
        # The alternate rule: each polygon of an area toggles what it covers.
        fine = ImageChops.difference(fine, layer) if even_odd else ImageChops.lighter(fine, layer)
    size = (x1 - x0, y1 - y0)
    band = ImageFilter.MinFilter(SS // 2 + 1), ImageFilter.MaxFilter(SS // 2 + 1)
    sure_in = fine.filter(band[0]).resize(size, Image.Resampling.NEAREST)
    maybe_in = fine.filter(band[1]).resize(size, Image.Resampling.NEAREST)
    return fine.reduce(SS), sure_in, maybe_in


def screen_box(f, s):
    if f[0] == "text":
        (ox, oy), _, (cw, ch), _, n = f[1:]
        xs, ys = [ox * s, (ox + cw * n) * s], [(oy - ch) * s, (oy + ch / 3) * s]
    else:
        pts = f[1] if f[0] == "stroke" else [p for poly in f[1] for p in poly]
        xs, ys = [p[0] * s for p in pts], [p[1] * s for p in pts]
    return int(min(xs)) - 3, int(min(ys)) - 3, int(math.ceil(max(xs))) + 4, int(math.ceil(max(ys))) + 4


def alpha(pixel, colour):
    parts = [(255 - p) / (255 - c) for p, c in zip(pixel, colour) if c < 200]
    return sum(parts) / len(parts)


TRANSPOSE = {90: Image.Transpose.ROTATE_270, 180: Image.Transpose.ROTATE_180, 270: Image.Transpose.ROTATE_90}


class GocaGraphics(LocalViewerCase, artifacts="goca_e2e", size=(1100, 1000)):
    def test_graphics_match_an_independent_rendering(self):
        path = os.path.join(self.work, "goca.afp")
        write_afp(path)
        figures = read_figures(open(path, "rb").read())
        self.assertEqual(sorted(f[0] for f in figures), ["fill"] * 4 + ["stroke"] * 7 + ["text"])
        views = [(zoom, rotation) for zoom in (100, 50, 200) for rotation in (0, 90, 180, 270)]
        lines = ["expect-status Page 1 of 1"] + self.view_lines(views)
        events = self.view(path, "\n".join(lines + ["quit", ""]))
        self.assertNotIn("messagebox", [e.get("source") for e in events])  # nothing damaged
        notdrawn = [e["text"] for e in events if e.get("source") == "engine" and e.get("name") == "VSGetPageNotDrawn"]
        self.assertEqual(notdrawn[:1], [""])
        for zoom, rotation in views:
            with self.subTest(zoom=zoom, rotation=rotation):
                self.check_shot(zoom, rotation, figures)

    def check_shot(self, zoom, rotation, figures):
        screen = Screen(zoom, rotation)
        shot = Shot(self.view_shot(zoom, rotation), screen)
        s = screen.s
        page_w, page_h = round(PAGE_W * s), round(PAGE_H * s)
        got = shot.image.crop((shot.left, shot.top, shot.left + round(screen.width), shot.top + round(screen.height)))
        near = Image.new("L", (page_w, page_h), 0)  # where some figure may put ink, rotation 0
        for f in figures:
            box = screen_box(f, s)
            if f[0] == "text":
                near.paste(255, box)
                continue
            cover = coverage(f, s, box)
            near.paste(ImageChops.lighter(near.crop(box), cover[2]), box[:2])
            self.check_figure(f, zoom, rotation, screen, got, cover, box)
        self.check_paper(got, near, rotation)
        for f in figures:
            if f[0] == "text":
                self.check_text(f, zoom, rotation, screen, got)

    def to_screen(self, rotation, screen, x, y):
        """A pixel at rotation 0 to the pixel it becomes on the turned page."""
        w, h = round(PAGE_W * screen.s), round(PAGE_H * screen.s)
        return {0: (x, y), 90: (h - 1 - y, x), 180: (w - 1 - x, h - 1 - y), 270: (y, w - 1 - x)}[rotation]

    def check_figure(self, f, zoom, rotation, screen, got, cover, box):
        """Pixels whose centres lie inside the figure carry its colour (a pattern: its dot
        there, at 100 and 200 %); the ink near it is about as much as it covers."""
        colour = f[3] if f[0] == "stroke" else f[2]
        pattern = f[3] if f[0] == "fill" else 0x10
        amount, sure_in, maybe_in = cover
        width, height = amount.size
        expected_ink = found_ink = 0
        wrong = []
        for y in range(height):
            for x in range(width):
                if not maybe_in.getpixel((x, y)):
                    continue
                px, py = box[0] + x, box[1] + y
                sx, sy = self.to_screen(rotation, screen, px, py)
                pixel = got.getpixel((sx, sy))
                ink = pattern == 0x10 or pattern_ink(pattern, (px + 0.5) / screen.s, (py + 0.5) / screen.s)
                density = 1 if pattern == 0x10 else DOTS[pattern] / 64
                expected_ink += amount.getpixel((x, y)) / 255 * (ink if zoom >= 100 else density)
                found_ink += alpha(pixel, colour)
                if sure_in.getpixel((x, y)) and (zoom >= 100 or pattern == 0x10):
                    want = colour if ink else (255, 255, 255)
                    if max(abs(p - q) for p, q in zip(pixel, want)) > 6:
                        wrong.append(((sx, sy), pixel, want))
        self.assertEqual(wrong[:5], [], (f[0], colour, len(wrong)))
        # Edges round to whole pixels: a line a pixel and a half wide may come out one wide.
        self.assertGreater(found_ink / expected_ink, 0.6, (f[0], colour))
        self.assertLess(found_ink / expected_ink, 1.5, (f[0], colour))

    def check_paper(self, got, near, rotation):
        """Away from every figure (a pixel and more), the page is paper."""
        near = near.filter(ImageFilter.MaxFilter(5))
        if rotation:
            near = near.transpose(TRANSPOSE[rotation])
        ink = got.convert("L").point(lambda v: 255 if v < 245 else 0)
        stray = ImageChops.multiply(ink, ImageChops.invert(near))
        self.assertIsNone(stray.getbbox(), "ink away from the figures")

    def check_text(self, f, zoom, rotation, screen, got):
        """The string's ink: its colour, within its cells along the baseline (thin strokes
        at zoom 50 cover no pixel whole)."""
        s = screen.s
        box = screen_box(f, s)
        inside = [self.to_screen(rotation, screen, x, y) for x in range(box[0] + 3, box[2] - 4)
                  for y in range(box[1] + 3, box[3] - 4)]
        strongest = max(alpha(got.getpixel(p), f[4]) for p in inside)
        self.assertGreater(strongest, 0.8 if zoom >= 100 else 0.5)

    def test_damaged_graphics_show_the_frame_and_the_message(self):
        path = os.path.join(self.work, "damaged.afp")
        afp = write_afp(path, damaged=True)
        at = afp.index(b"\xd3\xee\xbb", afp.index(b"\xd3\xa8\xaf")) + 6
        shot = self.shot("damaged")
        events = self.view(path, "\n".join(["expect-status Page 1 of 1 - 1 graphic not drawn", f"screenshot {shot}",
                                            "quit", ""]))
        boxes = [e["text"] for e in events if e.get("source") == "messagebox"]
        self.assertEqual(boxes, [f"The document is damaged at byte {at}. "
                                 "The pages show what could be read up to the damage."])
        # The page's graphic is its grey frame, with none of its colours inside.
        image = Shot(shot, Screen(100, 0))
        x1, y1 = (PAGE_AREA[0] * DPI) // UNITS, (PAGE_AREA[1] * DPI) // UNITS
        edge = {image.pixel(x, y) for x in range(x1 + 20, x1 + 60) for y in range(y1 - 1, y1 + 2)}
        self.assertGreater(len(edge), 1)
        red_box = [image.pixel(x, y) for x in range(x1 + 20, x1 + 50) for y in range(y1 + 40, y1 + 60)]
        self.assertEqual(set(red_box), {(255, 255, 255)})


if __name__ == "__main__":
    unittest.main()

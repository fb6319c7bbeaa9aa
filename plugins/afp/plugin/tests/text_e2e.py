"""Presentation text as the viewer draws it: text in the four orientations, standard and
extended colours, rules, underscores and overstrike, checked on qelview's screenshots at
zoom 50, 100 and 200 in every page rotation.

The test writes the AFP page itself, then reads that file back with a small reader of its
own (structured fields and text control sequences) and draws what it reads with Pillow,
each character in DejaVu Sans Mono centred in a cell of 1/10 by 1/6 inch, em 0.85 of the
cell height. Each run's ink box on the screenshot must lie within a pixel of the drawn
one (one and a half at zoom 50) and be of the run's colour; each rule and underscore must cover the
pixels its rectangle covers, in its colour, and nothing around it.

Environment:
  QELVIEW_PROGRAM    qelview (its install tree's lib/ holds the plug-in and the engine)
  QELVIEW_ARTIFACTS  the directory for the screenshots
"""
import os
import struct
import subprocess
import unittest

from PIL import Image, ImageDraw, ImageFont

from local_viewer import LocalViewerCase

DPI = 96
UNITS = 1440  # page units an inch
PAGE_W, PAGE_H = 4 * UNITS, int(3.5 * UNITS)
CELL_W, CELL_H = UNITS // 10, UNITS // 6
EM = min(CELL_W / 0.6, CELL_H * 0.85)
WHITE = (255, 255, 255)
DESK = (209, 209, 209)  # around the page


# ---- writing the page ----

def field(sf_id, data=b""):
    """A structured field: 0x5A, the length (its bytes after 0x5A), the identifier, flags
    and two reserved bytes, then the data."""
    return b"\x5a" + struct.pack(">H", 8 + len(data)) + sf_id + b"\0\0\0" + data


def name8(text):
    return text.ljust(8)[:8].encode("cp500")


def seq(kind, args=b""):
    """One unchained control sequence."""
    return b"\x2b\xd3" + bytes([2 + len(args), kind]) + args


def s2(value):
    return struct.pack(">h", value)


STO = {0: b"\x00\x00\x2d\x00", 90: b"\x2d\x00\x5a\x00", 180: b"\x5a\x00\x87\x00", 270: b"\x87\x00\x00\x00"}


def sto(degrees):
    return seq(0xF6, STO[degrees])


def stc(value):
    return seq(0x74, struct.pack(">H", value) + b"\x00")


def sec(space, sizes, value):
    return seq(0x80, bytes([0, space, 0, 0, 0, 0]) + bytes(sizes).ljust(4, b"\0") + bytes(value))


def ami(i):
    return seq(0xC6, s2(i))


def amb(b):
    return seq(0xD2, s2(b))


def rmi(i):
    return seq(0xC8, s2(i))


def rmb(b):
    return seq(0xD4, s2(b))


def trn(text):
    return seq(0xDA, text.encode("cp500"))


def rule(kind, length, width):
    return seq(kind, s2(length) + s2(width) + b"\x00")


def usc(flags):
    return seq(0x76, bytes([flags]))


def ovs(flags, char):
    return seq(0x72, bytes([flags, 0]) + char.encode("cp500"))


# The page: (description, control sequences). The runs checked by their ink box have no
# underscore; everything lies apart from everything else.
CONTENT = [
    ("black text at 0 degrees", sto(0) + ami(720) + amb(720) + trn("Alpha")),
    ("relative moves", rmi(288) + rmb(240) + trn("Rel")),
    ("blue at 90 degrees", sto(90) + stc(0x0001) + ami(1440) + amb(720) + trn("Beta")),
    ("RGB at 180 degrees", sto(180) + sec(0x01, [8, 8, 8], [200, 30, 30]) + ami(720) + amb(720) + trn("Gamma")),
    ("CMYK at 270 degrees", sto(270) + sec(0x04, [8, 8, 8, 8], [0, 255, 0, 64]) + ami(1440) + amb(720) +
     trn("Delta")),
    ("dark green rule", sto(0) + stc(0x000C) + ami(2160) + amb(1440) + rule(0xE4, 1440, 45)),
    ("orange rule down", sec(0x40, [16], [0, 0x0A]) + ami(1440) + amb(1800) + rule(0xE6, 1080, 45)),
    ("purple rule at 90 degrees", sto(90) + stc(0x000B) + ami(2880) + amb(2160) + rule(0xE4, 720, 45)),
    ("brown underscore", sto(0) + stc(0x0010) + usc(0x01) + ami(2160) + amb(2520) + trn("Under") + usc(0)),
    ("red underscore at 180 degrees", sto(180) + stc(0x0002) + usc(0x01) + ami(2880) + amb(1440) + trn("Turn") +
     usc(0)),
    ("overstrike", sto(0) + stc(0x0009) + ovs(0x01, "X") + ami(2160) + amb(4320) + trn("Over") + ovs(0, "X")),
]


def write_afp(path):
    size = PAGE_W.to_bytes(3, "big") + PAGE_H.to_bytes(3, "big")
    pgd = bytes([0, 0]) + struct.pack(">HH", 10 * UNITS, 10 * UNITS) + size + bytes(3)
    ptd = bytes([0, 0]) + struct.pack(">HH", 10 * UNITS, 10 * UNITS) + size + bytes(2)
    text = b"".join(controls for _, controls in CONTENT)
    afp = (field(b"\xd3\xa8\xa8", name8("TEXT")) + field(b"\xd3\xa8\xaf", name8("P1")) + field(b"\xd3\xa8\xc9") +
           field(b"\xd3\xa6\xaf", pgd) + field(b"\xd3\xb1\x9b", ptd) + field(b"\xd3\xa9\xc9") +
           field(b"\xd3\xa8\x9b") + field(b"\xd3\xee\x9b", text) + field(b"\xd3\xa9\x9b") +
           field(b"\xd3\xa9\xaf", name8("P1")) + field(b"\xd3\xa9\xa8", name8("TEXT")))
    with open(path, "wb") as f:
        f.write(afp)


# ---- reading it back ----

OCA = {0x0001: (0, 0, 255), 0x0002: (255, 0, 0), 0x0009: (0, 0, 170), 0x000A: (255, 128, 0),
       0x000B: (170, 0, 170), 0x000C: (0, 146, 0), 0x0010: (144, 48, 0)}


def axes(degrees):
    """Origin (in page sizes) and the inline and baseline directions of an orientation."""
    return {0: ((0, 0), (1, 0), (0, 1)), 90: ((1, 0), (0, 1), (-1, 0)),
            180: ((1, 1), (-1, 0), (0, -1)), 270: ((0, 1), (0, -1), (1, 0))}[degrees]


def to_page(degrees, i, b):
    (ox, oy), (ix, iy), (bx, by) = axes(degrees)
    return ox * PAGE_W + i * ix + b * bx, oy * PAGE_H + i * iy + b * by


def rect(degrees, i1, b1, i2, b2):
    x1, y1 = to_page(degrees, i1, b1)
    x2, y2 = to_page(degrees, i2, b2)
    return min(x1, x2), min(y1, y2), max(x1, x2), max(y1, y2)


def fields(data):
    """(offset, identifier, data) of each structured field."""
    pos = 0
    while pos < len(data):
        assert data[pos] == 0x5A, pos
        length = struct.unpack(">H", data[pos + 1:pos + 3])[0]
        yield pos, data[pos + 3:pos + 6], data[pos + 9:pos + 1 + length]
        pos += 1 + length


def controls(body):
    """(function type without its chaining bit, parameters) of each unchained control
    sequence of presentation text data."""
    at = 0
    while at < len(body):
        assert body[at:at + 2] == b"\x2b\xd3", at
        size, kind = body[at + 2], body[at + 3] & 0xFE
        yield kind, body[at + 4:at + 2 + size]
        at += 2 + size


ORIENTATION = {b"\x00\x00": 0, b"\x2d\x00": 90, b"\x5a\x00": 180, b"\x87\x00": 270}  # STO's inline direction


def read_afp(path):
    """Runs (text, page x and y of the start, orientation, colour, overstrike character)
    and bars (page rectangle, colour) of the page."""
    with open(path, "rb") as f:
        data = f.read()
    runs, bars = [], []
    for _, sf_id, body in fields(data):
        if sf_id != b"\xd3\xee\x9b":
            continue
        i = b = 0
        degrees, colour, underscore, over = 0, (0, 0, 0), False, None
        for kind, args in controls(body):
            if kind == 0xF6:
                degrees = ORIENTATION[args[:2]]
            elif kind == 0xC6:
                i = struct.unpack(">h", args)[0]
            elif kind == 0xC8:
                i += struct.unpack(">h", args)[0]
            elif kind == 0xD2:
                b = struct.unpack(">h", args)[0]
            elif kind == 0xD4:
                b += struct.unpack(">h", args)[0]
            elif kind == 0x74:
                colour = OCA[struct.unpack(">H", args[:2])[0]]
            elif kind == 0x80:
                space, value = args[1], args[10:]
                if space == 0x01:
                    colour = tuple(value[:3])
                elif space == 0x04:
                    c, m, y, k = (v / 255 for v in value[:4])
                    colour = tuple(round(255 * (1 - v) * (1 - k)) for v in (c, m, y))
                elif space == 0x40:
                    colour = OCA[struct.unpack(">H", value[:2])[0]]
            elif kind == 0x76:
                underscore = args[0] not in (0, 0xFF)
            elif kind == 0x72:
                over = args[2:3].decode("cp500") if args[0] not in (0, 0xFF) else None
            elif kind == 0xDA:
                text = args.decode("cp500")
                x, y = to_page(degrees, i, b)
                runs.append((text, x, y, degrees, colour, over))
                if underscore:
                    # A tenth of the cell below the baseline, a twelfth thick.
                    top = b + CELL_H / 10
                    bars.append((rect(degrees, i, top, i + CELL_W * len(text), top + CELL_H / 12), colour))
                i += CELL_W * len(text)
            elif kind in (0xE4, 0xE6):
                length, width = struct.unpack(">hh", args[:4])
                width += args[4] / 256
                far = (i + length, b + width) if kind == 0xE4 else (i + width, b + length)
                bars.append((rect(degrees, i, b, *far), colour))
    return runs, bars


# ---- drawing and comparing ----

FONT_FILE = subprocess.run(["fc-match", "-f", "%{file}", "DejaVu Sans Mono"], capture_output=True,
                           text=True, check=True).stdout
FINE = 8  # the drawing's pixels to a screen pixel


class Screen:
    """Page units to screen pixels (relative to the page's top-left corner on the screen)
    at a zoom and a clockwise page rotation."""

    def __init__(self, zoom, rotation):
        self.s = zoom / 100 * DPI / UNITS
        self.rotation = rotation
        self.width = (PAGE_H if rotation in (90, 270) else PAGE_W) * self.s
        self.height = (PAGE_W if rotation in (90, 270) else PAGE_H) * self.s

    def point(self, x, y):
        s, w, h = self.s, PAGE_W * self.s, PAGE_H * self.s
        return {0: (s * x, s * y), 90: (h - s * y, s * x), 180: (w - s * x, h - s * y),
                270: (s * y, w - s * x)}[self.rotation]

    def box(self, x1, y1, x2, y2):
        (a, b), (c, d) = self.point(x1, y1), self.point(x2, y2)
        return min(a, c), min(b, d), max(a, c), max(b, d)


def run_ink_box(run, screen):
    """The ink box of a run (screen pixels, floats) as Pillow draws it, found on a fine
    drawing of the run turned by its orientation and the page rotation."""
    text, x, y, degrees, _, over = run
    scale = screen.s * FINE
    font = ImageFont.truetype(FONT_FILE, max(1, round(EM * scale)))
    cell = CELL_W * scale
    pad = int(CELL_H * scale * 2)
    canvas = Image.new("L", (int(cell * len(text)) + 2 * pad, 2 * pad), 0)
    draw = ImageDraw.Draw(canvas)
    for n, ch in enumerate(text):
        for glyph in [ch] + ([over] if over else []):
            left = pad + n * cell + (cell - font.getlength(glyph)) / 2
            draw.text((round(left), pad), glyph, fill=255, font=font, anchor="ls")
    # The run's start (pad, pad) follows the turn.
    turn = (degrees + screen.rotation) % 360
    w, h = canvas.size
    ox, oy = {0: (pad, pad), 90: (h - pad, pad), 180: (w - pad, h - pad), 270: (pad, w - pad)}[turn]
    canvas = canvas.transpose({0: None, 90: Image.Transpose.ROTATE_270, 180: Image.Transpose.ROTATE_180,
                               270: Image.Transpose.ROTATE_90}[turn]) if turn else canvas
    ink = canvas.point(lambda v: 255 if v >= 96 else 0).getbbox()
    sx, sy = screen.point(x, y)
    return (sx + (ink[0] - ox) / FINE, sy + (ink[1] - oy) / FINE, sx + (ink[2] - ox) / FINE,
            sy + (ink[3] - oy) / FINE)


def widened(box):
    """A screen box at least a pixel across and down: a thinner bar is drawn a pixel thick
    about its middle."""
    x1, y1, x2, y2 = box
    if x2 - x1 < 1:
        x1, x2 = (x1 + x2) / 2 - 0.5, (x1 + x2) / 2 + 0.5
    if y2 - y1 < 1:
        y1, y2 = (y1 + y2) / 2 - 0.5, (y1 + y2) / 2 + 0.5
    return x1, y1, x2, y2


def covered(px, py, box):
    """Whether screen pixel (px, py) belongs to the box: the window layer fills shapes
    without smoothing, so a pixel is in when its centre is; None when the centre lies on
    an edge (either answer is right)."""
    cx, cy = px + 0.5, py + 0.5
    if min(abs(cx - box[0]), abs(cx - box[2]), abs(cy - box[1]), abs(cy - box[3])) < 0.02:
        return None
    return box[0] < cx < box[2] and box[1] < cy < box[3]


def alpha(pixel, colour):
    """How far a pixel lies from white toward colour (None when it lies off that line)."""
    parts = [(255 - p) / (255 - c) for p, c in zip(pixel, colour) if c < 200]
    a = sum(parts) / len(parts)
    expected = tuple(255 - a * (255 - c) for c in colour)
    if max(abs(p - e) for p, e in zip(pixel, expected)) > 28:
        return None
    return a


class Shot:
    def __init__(self, path, screen):
        self.image = Image.open(path).convert("RGB")
        self.screen = screen
        self.left, self.top = self.find_page()

    def find_page(self):
        """The page's top-left corner: the white pixels' box below the toolbar (the first
        row of desk grey at the window's right edge), which must have the page's size."""
        width, height = self.image.size
        desk = next(y for y in range(height) if self.image.getpixel((width - 1, y)) == DESK)
        white = self.image.crop((0, desk, width, height)).convert("L").point(lambda v: 255 if v == 255 else 0)
        left, top, right, bottom = white.getbbox()
        size = (right - left, bottom - top)
        if max(abs(size[0] - self.screen.width), abs(size[1] - self.screen.height)) > 1:
            raise AssertionError(f"a page of {size} pixels, not {self.screen.width} x {self.screen.height}")
        return left, top + desk

    def pixel(self, x, y):
        return self.image.getpixel((self.left + x, self.top + y))

    def ink_box(self, box, colour):
        """The box of pixels inside box that carry colour at a fifth or more; the most."""
        found, most = None, 0
        for y in range(int(box[1]), int(box[3]) + 1):
            for x in range(int(box[0]), int(box[2]) + 1):
                a = alpha(self.pixel(x, y), colour)
                if a is None:
                    raise AssertionError(f"pixel {x},{y} = {self.pixel(x, y)} is not of colour {colour}")
                most = max(most, a)
                if a >= 0.2:
                    found = (x, y, x + 1, y + 1) if not found else (
                        min(found[0], x), min(found[1], y), max(found[2], x + 1), max(found[3], y + 1))
        return found, most


class PresentationText(LocalViewerCase, artifacts="text_e2e", size=(1100, 1000), fresh_artifacts=True):
    def test_text_orientations_colours_rules_and_underscores(self):
        path = os.path.join(self.work, "text.afp")
        write_afp(path)
        runs, bars = read_afp(path)
        self.assertEqual(len(runs), 8)
        self.assertEqual(len(bars), 5)
        views = [(zoom, rotation) for zoom in (100, 50, 200) for rotation in (0, 90, 180, 270)]
        events = self.view(path, "\n".join(self.view_lines(views) + ["quit", ""]))
        self.assertNotIn("messagebox", [e.get("source") for e in events])  # nothing damaged
        offsets = {}
        for zoom, rotation in views:
            with self.subTest(zoom=zoom, rotation=rotation):
                offsets[(zoom, rotation)] = self.check_shot(zoom, rotation, runs, bars)
        # At 100 the ink of every run sits within a pixel of where it belongs.
        worst = max(max(o) for (zoom, _), o in offsets.items() if zoom == 100)
        self.assertLessEqual(worst, 1.0)
        print("largest ink box difference (pixels) by zoom:",
              {z: round(max(max(o) for (zz, _), o in offsets.items() if zz == z), 2) for z in (50, 100, 200)})

    def check_shot(self, zoom, rotation, runs, bars):
        screen = Screen(zoom, rotation)
        shot = Shot(self.view_shot(zoom, rotation), screen)
        # Hinting moves the edges of glyphs 7 pixels high (zoom 50) by a little more than a pixel.
        tolerance = {50: 1.5, 100: 1.0, 200: 1.0}[zoom]
        differences = []
        expected_boxes = []
        for run in runs:
            expected = run_ink_box(run, screen)
            expected_boxes.append(expected)
            margin = 4 * zoom / 100 + 2
            window = (expected[0] - margin, expected[1] - margin, expected[2] + margin, expected[3] + margin)
            if run[0] in ("Under", "Turn"):
                continue  # its underscore lies inside the window; checked as a bar below
            found, most = shot.ink_box(window, run[4])
            self.assertIsNotNone(found, (run[0], zoom, rotation))
            # Thin strokes at zoom 50 cover no pixel whole.
            self.assertGreater(most, 0.9 if zoom >= 100 else 0.6, (run[0], "the run's colour is reached"))
            difference = [abs(a - b) for a, b in zip(found, expected)]
            self.assertLessEqual(max(difference), tolerance, (run[0], found, expected))
            differences += difference
        for box, colour in bars:
            pixels = widened(screen.box(*box))
            inside = 0
            for y in range(int(pixels[1]) - 2, int(pixels[3]) + 3):
                for x in range(int(pixels[0]) - 2, int(pixels[2]) + 3):
                    c = covered(x, y, pixels)
                    near_text = any(b[0] - 1.5 <= x + 0.5 <= b[2] + 1.5 and b[1] - 1.5 <= y + 0.5 <= b[3] + 1.5
                                    for b in expected_boxes)
                    if c is None or (near_text and not c):
                        continue
                    inside += c
                    expected = colour if c else WHITE
                    got = shot.pixel(x, y)
                    self.assertLessEqual(max(abs(a - b) for a, b in zip(got, expected)), 4,
                                         (box, colour, x, y, c, got))
            self.assertGreater(inside, 0, box)
        return differences


if __name__ == "__main__":
    unittest.main()

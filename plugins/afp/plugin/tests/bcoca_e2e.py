"""Bar codes as the viewer draws them. The test writes an AFP page of bar code objects
(Code 39, Code 128, Interleaved 2 of 5, EAN-13, UPC-A, EAN-8, QR Code, Data Matrix and
PDF417; a Code 39 in a page segment and an EAN-8 in an overlay; two that are not drawn:
an EAN-13 with a letter in its data and a type not drawn), reads the file back with a
reader of its own and checks qelview's screenshots at zoom 100, 200 and a quarter turn:

- the 1D symbols whose pattern follows from the data alone (Code 39, Interleaved 2 of 5,
  EAN and UPC) are laid out here from the symbology tables; every screen pixel of their
  bars must be ink exactly where a bar covers the pixel's centre;
- Code 128 (the encoder chooses its code sets) is decoded from the bar edges on the screen
  with the symbology's table: the data and the check character must come back;
- PDF417 rows start and end with the start and stop patterns and each codeword belongs to
  its row's cluster;
- zbar decodes every 1D symbol and the QR Code, libdmtx the Data Matrix;
- the two objects not drawn show their frames and the status line counts them;
- an EAN-13 and a QR Code turned with their object area (90 and 270 degrees) lie where
  the turn puts them and decode.

Hostile bar code objects (lengths past the end, absurd module widths and heights) open
without a crash. Needs Pillow, python3-zbar and python3-pylibdmtx.

Environment: QELVIEW_PROGRAM, QELVIEW_ARTIFACTS (see local_viewer.py).
"""
import os
import struct
import unittest

import zbar
from PIL import Image
from pylibdmtx import pylibdmtx

from local_viewer import LocalViewerCase
from text_e2e import field, fields, name8

DPI = 96
UNITS = 1440  # page units an inch
PAGE_W, PAGE_H = 12 * UNITS, 6 * UNITS
DESK = (209, 209, 209)


def inch(value):
    return round(value * UNITS)


# ---- writing ----

# (name, type, modifier, module mils, element height (inches), ratio bytes, x, y, data, flags,
#  2D parameters). Data of 1D types is written in EBCDIC.
SYMBOLS = [
    ("C39", 0x01, 0x02, 20, 0.4, b"\x02\x80", 0.3, 0.3, "QEL-47", 0x10, None),
    ("C128", 0x11, 0x02, 20, 0.4, b"\xff\xff", 3.5, 0.3, "Qel 128/ab", 0x00, None),
    ("I25", 0x0C, 0x02, 20, 0.4, b"\xff\xff", 0.3, 1.7, "1234567", 0x00, None),
    ("EAN13", 0x09, 0x00, 20, 0.5, b"\xff\xff", 3.5, 1.7, "400638133393", 0x00, None),
    ("UPCA", 0x03, 0x00, 20, 0.5, b"\xff\xff", 0.3, 3.1, "03600029145", 0x00, None),
    ("EAN8", 0x08, 0x00, 20, 0.5, b"\xff\xff", 3.5, 3.1, "5512345", 0x80, None),
    ("QR", 0x20, 0x02, 30, 0, b"\xff\xff", 0.3, 4.5, "https://qel.example/d/4711", 0,
     bytes([0, 0, 0, 1, 0, 0, 0, 0, 0])),
    ("DM", 0x1C, 0x00, 30, 0, b"\xff\xff", 1.8, 4.5, "QEL DATA MATRIX 4711", 0, bytes(10)),
    ("PDF", 0x1E, 0x00, 15, 0.05, b"\xff\xff", 3.5, 4.5, "Statement 2026-12 4711", 0, bytes([0, 4, 0xFF, 2, 0, 0])),
]
SEGMENT_AT, OVERLAY_AT = (6.7, 0.3), (6.7, 1.7)
IN_SEGMENT = ("SEG39", 0x01, 0x01, 20, 0.4, b"\x03\x00", 0.0, 0.0, "SEG 1", 0x00, None)
IN_OVERLAY = ("OVL8", 0x08, 0x00, 20, 0.5, b"\xff\xff", 0.0, 0.0, "9638507", 0x00, None)
NOT_DRAWN = [("BAD13", 0x09, 0x00, 20, 0.5, b"\xff\xff", 6.7, 3.1, "40063813339X", 0x00, None),
             ("MAXI", 0x1D, 0x00, 20, 0.5, b"\xff\xff", 6.7, 4.5, "MAXICODE", 0x00, None)]
# Turned with their object area (degrees clockwise) about its origin.
TURNED = [(("T90", 0x09, 0x00, 20, 0.5, b"\xff\xff", 11.5, 0.3, "501234567890", 0x00, None), 90),
          (("T270", 0x20, 0x02, 30, 0, b"\xff\xff", 10.2, 4.5, "TURNED 270", 0, bytes([0, 0, 0, 1, 0, 0, 0, 0, 0])), 270)]
AREA = (3.0, 1.2)  # object area size, inches; the symbol origin sits at the area's origin
MARGIN = 0.15  # inches of white around a symbol cut out for a decoder


def bar_code_object(symbol, rotation=0):
    """BBC, the object environment (area descriptor and position at x, y), the Bar Code
    Data Descriptor (1440 units an inch) and one Bar Code Symbol Data field, EBC."""
    name, kind, modifier, mils, height, ratio, x, y, data, flags, params = symbol
    w, h = inch(AREA[0]), inch(AREA[1])
    obd = bytes([9, 0x4C, 2]) + w.to_bytes(3, "big") + h.to_bytes(3, "big")
    turn = {0: 0, 90: 0x2D00, 180: 0x5A00, 270: 0x8700}
    obp = (bytes([1, 23]) + inch(x).to_bytes(3, "big") + inch(y).to_bytes(3, "big") +
           struct.pack(">HH", turn[rotation], turn[(rotation + 90) % 360]) +
           b"\0" + bytes(6) + struct.pack(">HH", 0, 0x2D00) + b"\x01")
    bdd = (bytes([0, 0]) + struct.pack(">HHHH", 14400, 14400, w, h) + bytes(2) + bytes([kind, modifier, 0xFF]) +
           struct.pack(">H", 0xFFFF) + bytes([mils]) + struct.pack(">H", inch(height) or 0xFFFF) + bytes([1]) + ratio)
    payload = data.encode("cp500") if params is None else params + data.encode("ascii")
    bsa = bytes([flags]) + struct.pack(">HH", 0, 0) + payload
    return (field(b"\xd3\xa8\xeb", name8(name)) + field(b"\xd3\xa8\xc7") + field(b"\xd3\xa6\x6b", obd) +
            field(b"\xd3\xac\x6b", obp) + field(b"\xd3\xa9\xc7") + field(b"\xd3\xa6\xeb", bdd) +
            field(b"\xd3\xee\xeb", bsa) + field(b"\xd3\xa9\xeb", name8(name)))


def page_document(extra=b""):
    size = PAGE_W.to_bytes(3, "big") + PAGE_H.to_bytes(3, "big")
    pgd = bytes([0, 0]) + struct.pack(">HH", 14400, 14400) + size + bytes(3)
    objects = (b"".join(bar_code_object(s) for s in SYMBOLS + NOT_DRAWN) +
               b"".join(bar_code_object(s, r) for s, r in TURNED) + extra)
    includes = (field(b"\xd3\xaf\x5f", name8("S1") + inch(SEGMENT_AT[0]).to_bytes(3, "big") +
                      inch(SEGMENT_AT[1]).to_bytes(3, "big")) +
                field(b"\xd3\xaf\xd8", name8("O1") + inch(OVERLAY_AT[0]).to_bytes(3, "big") +
                      inch(OVERLAY_AT[1]).to_bytes(3, "big") + bytes(6)))
    resources = (field(b"\xd3\xa8\x5f", name8("S1")) + bar_code_object(IN_SEGMENT) + field(b"\xd3\xa9\x5f", name8("S1")) +
                 field(b"\xd3\xa8\xdf", name8("O1")) + bar_code_object(IN_OVERLAY) + field(b"\xd3\xa9\xdf", name8("O1")))
    return (resources + field(b"\xd3\xa8\xa8", name8("BARCODES")) + field(b"\xd3\xa8\xaf", name8("P1")) +
            field(b"\xd3\xa8\xc9") + field(b"\xd3\xa6\xaf", pgd) + field(b"\xd3\xa9\xc9") + objects + includes +
            field(b"\xd3\xa9\xaf", name8("P1")) + field(b"\xd3\xa9\xa8", name8("BARCODES")))


# ---- reading: the symbols of the page, from the file ----

def read_symbols(data):
    """Each symbol of the page: dict of type, modifier, origin (page units), module width,
    bar height (page units), ratio, flags and data, segment and overlay ones at their includes."""
    resources, page, current, obj = {}, [], None, None
    for _, sf, body in fields(data):
        if sf in (b"\xd3\xa8\x5f", b"\xd3\xa8\xdf"):
            current = resources.setdefault(body[:8], [])
        elif sf == b"\xd3\xa8\xaf":
            current = page
        elif sf in (b"\xd3\xaf\x5f", b"\xd3\xaf\xd8"):
            dx, dy = int.from_bytes(body[8:11], "big"), int.from_bytes(body[11:14], "big")
            page += [dict(s, x=s["x"] + dx, y=s["y"] + dy) for s in resources[body[:8]]]  # unturned ones
        elif sf == b"\xd3\xa8\xeb":
            obj = {}
        elif sf == b"\xd3\xac\x6b" and obj is not None:
            obj["at"] = (int.from_bytes(body[2:5], "big") + int.from_bytes(body[13:16], "big"),
                         int.from_bytes(body[5:8], "big") + int.from_bytes(body[16:19], "big"))
            obj["rotation"] = {0: 0, 0x2D00: 90, 0x5A00: 180, 0x8700: 270}[struct.unpack(">H", body[8:10])[0]]
        elif sf == b"\xd3\xa6\xeb" and obj is not None:
            per_inch = struct.unpack(">H", body[2:4])[0] / 10
            obj.update(type=body[12], modifier=body[13], module=body[17] / 1000 * UNITS,
                       height=struct.unpack(">H", body[18:20])[0] / per_inch * UNITS * body[20],
                       ratio=3.0 if body[21:23] == b"\xff\xff" else body[21] + body[22] / 256, per_inch=per_inch)
        elif sf == b"\xd3\xee\xeb" and obj is not None:
            x, y = struct.unpack(">HH", body[1:5])
            obj.update(flags=body[0], x=obj["at"][0] + x / obj["per_inch"] * UNITS,
                       y=obj["at"][1] + y / obj["per_inch"] * UNITS, raw=body[5:])
        elif sf == b"\xd3\xa9\xeb" and obj is not None:
            current.append(obj)
            obj = None
    return page


# ---- the symbologies, from their standards ----

CODE39 = {  # bars and spaces, narrow 'n' and wide 'w', of each character
    "0": "nnnwwnwnn", "1": "wnnwnnnnw", "2": "nnwwnnnnw", "3": "wnwwnnnnn", "4": "nnnwwnnnw", "5": "wnnwwnnnn",
    "6": "nnwwwnnnn", "7": "nnnwnnwnw", "8": "wnnwnnwnn", "9": "nnwwnnwnn", "A": "wnnnnwnnw", "B": "nnwnnwnnw",
    "C": "wnwnnwnnn", "D": "nnnnwwnnw", "E": "wnnnwwnnn", "F": "nnwnwwnnn", "G": "nnnnnwwnw", "H": "wnnnnwwnn",
    "I": "nnwnnwwnn", "J": "nnnnwwwnn", "K": "wnnnnnnww", "L": "nnwnnnnww", "M": "wnwnnnnwn", "N": "nnnnwnnww",
    "O": "wnnnwnnwn", "P": "nnwnwnnwn", "Q": "nnnnnnwww", "R": "wnnnnnwwn", "S": "nnwnnnwwn", "T": "nnnnwnwwn",
    "U": "wwnnnnnnw", "V": "nwwnnnnnw", "W": "wwwnnnnnn", "X": "nwnnwnnnw", "Y": "wwnnwnnnn", "Z": "nwwnwnnnn",
    "-": "nwnnnnwnw", ".": "wwnnnnwnn", " ": "nwwnnnwnn", "$": "nwnwnwnnn", "/": "nwnwnnnwn", "+": "nwnnnwnwn",
    "%": "nnnwnwnwn", "*": "nwnnwnwnn"}
CODE39_VALUES = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%"


def code39(data, check, ratio):
    """Element widths in modules (bars first) with the start and stop characters."""
    if check:
        data += CODE39_VALUES[sum(CODE39_VALUES.index(c) for c in data) % 43]
    widths = []
    for n, c in enumerate("*" + data + "*"):
        widths += [ratio if e == "w" else 1 for e in CODE39[c]]
        if n < len(data) + 1:
            widths.append(1)  # the gap between characters
    return widths


I25 = ["nnwwn", "wnnnw", "nwnnw", "wwnnn", "nnwnw", "wnwnn", "nwwnn", "nnnww", "wnnwn", "nwnwn"]


def interleaved(digits, check, ratio):
    if check:
        total = sum(int(d) * (3 if n % 2 == 0 else 1) for n, d in enumerate(reversed(digits)))
        digits += str((10 - total % 10) % 10)
    if len(digits) % 2:
        digits = "0" + digits
    widths = [1, 1, 1, 1]
    for a, b in zip(digits[::2], digits[1::2]):
        for bar, space in zip(I25[int(a)], I25[int(b)]):
            widths += [ratio if bar == "w" else 1, ratio if space == "w" else 1]
    return widths + [ratio, 1, 1]


EAN_L = ["0001101", "0011001", "0010011", "0111101", "0100011", "0110001", "0101111", "0111011", "0110111", "0001011"]
EAN_PARITY = ["LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG", "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"]


def ean_check(digits):
    return str((10 - sum(int(d) * (3 if n % 2 == 0 else 1) for n, d in enumerate(reversed(digits))) % 10) % 10)


def ean_modules(digits):
    """The module string ('1' dark) of EAN-13 (13 digits), EAN-8 (8) or UPC-A (12)."""
    def code(d, kind):
        left = EAN_L[int(d)]
        if kind == "L":
            return left
        right = "".join("1" if m == "0" else "0" for m in left)
        return right[::-1] if kind == "G" else right
    if len(digits) == 12:
        digits = "0" + digits  # UPC-A is EAN-13 with a leading zero
    if len(digits) == 13:
        parity, left, right = EAN_PARITY[int(digits[0])], digits[1:7], digits[7:]
    else:
        parity, left, right = "LLLL", digits[:4], digits[4:]
    return ("101" + "".join(code(d, p) for d, p in zip(left, parity)) + "01010" +
            "".join(code(d, "R") for d in right) + "101")


def runs_of(modules):
    widths, n = [], 0
    while n < len(modules):
        m = n
        while m < len(modules) and modules[m] == modules[n]:
            m += 1
        widths.append(m - n)
        n = m
    return widths


def expected_widths(symbol):
    """Element widths in modules, or None where the encoder chooses (Code 128, 2D)."""
    data = "".join(chr(c) for c in symbol["raw"].decode("cp500").encode("latin-1"))
    kind, check = symbol["type"], symbol["modifier"] == 0x02
    if kind == 0x01:
        return code39(data, check, symbol["ratio"])
    if kind == 0x0C:
        return interleaved(data, check, symbol["ratio"])
    if kind in (0x03, 0x08, 0x09):
        return runs_of(ean_modules(data + ean_check(data)))
    return None


CODE128 = [  # bar and space widths of the 107 symbols (the last one the stop, 7 elements)
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213", "221312",
    "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132", "221231", "213212",
    "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211", "212123", "212321", "232121",
    "111323", "131123", "131321", "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331",
    "132131", "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131", "311123",
    "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111", "111224", "111422", "121124",
    "121421", "141122", "141221", "112214", "112412", "122114", "122411", "142112", "142211", "241211", "221114",
    "413111", "241112", "134111", "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112",
    "421211", "212141", "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112"]


def decode_code128(widths):
    """The text of Code 128 element widths (modules), checking start, stop and the check
    symbol; AssertionError when they do not read."""
    values = []
    for at in range(0, len(widths) - 7, 6):
        values.append(CODE128.index("".join(str(w) for w in widths[at:at + 6])))
    assert "".join(str(w) for w in widths[-7:]) == CODE128[106], "no stop pattern"
    start, *body, check = values
    assert start in (103, 104, 105), "no start symbol"
    assert check == (start + sum(v * (n + 1) for n, v in enumerate(body))) % 103, "check symbol"
    text, subset = "", {103: "A", 104: "B", 105: "C"}[start]
    for v in body:
        if v == 99:
            subset = "C"
        elif v == 100:
            subset = "B"
        elif v == 101:
            subset = "A"
        elif subset == "C":
            text += f"{v:02d}"
        elif subset == "B":
            text += chr(v + 32)
        else:
            text += chr(v + 32) if v < 64 else chr(v - 64)
    return text


def pdf417_rows(row_widths, truncated):
    """Checks each row's element widths: start pattern, codewords of its cluster, stop."""
    for n, widths in enumerate(row_widths):
        assert widths[:8] == [8, 1, 1, 1, 1, 1, 1, 3], (n, widths[:8])
        tail = [1] if truncated else [7, 1, 1, 3, 1, 1, 1, 2, 1]
        assert widths[-len(tail):] == tail, (n, widths[-len(tail):])
        body = widths[8:-len(tail)]
        assert len(body) % 8 == 0 and body, (n, len(body))
        for at in range(0, len(body), 8):
            word = body[at:at + 8]
            assert sum(word) == 17, (n, at, word)
            assert (word[0] - word[2] + word[4] - word[6] + 9) % 9 == (n % 3) * 3, (n, at, word)
    return len(row_widths)


# ---- the screen ----

class Screen:
    """Page units to pixels on the page's area at a zoom and a clockwise page rotation."""

    def __init__(self, zoom, rotation):
        self.s = zoom / 100 * DPI / UNITS
        self.rotation = rotation

    def point(self, x, y):
        s, h = self.s, PAGE_H * self.s
        return {0: (s * x, s * y), 90: (h - s * y, s * x)}[self.rotation]

    def box(self, x1, y1, x2, y2):
        (a, b), (c, d) = self.point(x1, y1), self.point(x2, y2)
        return min(a, c), min(b, d), max(a, c), max(b, d)


def page_of(path, screen):
    """The page's pixels ('L') from a screenshot: the white area below the toolbar."""
    image = Image.open(path).convert("RGB")
    width, height = image.size
    desk = next(y for y in range(height) if image.getpixel((width - 1, y)) == DESK)
    white = image.crop((0, desk, width, height)).convert("L").point(lambda v: 255 if v == 255 else 0)
    left, top, right, bottom = white.getbbox()
    want = screen.box(0, 0, PAGE_W, PAGE_H)
    assert abs(right - left - want[2]) <= 1 and abs(bottom - top - want[3]) <= 1, (right - left, bottom - top, want)
    return image.convert("L").crop((left, top + desk, left + round(want[2]), top + desk + round(want[3])))


def upright(image, rotation):
    """A page picture turned back so the symbols read left to right."""
    return image if rotation == 0 else image.transpose(Image.Transpose.ROTATE_90)


def edges_on_row(pixels, y, x1, x2):
    """Dark-light changes along row y between x1 and x2: (start of the first bar, the
    positions where the colour changes), whole pixels."""
    dark = [pixels[x, y] < 128 for x in range(x1, x2)]
    first = dark.index(True)
    last = len(dark) - 1 - dark[::-1].index(True)
    changes = [x1 + n for n in range(first + 1, last + 1) if dark[n] != dark[n - 1]]
    return x1 + first, changes + [x1 + last + 1]


def zbar_read(image):
    scanner = zbar.ImageScanner()
    scanner.parse_config("enable")
    big = image.resize((image.size[0] * 2, image.size[1] * 2), Image.Resampling.NEAREST)
    picture = zbar.Image(big.size[0], big.size[1], "Y800", big.tobytes())
    scanner.scan(picture)
    return [(str(s.type), s.data) for s in picture.symbols]


class BarCodes(LocalViewerCase, artifacts="bcoca_e2e", size=(2450, 1500)):
    def test_symbols_match_their_standards_and_decode(self):
        afp = page_document()
        path = os.path.join(self.work, "barcodes.afp")
        with open(path, "wb") as f:
            f.write(afp)
        symbols = read_symbols(afp)
        self.assertEqual(len(symbols), len(SYMBOLS) + len(NOT_DRAWN) + len(TURNED) + 2)
        views = [(100, 0), (200, 0), (100, 90)]
        lines = ["expect-status Page 1 of 1 - 2 bar codes not drawn"] + self.view_lines(views)
        events = self.view(path, "\n".join(lines + ["quit", ""]))
        self.assertNotIn("messagebox", [e.get("source") for e in events])
        for zoom, rotation in views:
            screen = Screen(zoom, rotation)
            page = upright(page_of(self.view_shot(zoom, rotation), screen), rotation)
            for symbol in symbols:
                with self.subTest(zoom=zoom, rotation=rotation, type=hex(symbol["type"]),
                                  data=symbol["raw"][-12:]):
                    self.check_symbol(page, zoom / 100 * DPI / UNITS, symbol)

    def check_symbol(self, page, s, symbol):
        """page: upright page pixels; s: pixels a page unit."""
        pixels = page.load()
        kind, m = symbol["type"], symbol["module"] * s
        x0, y0 = symbol["x"] * s, symbol["y"] * s
        area_w, area_h = AREA[0] * UNITS * s, AREA[1] * UNITS * s
        text = symbol["raw"].decode("cp500")
        if symbol["rotation"]:
            self.check_turned(page, s, symbol)
            return
        if kind == 0x1D or (kind == 0x09 and not text.isdigit()):
            # Not drawn: the object's frame (its top edge), nothing inside but the label.
            self.assertLess(page.crop((round(x0 + 40), round(y0 - 1), round(x0 + 80), round(y0 + 2))).getextrema()[0],
                            250)
            inside = page.crop((round(x0 + 8), round(y0 + 0.3 * UNITS * s), round(x0 + area_w - 8),
                                round(y0 + area_h - 8)))
            self.assertEqual(inside.getextrema()[0], 255)
            return
        height = symbol["height"] * s
        widths = expected_widths(symbol)
        if widths is not None:
            # Every pixel of the bars: ink exactly where a bar covers the pixel's centre.
            bars, at = [], x0
            for n, w in enumerate(widths):
                if n % 2 == 0:
                    bars.append((at, at + w * m))
                at += w * m
            for y in range(round(y0) + 1, int(y0 + height) - 1, 3):
                for x in range(int(x0) - 3, int(at) + 4):
                    centre = x + 0.5
                    if any(abs(centre - e) < 0.02 for b in bars for e in b):
                        continue
                    want = any(a < centre < b for a, b in bars)
                    self.assertEqual(pixels[x, y] < 128, want, (x, y, pixels[x, y]))
        if kind == 0x11:  # Code 128 read back from its bar edges
            first, changes = edges_on_row(pixels, round(y0 + height / 2), int(x0) - 8,
                                          int(x0 + area_w))
            self.assertLessEqual(abs(first - x0), 1)
            cuts = [round((c - first) / m) for c in changes]
            self.assertEqual(decode_code128([b - a for a, b in zip([0] + cuts, cuts)]), text)
        if kind == 0x1E:  # PDF417 row by row
            row_height = symbol["height"] * s
            rows, y = [], y0 + row_height / 2
            while pixels[round(x0) + 1, int(y)] < 128:
                first, changes = edges_on_row(pixels, int(y), int(x0) - 5, int(x0 + area_w))
                self.assertLessEqual(abs(first - x0), 1)
                cuts = [round((c - first) / m) for c in changes]
                rows.append([b - a for a, b in zip([0] + cuts, cuts)])
                y += row_height
            self.assertGreaterEqual(pdf417_rows(rows, symbol["modifier"] == 0x01), 3)
            return
        margin = MARGIN * UNITS * s
        width = 1.3 * UNITS * s if kind in (0x1C, 0x20) else area_w
        crop = page.crop((round(x0 - margin), round(y0 - margin), round(x0 + width), round(y0 + area_h)))
        if kind == 0x1C:
            found = pylibdmtx.decode(crop, timeout=3000, max_count=1)
            self.assertEqual([d.data for d in found], [symbol["raw"][10:]])
            return
        got = [data for _, data in zbar_read(crop)]
        if kind == 0x20:
            self.assertEqual(got, [symbol["raw"][9:].decode()])
        else:
            # zbar gives EAN and UPC with their check digit, the others as encoded.
            self.assertEqual(len(got), 1, got)
            self.assertTrue(got[0].lstrip("0").startswith(text.lstrip("0")), (got, text))
        if kind != 0x20 and not symbol["flags"] & 0x80:
            # The human-readable text: ink below the bars, inside the object area.
            below = page.crop((round(x0), round(y0 + height + 2), round(x0 + area_w), round(y0 + area_h)))
            self.assertLess(below.getextrema()[0], 128)

    def check_turned(self, page, s, symbol):
        """A symbol turned with its area: its ink lies where the turn puts it, and it decodes."""
        kind, m, rotation = symbol["type"], symbol["module"] * s, symbol["rotation"]
        x0, y0 = symbol["x"] * s, symbol["y"] * s
        if kind == 0x09:  # EAN-13, 95 modules along the turned x axis, bars of the element height
            length, across = 95 * m, symbol["height"] * s
        else:  # QR Code: version 1, 21 modules a side
            length = across = 21 * m
        (ux, uy), (vx, vy) = {90: ((0, 1), (-1, 0)), 270: ((0, -1), (1, 0))}[rotation]
        corners = [(x0 + a * ux + b * vx, y0 + a * uy + b * vy) for a in (0, length) for b in (0, across)]
        box = (min(c[0] for c in corners), min(c[1] for c in corners), max(c[0] for c in corners),
               max(c[1] for c in corners))
        margin = MARGIN * UNITS * s
        crop = page.crop((round(box[0] - margin), round(box[1] - margin), round(box[2] + margin),
                          round(box[3] + margin)))
        ink = crop.point(lambda v: 255 if v < 128 else 0).getbbox()
        found = (ink[0] + round(box[0] - margin), ink[1] + round(box[1] - margin),
                 ink[2] + round(box[0] - margin), ink[3] + round(box[1] - margin))
        if kind == 0x09:
            # The bars' tops and the last bar exactly; the digits lie beside the bars, the
            # first of them up to 8 modules before the first bar.
            self.assertLessEqual(abs(found[2] - box[2]), 1, (found, box))
            self.assertLessEqual(abs(found[3] - box[3]), 1, (found, box))
            self.assertTrue(box[1] - 8 * m - 1 <= found[1] <= box[1] + 1, (found, box))
            self.assertEqual([d for _, d in zbar_read(crop)], [symbol["raw"].decode("cp500") + ean_check(symbol["raw"].decode("cp500"))])
        else:
            for got, want in zip(found, box):
                self.assertLessEqual(abs(got - want), 1, (found, box))
            self.assertEqual([d for _, d in zbar_read(crop)], [symbol["raw"][9:].decode()])

    def test_hostile_bar_code_objects_open(self):
        cases = {
            "module width 0 and 255, height 0 and 65535, multiplier 255":
                [("A", 0x01, 0x01, 0, 0, b"\xff\xff", 1, 1, "ABC", 0, None),
                 ("B", 0x11, 0x02, 255, 45.5, b"\x00\x00", 1, 2, "X" * 80, 0, None)],
            "2D sizes out of range": [("Q", 0x20, 0x02, 255, 0, b"\xff\xff", 1, 1, "x", 0, bytes([0, 0, 99, 9, 0, 0, 0, 0, 0])),
                                      ("D", 0x1C, 0x00, 1, 0, b"\xff\xff", 2, 2, "x" * 3000, 0, bytes(1) + b"\xff" * 4 + bytes(5))],
        }
        for name, symbols in cases.items():
            with self.subTest(name):
                data = page_document(b"".join(bar_code_object(s) for s in symbols))
                path = os.path.join(self.work, "hostile.afp")
                with open(path, "wb") as f:
                    f.write(data)
                events = self.view(path, f"screenshot {self.shot('hostile')}\nquit\n")
                self.assertNotIn("messagebox", [e.get("source") for e in events])
        # A symbol data field whose length runs past the end of the file.
        afp = page_document()
        at = afp.index(b"\xd3\xee\xeb", afp.index(b"\xd3\xa8\xaf")) - 3
        cut = afp[:at + 1] + b"\x7f\xff" + afp[at + 3:at + 40]
        path = os.path.join(self.work, "cut.afp")
        with open(path, "wb") as f:
            f.write(cut)
        events = self.view(path, f"screenshot {self.shot('cut')}\nquit\n")
        boxes = [e["text"] for e in events if e.get("source") == "messagebox"]
        self.assertEqual(len(boxes), 1)
        self.assertIn(f"damaged at byte {at}", boxes[0])


if __name__ == "__main__":
    unittest.main()

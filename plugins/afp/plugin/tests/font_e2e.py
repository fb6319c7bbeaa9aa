"""Text in the document's fonts as the viewer draws it: a raster character set drawn from
its patterns and placed by its increments (also turned), a font known only by its names
drawn in a stand-in TrueType face, the fonts carried in a viewer container's resource
piece, and damaged font resources; checked on qelview's screenshots at zoom 50, 100 and
200 in every page rotation.

The test writes the AFP file itself (an inline resource group with a code page, a raster
character set and a coded font, then a page that maps them), reads it back with a reader
of its own written from the font and text field layouts, and works out where each
character's pattern lands. Each pattern's ink box on the screenshot must lie within a
pixel of that place (one and a half at zoom 50). The words of the stand-in face are
drawn with Pillow from the face fontconfig gives for the font's class, each character at
the increment of the ones before it.

Environment:
  QELVIEW_PROGRAM    qelview (its install tree's lib/ holds the plug-in and the engine)
  QELVIEW_ARTIFACTS  the directory for the screenshots
"""
import os
import struct
import subprocess
import unittest

from PIL import Image, ImageDraw, ImageFont

import text_e2e
from local_viewer import LocalViewerCase
from text_e2e import ORIENTATION, Screen, Shot, UNITS, ami, amb, controls, field, fields, name8, seq, sto

PELS = 240  # the raster set's pels an inch
BLACK = (0, 0, 0)

# ---- writing the file ----

# The raster characters: code point, GCGID, increment, A-space, ascender (pels) and the
# pattern: a solid box, or a frame three pels thick. B reaches below the baseline.
CHARS = [
    (0xC1, "LA020000", 48, 4, 40, (32, 40, "solid")),
    (0xC2, "LB020000", 36, 6, 48, (20, 56, "frame")),
    (0x89, "LI010000", 28, 6, 30, (8, 30, "solid")),
    (0x40, "SP010000", 24, 0, 0, (1, 1, "empty")),
]


def be(value, size):
    return value.to_bytes(size, "big", signed=value < 0)


def pattern_bits(width, height, kind):
    rows = []
    for y in range(height):
        row = bytearray((width + 7) // 8)
        for x in range(width):
            on = kind == "solid" or (kind == "frame" and (x < 3 or y < 3 or x >= width - 3 or y >= height - 3))
            if on:
                row[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(row))
    return b"".join(rows)


def code_page(name):
    cpd = " ".ljust(32).encode("cp500") + be(8, 2) + be(256, 4) + be(697, 2) + be(500, 2)
    cpc = name8("SP010000") + b"\x00\x0a\x00\x00\x00"
    cpi = b"".join(name8(g) + b"\x00" + bytes([code]) for code, g, *_ in CHARS)
    return (field(b"\xd3\xa8\x87", name8(name)) + field(b"\xd3\xa6\x87", cpd) + field(b"\xd3\xa7\x87", cpc) +
            field(b"\xd3\x8c\x87", cpi) + field(b"\xd3\xa9\x87", name8(name)))


def char_set(name, fnm_patch=None):
    fnd = "E2E RASTER".ljust(32).encode("cp500") + bytes([5, 5]) + be(100, 2) * 3 + bytes(40)
    fnc = bytearray(32)
    fnc[0], fnc[1] = 0x01, 0x05  # raster patterns
    fnc[6:8] = fnc[8:10] = be(PELS * 10, 2)  # units a ten inches
    fnc[14], fnc[15], fnc[20], fnc[21] = 26, 28, 22, 8
    fno = bytearray(26)
    fno[8:10] = be(24, 2)
    fno[22:24] = be(60, 2)
    fni, fnm, patterns = b"", b"", b""
    for n, (code, gcgid, inc, aspace, ascender, (w, h, kind)) in enumerate(CHARS):
        fni += (name8(gcgid) + be(inc, 2) + be(ascender, 2) + be(h - ascender, 2) + bytes(2) + be(n, 2) +
                be(aspace, 2) + bytes(6) + be(ascender, 2))
        fnm += be(w - 1, 2) + be(h - 1, 2) + be(len(patterns), 4)
        patterns += pattern_bits(w, h, kind)
    if fnm_patch:
        fnm = fnm_patch(fnm)
    return (field(b"\xd3\xa8\x89", name8(name)) + field(b"\xd3\xa6\x89", fnd) + field(b"\xd3\xa7\x89", bytes(fnc)) +
            field(b"\xd3\xae\x89", bytes(fno)) + field(b"\xd3\x8c\x89", fni) + field(b"\xd3\xa2\x89", fnm) +
            field(b"\xd3\xee\x89", patterns) + field(b"\xd3\xa9\x89", name8(name)))


def coded_font(name, charset, codepage):
    return (field(b"\xd3\xa8\x8a", name8(name)) + field(b"\xd3\xa7\x8a", b"\x19\x00") +
            field(b"\xd3\x8c\x8a", name8(charset) + name8(codepage) + bytes(9)) + field(b"\xd3\xa9\x8a", name8(name)))


def resource_group(fnm_patch=None):
    def resource(name, body):
        return field(b"\xd3\xa8\xce", name8(name)) + body + field(b"\xd3\xa9\xce", name8(name))
    return (field(b"\xd3\xa8\xc6", name8("FONTS")) + resource("T1E2E000", code_page("T1E2E000")) +
            resource("C0E2E0", char_set("C0E2E0", fnm_patch)) +
            resource("X0E2E0", coded_font("X0E2E0", "C0E2E0", "T1E2E000")) + field(b"\xd3\xa9\xc6", name8("FONTS")))


def map_group(local_id, coded="", charset="", codepage="", height=0):
    triplets = b""
    for kind, name in ((0x8E, coded), (0x86, charset), (0x85, codepage)):
        if name:
            triplets += bytes([12, 0x02, kind, 0]) + name8(name)
    triplets += bytes([4, 0x24, 0x05, local_id])
    if height:
        triplets += bytes([20, 0x1F, 5, 5]) + be(height, 2) + bytes(14)
    return be(len(triplets) + 2, 2) + triplets


def scfl(local_id):
    return seq(0xF0, bytes([local_id]))


def trn(text):
    return seq(0xDA, text.encode("cp500"))


PAGE_W, PAGE_H = text_e2e.PAGE_W, text_e2e.PAGE_H
# The stand-in: a Helvetica-class character set known by name at 12 points (240 twips).
STAND_IN = ("C0H20000", "T1V10500", 240, "Liberation Sans")
CONTENT = (scfl(1) + sto(0) + ami(720) + amb(720) + trn("AB iA") +
           sto(90) + ami(1440) + amb(1440) + trn("ABi") +
           sto(0) + scfl(2) + ami(720) + amb(2880) + trn("Words land here") +
           scfl(1) + ami(720) + amb(4320) + trn("iBA"))


def write_afp(path, fnm_patch=None, inline=True):
    size = PAGE_W.to_bytes(3, "big") + PAGE_H.to_bytes(3, "big")
    pgd = bytes([0, 0]) + struct.pack(">HH", 10 * UNITS, 10 * UNITS) + size + bytes(3)
    mcf = map_group(1, coded="X0E2E0") + map_group(2, charset=STAND_IN[0], codepage=STAND_IN[1], height=STAND_IN[2])
    afp = ((resource_group(fnm_patch) if inline else b"") + field(b"\xd3\xa8\xa8", name8("FONTS")) + field(b"\xd3\xa8\xaf", name8("P1")) +
           field(b"\xd3\xa8\xc9") + field(b"\xd3\xab\x8a", mcf) + field(b"\xd3\xa6\xaf", pgd) +
           field(b"\xd3\xa9\xc9") + field(b"\xd3\xa8\x9b") + field(b"\xd3\xee\x9b", CONTENT) +
           field(b"\xd3\xa9\x9b") + field(b"\xd3\xa9\xaf", name8("P1")) + field(b"\xd3\xa9\xa8", name8("FONTS")))
    with open(path, "wb") as f:
        f.write(afp)
    return afp


def write_container(path):
    """The gateway's viewer container (docs/container.md) of the page: the font resources
    in its resource piece, the document without them in its document piece, both stored."""
    resources = resource_group()
    document = write_afp(path + ".afp", inline=False)
    header = (bytes([0]) + b"NN" + struct.pack(">II", 0, len(resources)) + b"A0" + struct.pack(">I", 100) +
              struct.pack(">ff", 0, 0) + b"MBW")
    with open(path, "wb") as f:
        f.write(b"VOD#" + struct.pack(">Ii", 2000, -1) + header + resources + document)
    return resources + document


# ---- reading it back ----

def ebcdic_name(raw):
    return raw[:8].decode("cp500").rstrip()


def read_fonts(data):
    """The raster set as the file gives it: per code point (increment, A-space, ascender,
    width, height) in pels, and the pels an inch."""
    cpi, fni, fnm, units = {}, [], [], None
    for _, sf_id, body in fields(data):
        if sf_id == b"\xd3\x8c\x87":
            cpi = {body[at + 9]: ebcdic_name(body[at:at + 8]) for at in range(0, len(body), 10)}
        elif sf_id == b"\xd3\xa7\x89":
            units = struct.unpack(">H", body[6:8])[0] / 10
        elif sf_id == b"\xd3\x8c\x89":
            fni = [body[at:at + 28] for at in range(0, len(body), 28)]
        elif sf_id == b"\xd3\xa2\x89":
            fnm = [struct.unpack(">HHI", body[at:at + 8]) for at in range(0, len(body), 8)]
    by_gcgid = {}
    for g in fni:
        inc, asc = struct.unpack(">Hh", g[8:12])
        index, aspace = struct.unpack(">Hh", g[16:20])
        w, h, _ = fnm[index]
        by_gcgid[ebcdic_name(g[:8])] = (inc, aspace, asc, w + 1, h + 1)
    return {code: by_gcgid[g] for code, g in cpi.items()}, units


def read_text(data):
    """The text runs: (font id, orientation, inline and baseline position, bytes)."""
    runs = []
    for _, sf_id, body in fields(data):
        if sf_id != b"\xd3\xee\x9b":
            continue
        i = b = 0
        degrees, font = 0, 0
        for kind, args in controls(body):
            if kind == 0xF6:
                degrees = ORIENTATION[args[:2]]
            elif kind == 0xF0:
                font = args[0]
            elif kind == 0xC6:
                i = struct.unpack(">h", args)[0]
            elif kind == 0xD2:
                b = struct.unpack(">h", args)[0]
            elif kind == 0xDA:
                runs.append((font, degrees, i, b, args))
                i += advance_of(font, args)
    return runs


RASTER, PELS_AN_INCH, FACE = None, None, None


def advance_of(font, codes):
    if font == 1:
        return sum(RASTER[c][0] for c in codes) * UNITS / PELS_AN_INCH
    return sum(FACE.advance(ch) for ch in codes.decode("cp500"))


class Face:
    """The stand-in face: the file fontconfig gives for the family, its unhinted advances
    (measured at a large size) at the font's size in page units."""

    def __init__(self, family, twips):
        self.file = subprocess.run(["fc-match", "-f", "%{file}", family], capture_output=True, text=True,
                                   check=True).stdout
        self.em = twips / 1440 * UNITS
        self.big = ImageFont.truetype(self.file, 2048, layout_engine=ImageFont.Layout.BASIC)

    def advance(self, ch):
        return self.big.getlength(ch) / 2048 * self.em


def page_point(degrees, i, b):
    (ox, oy), (ix, iy), (bx, by) = text_e2e.axes(degrees)
    return ox * PAGE_W + i * ix + b * bx, oy * PAGE_H + i * iy + b * by


def glyph_boxes(runs):
    """The page rectangle of each raster pattern with ink: (x1, y1, x2, y2)."""
    boxes = []
    scale = UNITS / PELS_AN_INCH
    for font, degrees, i, b, codes in runs:
        if font != 1:
            continue
        along = i
        for c in codes:
            inc, aspace, asc, w, h = RASTER[c]
            if c != 0x40:
                left, right = along + aspace * scale, along + (aspace + w) * scale
                top, bottom = b - asc * scale, b - asc * scale + h * scale
                # Text space to the page: the inline axis turns with the orientation, the
                # top of the glyph lies toward the negative baseline direction.
                x1, y1 = page_point(degrees, left, top)
                x2, y2 = page_point(degrees, right, bottom)
                boxes.append((min(x1, x2), min(y1, y2), max(x1, x2), max(y1, y2)))
            along += inc * scale
    return boxes


def word_ink_boxes(runs, screen, fine=8):
    """The ink box of each word of the stand-in runs, as Pillow draws the characters at
    their increments (screen pixels)."""
    result = []
    for font, degrees, i, b, codes in runs:
        if font != 2:
            continue
        text = codes.decode("cp500")
        px = screen.s * fine
        draw_font = ImageFont.truetype(FACE.file, max(1, round(FACE.em * px)))
        pad = int(FACE.em * px * 2)
        for word_start, word in words(text):
            offset = sum(FACE.advance(ch) for ch in text[:word_start])
            canvas = Image.new("L", (int(FACE.advance("W") * px * (len(word) + 1)) + 2 * pad, 2 * pad), 0)
            draw = ImageDraw.Draw(canvas)
            x = 0.0
            for ch in word:
                draw.text((pad + round(x * px), pad), ch, fill=255, font=draw_font, anchor="ls")
                x += FACE.advance(ch)
            ink = canvas.point(lambda v: 255 if v >= 96 else 0).getbbox()
            assert degrees == 0 and screen.rotation in (0, 90, 180, 270)
            x1, y1 = page_point(0, i + offset + (ink[0] - pad) / px, b + (ink[1] - pad) / px)
            x2, y2 = page_point(0, i + offset + (ink[2] - pad) / px, b + (ink[3] - pad) / px)
            result.append((word, screen.box(x1, y1, x2, y2)))
    return result


def words(text):
    start = None
    for n, ch in enumerate(text + " "):
        if ch != " " and start is None:
            start = n
        elif ch == " " and start is not None:
            yield start, text[start:n]
            start = None


class FontText(LocalViewerCase, artifacts="font_e2e", size=(1100, 1000), fresh_artifacts=True):
    def test_fonts_and_damaged_font_resources(self):
        global RASTER, PELS_AN_INCH, FACE
        path = os.path.join(self.work, "fonts.afp")
        data = write_afp(path)
        RASTER, PELS_AN_INCH = read_fonts(data)
        FACE = Face(STAND_IN[3], STAND_IN[2])
        runs = read_text(data)
        boxes = glyph_boxes(runs)
        self.assertEqual(len(boxes), 10)
        # A damaged copy: the pattern map's second entry names a pattern far past the data.
        fnm_at = []

        def patch(fnm):
            return fnm[:8] + b"\xff\xff\xff\xff\xff\xff\xff\xf0" + fnm[16:]
        damaged = write_afp(os.path.join(self.work, "damaged.afp"), patch)
        fnm_at.append(damaged.find(b"\x5a", damaged.find(b"\xd3\xa2\x89") - 3) + 9 + 8)

        views = [(100, 0), (100, 90), (100, 180), (100, 270), (50, 0), (50, 90), (200, 0), (200, 270)]
        events = self.view(path, "\n".join(self.view_lines(views) + ["quit", ""]))
        self.assertNotIn("messagebox", [e.get("source") for e in events])
        worst = {}
        for zoom, rotation in views:
            with self.subTest(zoom=zoom, rotation=rotation):
                worst[(zoom, rotation)] = self.check_shot(zoom, rotation, runs, boxes)
        print("largest difference (pixels) by view:", {k: round(v, 2) for k, v in worst.items()})

        # The same page from a container that carries the fonts in its resource group.
        container = os.path.join(self.work, "container.vod")
        RASTER, PELS_AN_INCH = read_fonts(write_container(container))
        events = self.view(container, f"screenshot {self.shot('zoom100-rot0-container')}\nquit\n")
        self.assertNotIn("messagebox", [e.get("source") for e in events])
        self.check_shot(100, 0, runs, boxes, "zoom100-rot0-container")

        # Damaged: said once, and the page still shows its text (the stand-in draws B).
        events = self.view(os.path.join(self.work, "damaged.afp"),
                           f"screenshot {self.shot('damaged')}\nquit\n")
        messages = [e["text"] for e in events if e.get("source") == "messagebox"]
        self.assertEqual(messages, [f"The document is damaged at byte {fnm_at[0]}. "
                                    "The pages show what could be read up to the damage."])
        shot = Shot(self.shot("damaged"), Screen(100, 0))
        found, _ = shot.ink_box(Screen(100, 0).box(*boxes[0]), BLACK)
        self.assertIsNotNone(found)

    def check_shot(self, zoom, rotation, runs, boxes, name=None):
        screen = Screen(zoom, rotation)
        shot = Shot(self.shot(name) if name else self.view_shot(zoom, rotation), screen)
        tolerance = {50: 1.5, 100: 1.0, 200: 1.0}[zoom]
        worst = 0.0
        # The patterns lie at least 18 pels apart; each is looked for within a margin
        # short of half that, and must not touch the margin's edge.
        margin = min(3.0, 0.45 * 18 / PELS_AN_INCH * text_e2e.DPI * zoom / 100)
        for box in boxes:
            expected = screen.box(*box)
            window = (expected[0] - margin, expected[1] - margin, expected[2] + margin, expected[3] + margin)
            found, most = shot.ink_box(window, BLACK)
            self.assertIsNotNone(found, (box, zoom, rotation))
            # A frame three pels thick covers no pixel whole at zoom 50.
            self.assertGreater(most, 0.9 if zoom >= 100 else 0.5, box)
            difference = [abs(a - b) for a, b in zip(found, expected)]
            self.assertLessEqual(max(difference), tolerance, (box, found, expected))
            worst = max(worst, max(difference))
        for word, expected in word_ink_boxes(runs, screen):
            window = (expected[0] - margin, expected[1] - margin, expected[2] + margin, expected[3] + margin)
            found, _ = shot.ink_box(window, BLACK)
            self.assertIsNotNone(found, word)
            difference = [abs(a - b) for a, b in zip(found, expected)]
            # Hinting moves a glyph's edges by up to a pixel at the screen's sizes.
            self.assertLessEqual(max(difference), tolerance + 0.5, (word, found, expected))
            worst = max(worst, max(difference))
        return worst


if __name__ == "__main__":
    unittest.main()

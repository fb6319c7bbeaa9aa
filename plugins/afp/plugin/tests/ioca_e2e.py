"""IOCA images in the AFP viewer, checked against an independent rendering: the test
writes an AFP file (a G4 bilevel image placed by position and trim, an uncompressed grey
image centred and trimmed, a G4 image scaled to fit inside a page segment, a bilevel image
positioned inside an overlay, a grey JPEG scaled to fill), reads the same file back with a small reader of its own,
draws what it reads with Pillow, and compares qelview's screenshots at 100, 200 and 50 %.
Damaged image data (a bad length, a cut file) shows the frame and the damage message.

Needs Pillow (the distribution's python3-pil). Environment: as viewer_e2e.py.
"""
import io
import os
import struct
import unittest

from PIL import Image, ImageChops

from objects_e2e import field, name8, text_page
from viewer_e2e import DPI, ZOOM, Shot, ViewerCase

UNITS = 1440  # page units an inch

# ---- writing: IOCA content and image objects ----


def ioca_content(width, height, ppi, compression, bits, data):
    """Begin Segment, Begin Image Content, Image Size (ten-inch base), Image Encoding, IDE
    Size, the data in Image Data fields, End Image Content, End Segment."""
    out = b"\x70\x00\x91\x01\xff"
    out += b"\x94\x09\x00" + struct.pack(">HHHH", ppi * 10, ppi * 10, width, height)
    out += b"\x95\x02" + bytes([compression, 0x01]) + b"\x96\x01" + bytes([bits])
    for at in range(0, len(data), 8000):
        piece = data[at:at + 8000]
        out += b"\xfe\x92" + struct.pack(">H", len(piece)) + piece
    return out + b"\x93\x00\x71\x00"


def image_object(name, area, content, mapping=None, offset=(0, 0)):
    """BIM, the environment (Object Area Descriptor and Position, Map Image Object with the
    mapping option when given), Image Picture Data fields, EIM. area and offset in units."""
    x, y, w, h = area
    obd = bytes([9, 0x4C, 2]) + w.to_bytes(3, "big") + h.to_bytes(3, "big")
    obp = (bytes([1, 23]) + x.to_bytes(3, "big") + y.to_bytes(3, "big") + struct.pack(">HH", 0, 0x2D00) + b"\0" +
           offset[0].to_bytes(3, "big") + offset[1].to_bytes(3, "big") + struct.pack(">HH", 0, 0x2D00) + b"\x01")
    oeg = field(b"\xd3\xa6\x6b", obd) + field(b"\xd3\xac\x6b", obp)
    if mapping is not None:
        oeg += field(b"\xd3\xab\xfb", struct.pack(">H", 5) + bytes([3, 0x04, mapping]))
    ipd = b"".join(field(b"\xd3\xee\xfb", content[at:at + 4000]) for at in range(0, len(content), 4000))
    return (field(b"\xd3\xa8\xfb", name8(name)) + field(b"\xd3\xa8\xc7", name8(name)) + oeg +
            field(b"\xd3\xa9\xc7", name8(name)) + ipd + field(b"\xd3\xa9\xfb", name8(name)))


def ink_picture(width, height, seed):
    """An 'L' picture of ink (255 full): stripes, a diagonal and a border, all different."""
    im = Image.new("L", (width, height), 0)
    for y in range(height):
        for x in range(width):
            if x in (0, width - 1) or y in (0, height - 1) or (x + seed) % 7 < 2 or abs(x - 2 * y) < 2:
                im.putpixel((x, y), 255)
    return im


def g4_strip(ink):
    """G4 data with a set bit for ink: Pillow writes a bilevel image as min-is-black, so
    the ink goes in as white and the strip is cut out of the TIFF it saves."""
    tiff = io.BytesIO()
    ink.convert("1", dither=Image.Dither.NONE).save(tiff, "TIFF", compression="group4")
    saved = Image.open(io.BytesIO(tiff.getvalue()))
    assert saved.tag_v2[262] == 1 and len(saved.tag_v2[273]) == 1
    at, size = saved.tag_v2[273][0], saved.tag_v2[279][0]
    return tiff.getvalue()[at:at + size]


def packed_bits(ink):
    """Uncompressed bilevel rows, each starting on a byte, a set bit for ink."""
    return ink.convert("1", dither=Image.Dither.NONE).tobytes()  # mode '1' packs rows the same way


# ---- reading: the same file, from the format ----


def fields(data):
    pos = 0
    while pos + 9 <= len(data) and data[pos] == 0x5A:
        length = struct.unpack(">H", data[pos + 1:pos + 3])[0]
        yield pos, data[pos + 3:pos + 6], data[pos + 9:pos + 1 + length]
        pos += 1 + length


def read_ioca(content):
    """(ink picture 'L', x ppi, y ppi) of IOCA content, decoded with Pillow."""
    pos, data, info = 0, b"", {}
    while pos < len(content):
        code = content[pos]
        if code == 0xFE:
            code, length, head = 0xFE00 | content[pos + 1], struct.unpack(">H", content[pos + 2:pos + 4])[0], 4
        else:
            length, head = content[pos + 1], 2
        body = content[pos + head:pos + head + length]
        if code == 0x94:
            _, xr, yr, w, h = struct.unpack(">BHHHH", body)
            info.update(xppi=xr / 10, yppi=yr / 10, w=w, h=h)
        elif code == 0x95:
            info["compression"] = body[0]
        elif code == 0x96:
            info["bits"] = body[0]
        elif code == 0xFE92:
            data += body
        pos += head + length
    w, h = info["w"], info["h"]
    if info["compression"] == 0x82:  # G4: wrapped in a min-is-black TIFF, set bits are ink
        entries = [(256, 4, w), (257, 4, h), (258, 3, 1), (259, 3, 4), (262, 3, 1), (273, 4, 0), (277, 3, 1),
                   (278, 4, h), (279, 4, len(data))]
        start = 8 + 2 + 12 * len(entries) + 4
        ifd = struct.pack("<H", len(entries)) + b"".join(
            struct.pack("<HHI", tag, kind, 1) + (struct.pack("<HH", value, 0) if kind == 3 else
                                                 struct.pack("<I", start if tag == 273 else value))
            for tag, kind, value in entries) + b"\0\0\0\0"
        picture = Image.open(io.BytesIO(b"II*\0" + struct.pack("<I", 8) + ifd + data))
        ink = picture.convert("L")
    elif info["compression"] == 0x83:  # JPEG: luminance, so the ink is its inverse
        ink = ImageChops.invert(Image.open(io.BytesIO(data)).convert("L"))
    elif info["bits"] == 1:
        ink = Image.frombytes("1", (w, h), data).convert("L")
    else:
        ink = Image.frombytes("L", (w, h), data[:w * h])
    return ink, info["xppi"], info["yppi"]


def read_pictures(data):
    """The pictures of the first page: (ink, destination box, clip box) in page units,
    with page segments and overlays of the same file placed where they are included."""
    resources, page, current, obj = {}, [], None, None
    for _, sf, body in fields(data):
        if sf in (b"\xd3\xa8\x5f", b"\xd3\xa8\xdf"):
            current = resources.setdefault(body[:8], [])
        elif sf in (b"\xd3\xa9\x5f", b"\xd3\xa9\xdf"):
            current = None
        elif sf == b"\xd3\xa8\xaf":
            current = page
        elif sf in (b"\xd3\xaf\x5f", b"\xd3\xaf\xd8"):  # IPS, IPO: name, x, y
            dx, dy = int.from_bytes(body[8:11], "big"), int.from_bytes(body[11:14], "big")
            for ink, (x, y, w, h), (cx, cy, cw, ch) in resources[body[:8]]:
                page.append((ink, (x + dx, y + dy, w, h), (cx + dx, cy + dy, cw, ch)))
        elif sf == b"\xd3\xa8\xfb":
            obj = {"content": b"", "mapping": 0x20, "offset": (0, 0)}
        elif sf == b"\xd3\xa6\x6b" and obj is not None:
            obj["size"] = (int.from_bytes(body[3:6], "big"), int.from_bytes(body[6:9], "big"))
        elif sf == b"\xd3\xac\x6b" and obj is not None:
            obj["at"] = (int.from_bytes(body[2:5], "big"), int.from_bytes(body[5:8], "big"))
            obj["offset"] = (int.from_bytes(body[13:16], "big"), int.from_bytes(body[16:19], "big"))
        elif sf == b"\xd3\xab\xfb" and obj is not None:
            obj["mapping"] = body[4]
        elif sf == b"\xd3\xee\xfb" and obj is not None:
            obj["content"] += body
        elif sf == b"\xd3\xa9\xfb" and obj is not None:
            ink, xppi, yppi = read_ioca(obj["content"])
            (ax, ay), (aw, ah) = obj["at"], obj["size"]
            w, h = ink.size[0] / xppi * UNITS, ink.size[1] / yppi * UNITS
            mapping = obj["mapping"]
            if mapping in (0x00, 0x10):  # position (and trim): at the content offset
                box = (ax + obj["offset"][0], ay + obj["offset"][1], w, h)
            elif mapping == 0x60:  # scale to fill
                box = (ax, ay, aw, ah)
            elif mapping == 0x30:  # centre and trim
                box = (ax + (aw - w) / 2, ay + (ah - h) / 2, w, h)
            else:  # scale to fit
                s = min(aw / w, ah / h)
                box = (ax + (aw - w * s) / 2, ay + (ah - h * s) / 2, w * s, h * s)
            clip = box if mapping == 0x00 else (ax, ay, aw, ah)
            current.append((ink, box, clip))
            obj = None
        elif sf == b"\xd3\xa9\xaf":
            break
    return page


def render(pictures, zoom, size):
    """The page's pictures on white paper at the zoom: grey 'L', 255 white, black ink."""
    paper = Image.new("L", size, 255)
    scale = DPI * zoom / UNITS
    for ink, (x, y, w, h), (cx, cy, cw, ch) in pictures:
        box = [round(v * scale) for v in (x, y, x + w, y + h)]
        clip = [round(v * scale) for v in (cx, cy, cx + cw, cy + ch)]
        resample = Image.Resampling.NEAREST if zoom >= 1 else Image.Resampling.BOX
        layer = Image.new("L", size, 0)
        layer.paste(ink.resize((box[2] - box[0], box[3] - box[1]), resample), (box[0], box[1]))
        mask = Image.new("L", size, 0)
        mask.paste(255, tuple(clip))
        paper = ImageChops.darker(paper, ImageChops.invert(ImageChops.multiply(layer, mask)))
    return paper


# ---- the page ----

A_INK, B_INK, C_INK, D_INK = ink_picture(120, 60, 0), None, ink_picture(48, 24, 3), ink_picture(40, 40, 5)


def grey_ramp(width, height):
    return Image.frombytes("L", (width, height), bytes((x * 4 + y) % 256 for y in range(height) for x in range(width)))


B_INK = grey_ramp(64, 64)
E_INK = grey_ramp(96, 48)


def jpeg_of(ink):
    """A JPEG of the picture's luminance (paper white), as Pillow writes it."""
    out = io.BytesIO()
    ImageChops.invert(ink).save(out, "JPEG", quality=95)
    return out.getvalue()


def images_document(damage=None):
    """The document; damage: 'length' gives image A's Image Data field a length past its
    content. Returns (bytes, offset of A's Image Data parameter in the file)."""
    a_content = ioca_content(120, 60, 96, 0x82, 1, g4_strip(A_INK))
    if damage == "length":
        at = a_content.index(b"\xfe\x92")
        a_content = a_content[:at + 2] + b"\x7f\xff" + a_content[at + 4:]
    images = (image_object("A", (1440, 1440, 2880, 1440), a_content, mapping=0x10, offset=(300, 150)) +
              image_object("B", (4320, 1440, 720, 720), ioca_content(64, 64, 96, 0x03, 8, B_INK.tobytes()),
                           mapping=0x30) +
              image_object("E", (1440, 7200, 1440, 720), ioca_content(96, 48, 96, 0x83, 8, jpeg_of(E_INK)),
                           mapping=0x60) +
              field(b"\xd3\xaf\x5f", name8("S1") + (1440).to_bytes(3, "big") + (4320).to_bytes(3, "big")) +
              field(b"\xd3\xaf\xd8", name8("O1") + (4320).to_bytes(3, "big") + (4320).to_bytes(3, "big") + bytes(6)))
    segment = (field(b"\xd3\xa8\x5f", name8("S1")) +
               image_object("C", (0, 0, 2880, 2880), ioca_content(48, 24, 48, 0x82, 1, g4_strip(C_INK))) +
               field(b"\xd3\xa9\x5f", name8("S1")))
    overlay = (field(b"\xd3\xa8\xdf", name8("O1")) +
               image_object("D", (0, 0, 600, 600), ioca_content(40, 40, 96, 0x03, 1, packed_bits(D_INK)), mapping=0) +
               field(b"\xd3\xa9\xdf", name8("O1")))
    afp = (segment + overlay + field(b"\xd3\xa8\xa8", name8("IMAGES")) +
           text_page("P0000001", [(1440, 720, "IOCA images")], images) + field(b"\xd3\xa9\xa8", name8("IMAGES")))
    ipd = afp.index(b"\xd3\xee\xfb", afp.index(b"\xd3\xa8\xfb\0\0\0" + name8("A"))) - 3
    return afp, ipd + 9 + a_content.index(b"\xfe\x92")


class IocaImages(ViewerCase):
    def write(self, name, data):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def page_of(self, shot_name):
        """The screenshot's page as grey 'L', from its top-left corner."""
        shot = Shot(self.shot(shot_name))
        left, top, right, bottom = shot.page
        return Image.open(self.shot(shot_name)).convert("L").crop((left, top, right, bottom))

    def compare(self, got, want, box, exact):
        """Pixels of box (page pixels) in the screenshot and the rendering: equal (within
        the rounding of cairo's blending) or, scaled down, close on average."""
        g, w = got.crop(box).tobytes(), want.crop(box).tobytes()
        diffs = [abs(a - b) for a, b in zip(g, w)]
        if exact:
            self.assertLessEqual(max(diffs), 2, (box, sum(d > 2 for d in diffs)))
        else:
            self.assertLess(sum(diffs) / len(diffs), 24, box)
            # The ink lies where it should, to a pixel.
            def inked(data):
                return Image.frombytes("L", (box[2] - box[0], box[3] - box[1]), data).point(
                    lambda v: 255 if v < 250 else 0).getbbox()
            self.assertTrue(all(abs(a - b) <= 1 for a, b in zip(inked(g), inked(w))), (box, inked(g), inked(w)))

    def test_images_match_an_independent_rendering(self):
        afp, _ = images_document()
        path = self.write("images.afp", afp)
        pictures = read_pictures(afp)
        self.assertEqual(len(pictures), 5)
        # The reader's pixels are the writer's: decoding gives back what was encoded (the
        # JPEG within its loss).
        for ink, want in zip([p[0] for p in pictures], (A_INK, B_INK, E_INK, C_INK, D_INK)):
            diff = ImageChops.difference(ink, want).getextrema()[1]
            self.assertLessEqual(diff, 0 if want is not E_INK else 12)
        s = self.shot
        script = "\n".join([
            "expect-status Page 1 of 1", f"screenshot {s('zoom100')}",
            "answer-dialog KNVWZOOM set 101=200 click 1", f"command {ZOOM}",
            # The zoom keeps the middle in view: back to the page's top-left corner.
            *(["key Up", "key Left"] * 40), f"screenshot {s('zoom200')}",
            "answer-dialog KNVWZOOM set 101=50 click 1", f"command {ZOOM}", f"screenshot {s('zoom50')}",
            "quit", ""])
        events = self.assert_ran(self.view("file://" + path, script, options=["--type", "application/afp"]))
        self.assertEqual([e["text"] for e in self.engine(events, "VSGetPageNotDrawn")][:1], [""])
        self.assertNotIn("messagebox", [e.get("source") for e in events])
        for name, zoom in (("zoom100", 1.0), ("zoom200", 2.0), ("zoom50", 0.5)):
            with self.subTest(name):
                got = self.page_of(name)
                want = render(pictures, zoom, got.size)
                want.save(s(name + "-oracle"))
                scale = DPI * zoom / UNITS
                for _, _, (cx, cy, cw, ch) in pictures:
                    # The clip and a margin of 3 pixels: nothing drawn outside it either.
                    box = (round(cx * scale) - 3, round(cy * scale) - 3, round((cx + cw) * scale) + 3,
                           round((cy + ch) * scale) + 3)
                    box = (box[0], box[1], min(box[2], got.size[0]), min(box[3], got.size[1]))
                    if box[2] > box[0] + 6 and box[3] > box[1] + 6:
                        self.compare(got, want, box, exact=zoom >= 1)

    def test_damaged_image_data_shows_the_frame_and_the_message(self):
        good, _ = images_document()
        bad_length, damaged_at = images_document("length")
        cut_at = good.index(b"\xd3\xee\xfb", good.index(b"\xd3\xa8\xfb\0\0\0" + name8("A"))) - 3
        cases = [("length", bad_length, damaged_at), ("cut", good[:cut_at + 60], cut_at)]
        for name, data, at in cases:
            with self.subTest(name):
                path = self.write(name + ".afp", data)
                script = "\n".join([f"screenshot {self.shot(name)}", "quit", ""])
                events = self.assert_ran(self.view("file://" + path, script, options=["--type", "application/afp"]))
                boxes = [e["text"] for e in events if e.get("source") == "messagebox"]
                self.assertEqual(boxes, [f"The document is damaged at byte {at}. "
                                         "The pages show what could be read up to the damage."])
                self.assertEqual([e["text"] for e in self.engine(events, "VSGetPageNotDrawn")][:1],
                                 ["1 image not drawn"])
                # Image A's area: the grey frame, no ink of the image inside.
                got = self.page_of(name)
                left, top, right, bottom = 96, 96, 96 + 192, 96 + 96
                self.assertLess(got.crop((left + 20, top - 1, left + 60, top + 2)).getextrema()[0], 250)
                self.assertLess(got.crop((left - 1, top + 20, left + 2, top + 60)).getextrema()[0], 250)
                inside = got.crop((left + 60, top + 30, right - 6, bottom - 6))
                self.assertEqual(inside.getextrema(), (255, 255))


if __name__ == "__main__":
    unittest.main()

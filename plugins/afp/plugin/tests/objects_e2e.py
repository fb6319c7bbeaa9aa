"""The AFP viewer on a page of objects (an image, a graphic and a bar code, written here
from the MO:DCA structures): the image is drawn, the graphic (a marker, which the viewer
does not draw) and the bar code (its data not valid for its type) show as frames, which
the status line counts for the page on show.

Environment: as viewer_e2e.py.
"""
import os
import struct
import unittest

from viewer_e2e import DPI, NEXT, PREVIOUS, Shot, ViewerCase, cell, white

# ---- a small MO:DCA writer for the objects test ----

def field(sf_id, data=b""):
    """A structured field: 0x5A, the length (its bytes after 0x5A), the 3-byte identifier,
    flags and two reserved bytes, then the data."""
    return b"\x5a" + struct.pack(">H", 8 + len(data)) + sf_id + b"\0\0\0" + data


def name8(text):
    return text.ljust(8)[:8].encode("cp500")


def units(inches):
    return int(inches * 1440)


def object_area(x, y, width, height):
    """The object environment group's area fields: an Object Area Descriptor (descriptor
    position, units of 1440 an inch as 14400 per ten inches, the area's size) and an
    Object Area Position (the area's origin on the page, no rotation)."""
    obd = (bytes([3, 0x43, 1]) + bytes([8, 0x4B, 0, 0]) + struct.pack(">HH", 14400, 14400) +
           bytes([9, 0x4C, 2]) + units(width).to_bytes(3, "big") + units(height).to_bytes(3, "big"))
    obp = (bytes([1, 23]) + units(x).to_bytes(3, "big") + units(y).to_bytes(3, "big") + struct.pack(">HH", 0, 0x2D00) +
           b"\0" + (0).to_bytes(3, "big") * 2 + struct.pack(">HH", 0, 0x2D00) + b"\x01")
    return field(b"\xd3\xa6\x6b", obd) + field(b"\xd3\xac\x6b", obp)


def environment_group(name, area):
    return field(b"\xd3\xa8\xc7", name8(name)) + area + field(b"\xd3\xa9\xc7", name8(name))


def image_object(x, y, width, height):
    """An IOCA image: BIM, its environment, the Image Data Descriptor (100 pixels an inch,
    8 x 8 pixels) and one Image Picture Data field with a bilevel 8 x 8 checker board."""
    idd = bytes([0]) + struct.pack(">HHHH", 1000, 1000, 8, 8)
    ioca = (b"\x70\x00" + b"\x91\x01\xff" + b"\x94\x09\x00" + struct.pack(">HHHH", 1000, 1000, 8, 8) +
            b"\x95\x02\x03\x01" + b"\x96\x01\x01" + b"\xfe\x92" + struct.pack(">H", 8) + b"\xaa\x55" * 4 +
            b"\x93\x00" + b"\x71\x00")
    return (field(b"\xd3\xa8\xfb", name8("IMG1")) + environment_group("IMG1", object_area(x, y, width, height)) +
            field(b"\xd3\xa6\xfb", idd) + field(b"\xd3\xee\xfb", ioca) + field(b"\xd3\xa9\xfb", name8("IMG1")))


def graphics_object(x, y, width, height):
    """A GOCA graphic: BGR, its environment with a Graphics Data Descriptor (a window of the
    area's size at 1440 units an inch) and Graphics Data with one segment holding a marker,
    which the viewer does not draw: the graphic is partly drawn, with nothing to show."""
    w, h = units(width), units(height)
    gdd = (b"\xf7\x07\xb0\x00\x00\x02\x00\x01\x00" +  # drawing order subset
           b"\xf6\x12\x0a\x00\x00\x00" + struct.pack(">HHH", 14400, 14400, 14400) +  # 16-bit, per ten inches
           struct.pack(">hhhh", 0, w, 0, h))  # left, right, bottom, top
    orders = b"\xc2\x04" + struct.pack(">hh", w // 2, h // 2)  # marker at the given position
    segment = b"\x70\x0c" + b"SEG1" + b"\x00\x00" + struct.pack(">H", len(orders)) + bytes(4) + orders
    area = object_area(x, y, width, height) + field(b"\xd3\xa6\xbb", gdd)
    return (field(b"\xd3\xa8\xbb", name8("GRA1")) + environment_group("GRA1", area) +
            field(b"\xd3\xee\xbb", segment) + field(b"\xd3\xa9\xbb", name8("GRA1")))


def bar_code_object(x, y, width, height):
    """A BCOCA bar code: BBC, its environment, a Bar Code Data Descriptor (Code 39, 1440
    units an inch) and Bar Code Data with its text."""
    bdd = (bytes([0, 0]) + struct.pack(">HHHH", 14400, 14400, units(width), units(height)) + bytes(2) +
           bytes([0x01, 0x01, 0xff]) + struct.pack(">H", 0xFF08) + bytes([17]) + struct.pack(">H", units(height) // 2) +
           bytes([1]) + struct.pack(">H", 0x0300))
    # Lower case is not Code 39: the data is refused and the object shows as its frame.
    bda = bytes([0]) + struct.pack(">HH", 0, units(height) // 2) + "qel4711".encode("cp500")
    return (field(b"\xd3\xa8\xeb", name8("BAR1")) + environment_group("BAR1", object_area(x, y, width, height)) +
            field(b"\xd3\xa6\xeb", bdd) + field(b"\xd3\xee\xeb", bda) + field(b"\xd3\xa9\xeb", name8("BAR1")))


def text_page(name, runs, objects=b""):
    """BPG, the active environment (page and text descriptors: letter size at 1440 an
    inch), the objects, presentation text (AMB, AMI, TRN per run) and EPG."""
    size = units(8.5).to_bytes(3, "big") + units(11).to_bytes(3, "big")
    pgd = bytes([0, 0]) + struct.pack(">HH", 14400, 14400) + size + bytes(3)
    ptd = bytes([0, 0]) + struct.pack(">HH", 14400, 14400) + size + bytes(2)
    text = bytearray(b"\x2b\xd3")
    for n, (x, y, words) in enumerate(runs):
        last = n == len(runs) - 1
        text += bytes([4, 0xD3]) + struct.pack(">H", y) + bytes([4, 0xC7]) + struct.pack(">H", x)
        data = words.encode("cp500")
        text += bytes([2 + len(data), 0xDA if last else 0xDB]) + data
    return (field(b"\xd3\xa8\xaf", name8(name)) + field(b"\xd3\xa8\xc9") + field(b"\xd3\xa6\xaf", pgd) +
            field(b"\xd3\xb1\x9b", ptd) + field(b"\xd3\xa9\xc9") + objects + field(b"\xd3\xa8\x9b") +
            field(b"\xd3\xee\x9b", bytes(text)) + field(b"\xd3\xa9\x9b") + field(b"\xd3\xa9\xaf", name8(name)))


class ObjectsNotDrawn(ViewerCase):
    """A page with an image, a graphic and a bar code: the image is drawn, the other two
    show as frames; the status line counts those for that page, and the frames are on the
    screen."""
    # Where the objects lie, in inches: x, y, width, height.
    IMAGE, GRAPHIC, BAR_CODE = (1, 2, 2, 1), (4.5, 2, 2, 2), (1, 5, 3, 1)

    def test_status_counts_the_objects_of_the_page_on_show(self):
        objects = (image_object(*self.IMAGE) + graphics_object(*self.GRAPHIC) + bar_code_object(*self.BAR_CODE))
        afp = (field(b"\xd3\xa8\xa8", name8("OBJECTS")) +
               text_page("P0000001", [(1440, 1080, "Objects on this page")], objects) +
               text_page("P0000002", [(1440, 1080, "Text only")]) + field(b"\xd3\xa9\xa8", name8("OBJECTS")))
        path = os.path.join(self.work, "objects.afp")
        with open(path, "wb") as f:
            f.write(afp)
        s = self.shot
        script = "\n".join([
            "expect-status Page 1 of 2 - 1 graphic, 1 bar code not drawn", f"screenshot {s('1-objects')}",
            f"command {NEXT}", "expect-status Page 2 of 2", f"screenshot {s('2-text')}",
            f"command {PREVIOUS}", "expect-status Page 1 of 2 - 1 graphic, 1 bar code not drawn",
            "quit", ""])
        events = self.assert_ran(self.view("file://" + path, script, options=["--type", "application/afp"]))
        not_drawn = "1 graphic, 1 bar code not drawn"
        self.assertEqual([(e["text"], e["result"]) for e in self.engine(events, "VSGetPageNotDrawn")][:1],
                         [(not_drawn, len(not_drawn))])
        self.assertNotIn("messagebox", [e.get("source") for e in events])  # nothing damaged

        # The graphic and the bar code are grey frames where their areas lie, with nothing
        # drawn inside but the label in the top-left corner; the text-only page has none.
        grey = lambda p: not white(p)  # noqa: E731
        shot = Shot(s("1-objects"))
        self.assertGreater(shot.ink(cell(1440, 1080, 0)[:2] + cell(1440, 1080, 19)[2:]), 0)
        for x, y, w, h in (self.GRAPHIC, self.BAR_CODE):
            left, top, right, bottom = x * DPI, y * DPI, (x + w) * DPI, (y + h) * DPI
            for edge in ((left + 20, top - 2, right - 20, top + 2), (left + 20, bottom - 2, right - 20, bottom + 2),
                         (left - 2, top + 20, left + 2, bottom - 4), (right - 2, top + 20, right + 2, bottom - 4)):
                self.assertGreater(shot.ink(edge, grey), 0, (x, y, edge))
            self.assertEqual(shot.ink((left + 6, top + 24, right - 6, bottom - 6), grey), 0, (x, y))
        # The graphic was read and drawn in part: its label is "graphics, partly drawn", which
        # runs past the 60 pixels a bare "graphics" (a frame only: a graphic not read) takes.
        x, y, w, h = self.GRAPHIC
        self.assertGreater(shot.ink((x * DPI + 70, y * DPI + 2, x * DPI + 110, y * DPI + 16), grey), 20)
        # The image, an 8 x 8 checker board scaled to fit its area, is the inch square in
        # the middle of it, without a frame around the area.
        x, y, w, h = self.IMAGE
        square = ((x + 0.5) * DPI, y * DPI, (x + 1.5) * DPI, (y + 1) * DPI)
        self.assertGreater(shot.ink(square), DPI * DPI // 3)
        self.assertEqual(shot.ink((x * DPI - 3, y * DPI - 3, square[0] - 1, (y + h) * DPI + 3), grey), 0)
        self.assertEqual(shot.ink((square[2] + 1, y * DPI - 3, (x + w) * DPI + 3, (y + h) * DPI + 3), grey), 0)
        text_only = Shot(s("2-text"))
        for x, y, w, h in (self.IMAGE, self.GRAPHIC, self.BAR_CODE):
            self.assertEqual(text_only.ink((x * DPI - 4, y * DPI - 4, (x + w) * DPI + 4, (y + h) * DPI + 4), grey), 0)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""Open and first paint in the two viewer engines against Pillow, on the same files:

- viewer_afp_statement: a statement page (AFP, letter size: a G4 logo as an IOCA image, a
  GOCA box, 60 lines of text) read, laid out and painted at 100 % (96 dpi) by the AFP
  viewer's engine, against a renderer written here with Pillow from its own reading of the
  file (the logo decoded by Pillow's libtiff and scaled with a box filter, the box read
  from the graphic's window and box order and outlined, each character in DejaVu Sans
  Mono centred in its cell of 1/10 inch, as the engine places them, from a glyph rendered
  once a character);
- viewer_tiff_a4_g4: an A4 page of text at 300 dpi, G4, opened, decoded, prepared and
  painted at full size into a 1240 x 1000 view by the image library, against Pillow
  opening and decoding the page and making the same 1240 x 1000 RGB picture.

Ours runs in viewer_paint_tool (a process of its own, several rounds a start, so process
start is not counted); Pillow runs here. The sides take turns, block after block, the
order swapped each block; the ratio is the median of ours/peer over the blocks' medians.

usage: viewer_bench.py --tool BUILD/bench/viewer_paint_tool [--rounds N] [--json] [--keep DIR]
"""
import argparse
import io
import json
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageDraw, ImageFont

UNITS = 1440
DPI = 96


# ---- the files ----

def field(sf_id, data=b""):
    return b"\x5a" + struct.pack(">H", 8 + len(data)) + sf_id + b"\0\0\0" + data


def name8(text):
    return text.ljust(8)[:8].encode("cp500")


def g4_strip(ink):
    """G4 data of a mode '1' picture, a set bit for ink (Pillow saves min-is-black, so the
    ink goes in as white and the one strip is cut out of the TIFF)."""
    out = io.BytesIO()
    Image.eval(ink.convert("L"), lambda v: 255 - v).convert("1").save(out, "TIFF", compression="group4")
    saved = Image.open(io.BytesIO(out.getvalue()))
    at, size = saved.tag_v2[273][0], saved.tag_v2[279][0]
    return out.getvalue()[at:at + size]


LOGO_SIZE = (600, 200)  # pixels at 300 an inch: 2 x 2/3 inch


def logo():
    picture = Image.new("1", LOGO_SIZE, 1)
    draw = ImageDraw.Draw(picture)
    draw.rectangle((0, 0, 599, 199), outline=0, width=6)
    draw.ellipse((30, 30, 170, 170), fill=0)
    for n in range(8):
        draw.rectangle((210 + n * 45, 60, 240 + n * 45, 140), fill=0)
    return Image.eval(picture.convert("L"), lambda v: 255 - v).convert("1")  # set = ink


def statement_afp():
    """BDT, one letter page: the logo at (1, 0.5) inch, a GOCA box around the text
    (0.75 .. 7.75 x 1.5 .. 10.25 inch), 60 lines of 75 characters, EDT."""
    ink = logo()
    content = (b"\x70\x00\x91\x01\xff\x94\x09\x00" + struct.pack(">HHHH", 3000, 3000, *LOGO_SIZE) +
               b"\x95\x02\x82\x01\x96\x01\x01")
    data = g4_strip(ink)
    for at in range(0, len(data), 8000):
        piece = data[at:at + 8000]
        content += b"\xfe\x92" + struct.pack(">H", len(piece)) + piece
    content += b"\x93\x00\x71\x00"

    def area(x, y, w, h, more=b""):
        """The object environment group: the area's size and position, then 'more' (the
        mapping option, a descriptor)."""
        obd = bytes([9, 0x4C, 2]) + w.to_bytes(3, "big") + h.to_bytes(3, "big")
        obp = (bytes([1, 23]) + x.to_bytes(3, "big") + y.to_bytes(3, "big") + struct.pack(">HH", 0, 0x2D00) +
               b"\0" + bytes(6) + struct.pack(">HH", 0, 0x2D00) + b"\x01")
        return (field(b"\xd3\xa8\xc7") + field(b"\xd3\xa6\x6b", obd) + field(b"\xd3\xac\x6b", obp) + more +
                field(b"\xd3\xa9\xc7"))

    scale_to_fit = struct.pack(">H", 5) + bytes([3, 0x04, 0x20])
    image = (field(b"\xd3\xa8\xfb", name8("LOGO")) + area(1440, 720, 2880, 960, field(b"\xd3\xab\xfb", scale_to_fit)) +
             b"".join(field(b"\xd3\xee\xfb", content[at:at + 8000]) for at in range(0, len(content), 8000)) +
             field(b"\xd3\xa9\xfb", name8("LOGO")))
    # The graphic: its window is the box and a margin of 1/40 inch (so the outline is not
    # cut at the area's edge), at 1440 units an inch, scaled to fit an area of that size;
    # one segment with one box order, outlined.
    box_w, box_h, margin = 7 * UNITS, int(8.75 * UNITS), UNITS // 40
    gdd = (b"\xf7\x07\xb0\x00\x00\x02\x00\x01\x00" +  # drawing order subset
           b"\xf6\x12\x0a\x00\x00\x00" + struct.pack(">HHH", 14400, 14400, 14400) +  # format 00, per ten inches
           struct.pack(">hhhh", -margin, box_w + margin, -margin, box_h + margin))  # left, right, bottom, top
    orders = b"\xc0\x0a\x20\x00" + struct.pack(">hhhh", 0, 0, box_w, box_h)  # box at a given position
    segment = b"\x70\x0c" + b"BOX1" + b"\x00\x00" + struct.pack(">H", len(orders)) + bytes(4) + orders
    graphic = (field(b"\xd3\xa8\xbb", name8("BOX")) +
               area(1080 - margin, 2160 - margin, box_w + 2 * margin, box_h + 2 * margin,
                    field(b"\xd3\xab\xbb", scale_to_fit) + field(b"\xd3\xa6\xbb", gdd)) +
               field(b"\xd3\xee\xbb", segment) + field(b"\xd3\xa9\xbb", name8("BOX")))
    text = bytearray(b"\x2b\xd3")
    for n in range(60):
        line = f"{n + 1:3d} 2026-12-{n % 28 + 1:02d} Payment reference QEL-{4711 + n:06d} account 0042 {n * 37.5:10.2f}"
        words = line.ljust(75)[:75].encode("cp500")
        text += bytes([4, 0xD3]) + struct.pack(">H", 2520 + n * 180) + bytes([4, 0xC7]) + struct.pack(">H", 1440)
        text += bytes([2 + len(words), 0xDA if n == 59 else 0xDB]) + words
    size = (int(8.5 * UNITS)).to_bytes(3, "big") + (11 * UNITS).to_bytes(3, "big")
    pgd = bytes([0, 0]) + struct.pack(">HH", 14400, 14400) + size + bytes(3)
    return (field(b"\xd3\xa8\xa8", name8("STMT")) + field(b"\xd3\xa8\xaf", name8("P1")) + field(b"\xd3\xa8\xc9") +
            field(b"\xd3\xa6\xaf", pgd) + field(b"\xd3\xa9\xc9") + image + graphic + field(b"\xd3\xa8\x9b") +
            field(b"\xd3\xee\x9b", bytes(text)) + field(b"\xd3\xa9\x9b") + field(b"\xd3\xa9\xaf", name8("P1")) +
            field(b"\xd3\xa9\xa8", name8("STMT")))


def a4_tiff(path):
    """A text page at 300 dpi, G4: 64 lines of 10-point DejaVu Sans between 1/2-inch margins."""
    page = Image.new("1", (2480, 3508), 1)
    draw = ImageDraw.Draw(page)
    font = ImageFont.truetype(FONT_FILE.replace("SansMono", "Sans"), 42)
    words = "statement account payment reference balance invoice archive document page total due".split()
    for n in range(64):
        line = " ".join(words[(n * 7 + k * 3) % len(words)] + str((n * 31 + k * 17) % 1000) for k in range(12))
        draw.text((150, 180 + n * 49), line, fill=0, font=font)
    page.save(path, "TIFF", compression="group4", dpi=(300, 300))


# ---- the peer: Pillow ----

FONT_FILE = subprocess.run(["fc-match", "-f", "%{file}", "DejaVu Sans Mono"], capture_output=True,
                           text=True).stdout


def fields(data):
    pos = 0
    while pos + 9 <= len(data) and data[pos] == 0x5A:
        length = struct.unpack(">H", data[pos + 1:pos + 3])[0]
        yield data[pos + 3:pos + 6], data[pos + 9:pos + 1 + length]
        pos += 1 + length


def decode_g4(content):
    """The ink of IOCA G4 content as 'L' (255 ink), through a TIFF wrapper Pillow decodes."""
    pos, data, w, h, ppi = 0, b"", 0, 0, 0
    while pos < len(content):
        code = content[pos]
        if code == 0xFE:
            length, head = struct.unpack(">H", content[pos + 2:pos + 4])[0], 4
        else:
            length, head = content[pos + 1], 2
        body = content[pos + head:pos + head + length]
        if code == 0x94:
            _, ppi10, _, w, h = struct.unpack(">BHHHH", body)
            ppi = ppi10 / 10
        elif code == 0xFE and content[pos + 1] == 0x92:
            data += body
        pos += head + length
    entries = [(256, 4, w), (257, 4, h), (258, 3, 1), (259, 3, 4), (262, 3, 1), (273, 4, 0), (277, 3, 1),
               (278, 4, h), (279, 4, len(data))]
    start = 8 + 2 + 12 * len(entries) + 4
    ifd = struct.pack("<H", len(entries)) + b"".join(
        struct.pack("<HHI", tag, kind, 1) + (struct.pack("<HH", value, 0) if kind == 3 else
                                             struct.pack("<I", start if tag == 273 else value))
        for tag, kind, value in entries) + b"\0\0\0\0"
    return Image.open(io.BytesIO(b"II*\0" + struct.pack("<I", 8) + ifd + data)).convert("L"), ppi


def graphics_window(gdd):
    """Units an inch and left, right, bottom, top of a Graphics Data Descriptor's window
    specification (X'F6', resolution per ten inches)."""
    pos = 0
    while pos + 2 <= len(gdd):
        code, length = gdd[pos], gdd[pos + 1]
        if code == 0xF6:
            p = gdd[pos + 2:pos + 2 + length]
            return (struct.unpack(">H", p[4:6])[0] / 10,) + struct.unpack(">hhhh", p[10:18])
        pos += 2 + length
    raise ValueError("no window specification")


def graphics_boxes(content):
    """The corners of the box orders (X'C0', at a given position) in GOCA segments."""
    pos = 0
    while pos < len(content):
        start = pos + 2 + content[pos + 1]
        end = start + struct.unpack(">H", content[pos + 8:pos + 10])[0]
        at = start
        while at < end:
            code = content[at]
            if code == 0x00:
                size = 1
            elif code == 0xFE:
                size = 4 + struct.unpack(">H", content[at + 2:at + 4])[0]
            elif code & 0x88 == 0x08:
                size = 2
            else:
                size = 2 + content[at + 1]
            if code == 0xC0:
                yield struct.unpack(">hhhh", content[at + 4:at + 12])
            at += size
        pos = end


def render_statement(path):
    with open(path, "rb") as f:
        data = f.read()
    s = DPI / UNITS
    page_size, runs, pictures, boxes, obj = None, [], [], [], None
    for sf, body in fields(data):
        if sf == b"\xd3\xa6\xaf":
            page_size = (int.from_bytes(body[6:9], "big"), int.from_bytes(body[9:12], "big"))
        elif sf in (b"\xd3\xa8\xfb", b"\xd3\xa8\xbb"):
            obj = {"content": b""}
        elif sf == b"\xd3\xa6\x6b":
            obj["size"] = (int.from_bytes(body[3:6], "big"), int.from_bytes(body[6:9], "big"))
        elif sf == b"\xd3\xac\x6b":
            obj["at"] = (int.from_bytes(body[2:5], "big"), int.from_bytes(body[5:8], "big"))
        elif sf in (b"\xd3\xee\xfb", b"\xd3\xee\xbb"):
            obj["content"] += body
        elif sf == b"\xd3\xa6\xbb":
            obj["window"] = graphics_window(body)
        elif sf == b"\xd3\xa9\xfb":
            ink, ppi = decode_g4(obj["content"])
            (ax, ay), (aw, ah) = obj["at"], obj["size"]
            w, h = ink.size[0] / ppi * UNITS, ink.size[1] / ppi * UNITS
            scale = min(aw / w, ah / h)  # scale to fit, centred
            pictures.append((ink, (ax + (aw - w * scale) / 2, ay + (ah - h * scale) / 2, w * scale, h * scale)))
        elif sf == b"\xd3\xa9\xbb":
            (ax, ay), (aw, ah) = obj["at"], obj["size"]
            units, xl, xr, yb, yt = obj["window"]
            scale = min(aw / ((xr - xl) / units * UNITS), ah / ((yt - yb) / units * UNITS))  # to fit, centred
            left = ax + (aw - (xr - xl) / units * UNITS * scale) / 2
            top = ay + (ah - (yt - yb) / units * UNITS * scale) / 2
            to_page = lambda x, y: (left + (x - xl) / units * UNITS * scale,  # noqa: E731
                                    top + (yt - y) / units * UNITS * scale)
            for x1, y1, x2, y2 in graphics_boxes(obj["content"]):
                (px1, py1), (px2, py2) = to_page(x1, y1), to_page(x2, y2)
                boxes.append((min(px1, px2), min(py1, py2), abs(px2 - px1), abs(py2 - py1)))
        elif sf == b"\xd3\xee\x9b":
            i = b = at = 0
            if body[:2] == b"\x2b\xd3":
                at = 2
            while at < len(body):
                size, kind = body[at], body[at + 1] & 0xFE
                args = body[at + 2:at + size]
                at += size
                if kind == 0xD2:
                    b = struct.unpack(">h", args)[0]
                elif kind == 0xC6:
                    i = struct.unpack(">h", args)[0]
                elif kind == 0xDA:
                    runs.append((i, b, args.decode("cp500")))
                    i += UNITS // 10 * len(args)
    width, height = round(page_size[0] * s), round(page_size[1] * s)
    picture = Image.new("RGB", (width, height), (255, 255, 255))
    for ink, (x, y, w, h) in pictures:
        scaled = ink.resize((round(w * s), round(h * s)), Image.Resampling.BOX)
        picture.paste((0, 0, 0), (round(x * s), round(y * s)), scaled)
    draw = ImageDraw.Draw(picture)
    for x, y, w, h in boxes:
        draw.rectangle((round(x * s), round(y * s), round((x + w) * s), round((y + h) * s)), outline=(0, 0, 0))
    cell_w, cell_h = UNITS / 10, UNITS / 6
    font = ImageFont.truetype(FONT_FILE, round(min(cell_w / 0.6, cell_h * 0.85) * s))
    # Each character centred in its cell of 1/10 inch, as the page places them: a glyph is
    # rendered once and its mask stamped into every cell that shows it.
    ink = draw.draw.draw_ink((0, 0, 0))
    glyphs = {}
    for i, b, text in runs:
        for n, ch in enumerate(text):
            if ch == " ":
                continue
            if ch not in glyphs:
                mask, offset = font.getmask2(ch, "L", anchor="ls")
                glyphs[ch] = (mask, offset, (cell_w * s - font.getlength(ch)) / 2)
            mask, (ox, oy), centre = glyphs[ch]
            draw.draw.draw_bitmap((round((i + n * cell_w) * s + centre) + ox, round(b * s) + oy), mask, ink)
    return picture


def render_tiff(path):
    page = Image.open(path)
    page.load()
    return page.crop((0, 0, 1240, 1000)).convert("RGB")


# ---- timing ----

def ours(tool, kind, path, rounds):
    done = subprocess.run([tool, kind, path, str(rounds)], capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        raise RuntimeError(f"viewer_paint_tool {kind}: exit {done.returncode}: {done.stderr[-2000:]}")
    return json.loads(done.stdout)["ms"]


def peer(render, path, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        render(path)
        times.append((time.perf_counter() - start) * 1000)
    return times


def compare(tool, kind, render, path, blocks, per_block):
    ratios, ours_all, peer_all = [], [], []
    render(path)  # the peer's first font and codec loads, as the tool's first round does its own
    for block in range(blocks):
        sides = [("ours", lambda: ours(tool, kind, path, per_block + 1)[1:]),
                 ("peer", lambda: peer(render, path, per_block))]
        if block % 2:
            sides.reverse()
        got = {name: run() for name, run in sides}
        ours_all += got["ours"]
        peer_all += got["peer"]
        ratios.append(statistics.median(got["ours"]) / statistics.median(got["peer"]))
    return statistics.median(ours_all), statistics.median(peer_all), statistics.median(ratios)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--rounds", type=int, default=5, help="blocks of each side (default 5)")
    parser.add_argument("--per-block", type=int, default=10, help="paints in a block (default 10)")
    parser.add_argument("--json", action="store_true", help="one JSON line a comparison")
    parser.add_argument("--keep", help="a directory for the files and both sides' pictures")
    args = parser.parse_args()
    work = args.keep or tempfile.mkdtemp(prefix="viewer-bench-")
    os.makedirs(work, exist_ok=True)
    statement, tiff = os.path.join(work, "statement.afp"), os.path.join(work, "a4-g4.tif")
    with open(statement, "wb") as f:
        f.write(statement_afp())
    a4_tiff(tiff)
    rows = []
    for key, kind, render, path in (("viewer_afp_statement", "afp", render_statement, statement),
                                    ("viewer_tiff_a4_g4", "tiff", render_tiff, tiff)):
        if args.keep:
            subprocess.run([args.tool, kind, path, "1", os.path.join(work, key + "-ours.png")], check=True,
                           capture_output=True)
            render(path).save(os.path.join(work, key + "-peer.png"))
        o, p, ratio = compare(args.tool, kind, render, path, args.rounds, args.per_block)
        rows.append({"what": key, "ours": o, "peer": p, "ratio": ratio, "unit": "ms"})
        print(f"  {key}: done", file=sys.stderr, flush=True)
    if not args.keep:
        for path in (statement, tiff):
            os.remove(path)
        os.rmdir(work)
    for row in rows:
        print(json.dumps(row) if args.json else
              f"{row['what']}: ours {row['ours']:.2f} ms, Pillow {row['peer']:.2f} ms, ratio {row['ratio']:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

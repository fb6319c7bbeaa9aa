"""Writes the seeds of the AFP engine's fuzz targets: one AFP page with presentation text
(page descriptor, absolute moves, transparent data in EBCDIC code page 500), a page of bar
code objects (Code 39, EAN-13, Code 128, QR Code, Data Matrix, PDF417, one in a page
segment), a page in fonts (an inline resource group with a code page, a raster character
set and a coded font; a Map Coded Font with that font and one known by name only), a
line-data text of two pages, and a page of GOCA graphics (every drawing order the engine
draws, an area with a pattern, attributes and colours, a marker it does not draw; on the
page, in a page segment and in an overlay)."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fuzz_corpus")


def field(sf_id, data=b""):
    return b"\x5a" + struct.pack(">H", 8 + len(data)) + sf_id + b"\x00\x00\x00" + data


BPG, EPG, PTX, PGD = b"\xd3\xa8\xaf", b"\xd3\xa9\xaf", b"\xd3\xee\x9b", b"\xd3\xa6\xaf"
pgd = struct.pack(">BBHH", 0, 0, 14400, 14400) + (12240).to_bytes(3, "big") + (15840).to_bytes(3, "big") + b"\0\0\0"
ptx = b"\x2b\xd3\x04\xd3\x05\xa0\x04\xc7\x05\xa0\x07\xda" + "HELLO".encode("cp500")



def bar_code(kind, modifier, x, y, symbol):
    """BBC, the object area at x, y (1440ths), the Bar Code Data Descriptor (20 mils,
    a quarter-inch element, ratio 2.5) and one Bar Code Symbol Data field, EBC."""
    obp = bytes([1, 23]) + x.to_bytes(3, "big") + y.to_bytes(3, "big") + bytes(4) + b"\0" + bytes(10) + b"\x01"
    bdd = (struct.pack(">BBHHHH", 0, 0, 14400, 14400, 2880, 1440) + bytes(2) + bytes([kind, modifier, 0xFF]) +
           b"\xff\xff" + bytes([20]) + struct.pack(">H", 360) + b"\x01\x02\x80")
    return (field(b"\xd3\xa8\xeb") + field(b"\xd3\xac\x6b", obp) + field(b"\xd3\xa6\xeb", bdd) +
            field(b"\xd3\xee\xeb", b"\x00\x00\x00\x00\x00" + symbol) + field(b"\xd3\xa9\xeb"))


BAR_CODES = (bar_code(0x01, 0x02, 720, 720, "QEL-47".encode("cp500")) +
             bar_code(0x09, 0x00, 720, 2160, "400638133393".encode("cp500")) +
             bar_code(0x11, 0x02, 720, 3600, "Qel 128".encode("cp500")) +
             bar_code(0x20, 0x02, 720, 5040, bytes(9) + b"QEL") +
             bar_code(0x1C, 0x00, 2880, 5040, bytes(10) + b"QEL") +
             bar_code(0x1E, 0x00, 720, 7200, b"\x00\x03\xff\x01\x00\x00QEL"))
SEGMENT = field(b"\xd3\xa8\x5f", b"SEG1    ") + bar_code(0x0C, 0x02, 0, 0, "1234567".encode("cp500")) + \
    field(b"\xd3\xa9\x5f", b"SEG1    ")
IPS = field(b"\xd3\xaf\x5f", b"SEG1    " + (4320).to_bytes(3, "big") + (720).to_bytes(3, "big"))

os.makedirs(HERE, exist_ok=True)
with open(os.path.join(HERE, "bar-codes"), "wb") as out:
    out.write(SEGMENT + field(BPG) + field(PGD, pgd) + BAR_CODES + IPS + field(EPG))
with open(os.path.join(HERE, "afp-page"), "wb") as out:
    out.write(field(BPG) + field(PGD, pgd) + field(PTX, ptx) + field(EPG))


def name8(text):
    return text.ljust(8).encode("cp500")


def fonts_page():
    """A raster set of two characters (A: a 4 x 6 block, space) at 240 pels an inch."""
    cp = (field(b"\xd3\xa8\x87", name8("T1SEED00")) +
          field(b"\xd3\xa6\x87", bytes(32) + struct.pack(">HIHH", 8, 256, 697, 500)) +
          field(b"\xd3\xa7\x87", name8("SP010000") + b"\x00\x0a\x00\x00\x00") +
          field(b"\xd3\x8c\x87", name8("LA020000") + b"\x00\xc1" + name8("SP010000") + b"\x00\x40") +
          field(b"\xd3\xa9\x87", name8("T1SEED00")))
    fnc = bytes([1, 5, 0, 0, 0, 0]) + struct.pack(">HH", 2400, 2400) + bytes(4) + bytes([26, 28, 0, 0, 0, 0, 22, 8])
    fnc += bytes(32 - len(fnc))
    fni = b"".join(name8(g) + struct.pack(">HhhHHhhhHh", inc, 6, 0, 0, n, 1, 0, 0, 0, 6)
                   for n, (g, inc) in enumerate([("LA020000", 8), ("SP010000", 5)]))
    fnm = struct.pack(">HHI", 3, 5, 0) + struct.pack(">HHI", 0, 0, 6)
    cs = (field(b"\xd3\xa8\x89", name8("C0SEED")) + field(b"\xd3\xa7\x89", fnc) +
          field(b"\xd3\xae\x89", bytes(26)) + field(b"\xd3\x8c\x89", fni) + field(b"\xd3\xa2\x89", fnm) +
          field(b"\xd3\xee\x89", b"\xf0" * 6 + b"\x00") + field(b"\xd3\xa9\x89", name8("C0SEED")))
    cf = (field(b"\xd3\xa8\x8a", name8("X0SEED")) + field(b"\xd3\xa7\x8a", b"\x19\x00") +
          field(b"\xd3\x8c\x8a", name8("C0SEED") + name8("T1SEED00") + bytes(9)) +
          field(b"\xd3\xa9\x8a", name8("X0SEED")))
    group = field(b"\xd3\xa8\xc6") + cp + cs + cf + field(b"\xd3\xa9\xc6")
    mapped = (struct.pack(">H", 18) + bytes([12, 2, 0x8E, 0]) + name8("X0SEED") + bytes([4, 0x24, 5, 1]) +
              struct.pack(">H", 50) + bytes([12, 2, 0x86, 0]) + name8("C0H20000") + bytes([12, 2, 0x85, 0]) +
              name8("T1V10037") + bytes([4, 0x24, 5, 2]) + bytes([20, 0x1F, 5, 5, 0, 240]) + bytes(14))
    text = (b"\x2b\xd3\x03\xf1\x01\x04\xc7\x05\xa0\x04\xd3\x05\xa0\x05\xdb\xc1\x40\xc1" +
            b"\x03\xf1\x02\x02\xf9\x07\xda" + "Hello".encode("cp500"))
    return group + field(BPG) + field(b"\xd3\xab\x8a", mapped) + field(PGD, pgd) + field(PTX, text) + field(EPG)


with open(os.path.join(HERE, "afp-fonts"), "wb") as out:
    out.write(fonts_page())
with open(os.path.join(HERE, "line-data"), "wb") as out:
    out.write(b"first line\n\tsecond\fpage two\n")


def xy(*values):
    return b"".join(struct.pack(">h", v) for v in values)


def order(code, params=b""):
    return bytes([code, len(params)]) + params


def graphics(name, x, y, orders, mapping):
    """BGR, its environment (area, position, mapping, a window of 1440 an inch), one
    segment of orders, EGR."""
    area = field(b"\xd3\xa6\x6b", bytes([9, 0x4C, 2]) + (2880).to_bytes(3, "big") * 2)
    area += field(b"\xd3\xac\x6b", bytes([1, 23]) + x.to_bytes(3, "big") + y.to_bytes(3, "big") +
                  bytes([0, 0, 0x2D, 0, 0]) + bytes(6) + bytes([0, 0, 0x2D, 0, 1]))
    area += field(b"\xd3\xab\xbb", b"\x00\x05\x03\x04" + bytes([mapping]))
    area += field(b"\xd3\xa6\xbb", b"\xf7\x07\xb0\x00\x00\x02\x00\x01\x00\xf6\x12\x0a\x00\x00\x00" +
                  struct.pack(">HHH", 14400, 14400, 14400) + xy(0, 2880, 0, 2880))
    segment = b"\x70\x0c" + b"SEG1" + b"\0\0" + struct.pack(">H", len(orders)) + bytes(4) + orders
    name = name.encode("cp500")
    return (field(b"\xd3\xa8\xbb", name) + field(b"\xd3\xa8\xc7", name) + area + field(b"\xd3\xa9\xc7", name) +
            field(b"\xd3\xee\xbb", segment) + field(b"\xd3\xa9\xbb", name))


ORDERS = (bytes([0x19, 3, 0x18, 2, 0x1A, 3, 0x1B, 2, 0x0A, 2]) + order(0xC1, xy(100, 100, 900, 100, 900, 900)) +
          order(0x81, xy(100, 900)) + order(0xE1, xy(1000, 100) + bytes([20, 20, 0x80, 0x7F])) +
          order(0x26, b"\x00\x0a") + order(0xC0, b"\x60\x00" + xy(100, 1000, 800, 1400, 100, 100)) +
          order(0x22, xy(200, 100, 0, 0)) + order(0xC7, xy(1400, 1400) + b"\x01\x80") +
          order(0xE3, xy(1000, 2000, 1400, 2000) + b"\x01\x00" + struct.pack(">HHHH", 45, 0, 270, 0)) +
          order(0xC6, xy(100, 2000, 400, 2300, 700, 2000)) + order(0xC5, xy(800, 2400, 1000, 2800, 1200, 2400, 1400, 2800)) +
          bytes([0x28, 5, 0x68, 0xE0]) + order(0xC1, xy(1600, 100, 2800, 100, 2200, 900)) +
          order(0xC7, xy(2200, 1500) + b"\x02\x00") + order(0x60) +
          order(0xB2, bytes([0, 1, 0, 0, 0, 0, 8, 8, 8, 0, 10, 200, 30])) + order(0x33, xy(200, 300)) +
          order(0x34, xy(1, 1)) + order(0xC3, xy(1600, 2000) + "GOCA".encode("cp500")) + order(0xC2, xy(10, 10)) +
          bytes([0xFE, 0x10, 0x00, 0x02, 0, 0]))
page = (field(BPG) + field(PGD, pgd) + graphics("G1", 720, 720, ORDERS, 0x10) +
        field(b"\xd3\xaf\x5f", "S1      ".encode("cp500") + (720).to_bytes(3, "big") * 2) +
        field(b"\xd3\xaf\xd8", "O1      ".encode("cp500") + (4320).to_bytes(3, "big") * 2 + bytes(6)) +
        field(EPG))
resources = (field(b"\xd3\xa8\x5f", "S1      ".encode("cp500")) + graphics("G2", 0, 0, ORDERS, 0x20) +
             field(b"\xd3\xa9\x5f", "S1      ".encode("cp500")) + field(b"\xd3\xa8\xdf", "O1      ".encode("cp500")) +
             graphics("G3", 0, 0, ORDERS, 0x60) + field(b"\xd3\xa9\xdf", "O1      ".encode("cp500")))
with open(os.path.join(HERE, "goca-graphics"), "wb") as out:
    out.write(resources + page)

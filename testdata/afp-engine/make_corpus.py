"""Writes the seeds of the AFP engine's fuzz targets: one AFP page with presentation text
(page descriptor, absolute moves, transparent data in EBCDIC code page 500), a page in
fonts (an inline resource group with a code page, a raster character set and a coded
font; a Map Coded Font with that font and one known by name only) and a line-data text
of two pages."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fuzz_corpus")


def field(sf_id, data=b""):
    return b"\x5a" + struct.pack(">H", 8 + len(data)) + sf_id + b"\x00\x00\x00" + data


BPG, EPG, PTX, PGD = b"\xd3\xa8\xaf", b"\xd3\xa9\xaf", b"\xd3\xee\x9b", b"\xd3\xa6\xaf"
pgd = struct.pack(">BBHH", 0, 0, 14400, 14400) + (12240).to_bytes(3, "big") + (15840).to_bytes(3, "big") + b"\0\0\0"
ptx = b"\x2b\xd3\x04\xd3\x05\xa0\x04\xc7\x05\xa0\x07\xda" + "HELLO".encode("cp500")

os.makedirs(HERE, exist_ok=True)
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

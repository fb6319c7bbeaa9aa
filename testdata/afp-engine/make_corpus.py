"""Writes the seeds of the AFP engine's fuzz targets: one AFP page with presentation text
(page descriptor, absolute moves, transparent data in EBCDIC code page 500), a page of bar
code objects (Code 39, EAN-13, Code 128, QR Code, Data Matrix, PDF417, one in a page
segment) and a line-data text of two pages."""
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
with open(os.path.join(HERE, "line-data"), "wb") as out:
    out.write(b"first line\n\tsecond\fpage two\n")

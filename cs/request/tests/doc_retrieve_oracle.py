"""Outside oracle of the retrieval tests: objects of zlib blocks made and cut by Python's zlib.

  make PATH SEED            writes an object of 40000 leading bytes and two zlib blocks (a
                            short text, then a large, barely compressible document); prints
                            "offset length size" of each block, one block a line
  cut PATH OFFSET LENGTH FROM COUNT OUT
                            inflates the block at OFFSET (LENGTH 0: to the end of the
                            object) and writes the COUNT bytes (0: to the end) from FROM
                            of it to OUT
  serve                     answers one request a line on standard input (see serve())
"""
import random
import sys
import zlib


def make(path, seed):
    rng = random.Random(seed)
    small = b"".join(b"short document line %04d\n" % n for n in range(200))
    # Random words of random letters: zlib barely shrinks them, so the stored block
    # spans several 32767-byte pieces of the store.
    words = []
    letters = 0
    while letters < 160000:
        words.append(bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz0123456789") for _ in range(rng.randint(1, 12))))
        letters += len(words[-1])
    large = b" ".join(words)
    lead = bytes(rng.randrange(256) for _ in range(40000))
    blocks = [zlib.compress(small), zlib.compress(large)]
    with open(path, "wb") as f:
        f.write(lead)
        at = len(lead)
        for block, plain in zip(blocks, (small, large)):
            f.write(block)
            print(at, len(block), len(plain))
            at += len(block)


def cut(path, offset, length, start, count, out):
    with open(path, "rb") as f:
        data = f.read()
    stored = data[offset:offset + length] if length else data[offset:]
    plain = zlib.decompressobj().decompress(stored)
    with open(out, "wb") as f:
        f.write(plain[start:start + count] if count else plain[start:])


def run(args):
    if args[0] == "make":
        make(args[1], int(args[2]))
    else:
        cut(args[1], *(int(v) for v in args[2:6]), args[6])



def serve(run):
    """Answers one request a line on standard input (arguments in hex, each after '=',
    separated by blanks), each answer ended by a line "--end-of-answer--"."""
    import os
    import traceback
    for line in sys.stdin:
        args = [os.fsdecode(bytes.fromhex(word[1:])) for word in line.split()]
        try:
            run(args)
        except Exception:
            traceback.print_exc()
            print("ERROR")
        print("--end-of-answer--", flush=True)


if sys.argv[1] == "serve":
    serve(run)
else:
    run(sys.argv[1:])

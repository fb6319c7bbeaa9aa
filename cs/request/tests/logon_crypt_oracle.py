"""Outside oracle of the logon tests: Python's crypt (SHA-512 "$6$" and DES hashes).

  hash PASSWORD SALT    prints crypt(PASSWORD, SALT)
  verify PASSWORD HASH  prints "ok" when crypt(PASSWORD, HASH) == HASH, else "bad"
  serve                 answers one request a line on standard input (see serve())
"""
import sys
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    import crypt


def run(args):
    if args[0] == "hash":
        print(crypt.crypt(args[1], args[2]))
    else:
        print("ok" if crypt.crypt(args[1], args[2]) == args[2] else "bad")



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

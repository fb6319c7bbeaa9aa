# Reads a table file of the local archive with Python's configparser, as an
# independent reader, and writes "section<TAB>KEY<TAB>value" lines to the output
# file. A value written in double quotes is given without them (the writer quotes
# every value). "serve" answers one table and output file a line (see serve()).
import configparser
import sys


def run(args):
    parser = configparser.ConfigParser(interpolation=None, strict=False, delimiters=('=',),
                                       comment_prefixes=(';',), empty_lines_in_values=False,
                                       default_section='\x00')
    parser.optionxform = str.upper
    with open(args[0], encoding='latin-1') as table:
        parser.read_file(table)
    with open(args[1], 'w', encoding='latin-1', newline='\n') as out:
        for section in parser.sections():
            for key, value in parser.items(section, raw=True):
                if len(value) >= 2 and value[0] == '"' and value[-1] == '"':
                    value = value[1:-1]
                out.write(f"{section}\t{key}\t{value}\n")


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

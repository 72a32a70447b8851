"""The program's C++ sources as the checks read them (tools/check-docs,
tools/check-floors): which files are the program's own, and the string
literals each holds."""

import os
import re

# The folders of the program's code, from the bottom floor up.
FLOORS = ("text", "files", "table", "console", "screens", "app")
# Top folders that hold no code of the program: tests, benchmarks,
# fuzzers and the tools around them.
NOT_PROGRAM = ("tests", "bench", "fuzz", "tools", "examples", "man", "cmake")
# The small tree that breaks each rule of tools/check-floors on purpose.
FLOORS_FIXTURE = "tests/floors/fixture"
# Files in the program's folders that are not the program: tests beside
# the code.
NOT_PROGRAM_FILE = re.compile(r"_(test|bench|fuzzer)\.(h|cpp)$")
# Files made by the generators in tools/, never edited by hand.
GENERATED = re.compile(r"_tables\.(h|cpp)$")

JAPANESE = re.compile("[\u3000-\u30ff\u3400-\u9fff\uff00-\uffef]")


def all_sources(root):
    """The path, from `root`, of every .h and .cpp file of the tree, tests
    and tools included, outside hidden folders and builds. Sorted."""
    found = []
    for folder, dirs, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        top = relative.split(os.sep)[0]
        if top != "." and top.startswith((".", "build")) or \
                relative.replace(os.sep, "/") == FLOORS_FIXTURE:
            dirs[:] = []
            continue
        for name in files:
            if name.endswith((".h", ".cpp")):
                found.append(os.path.normpath(os.path.join(relative, name)))
    return sorted(path.replace(os.sep, "/") for path in found)


def program_sources(root):
    """The path, from `root`, of every .h and .cpp file of the program:
    outside the folders of tests, benchmarks, fuzzers, tools and builds,
    and not a test itself. Sorted."""
    found = []
    for folder, dirs, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        top = relative.split(os.sep)[0]
        if top != "." and (top.startswith((".", "build")) or
                           top in NOT_PROGRAM):
            dirs[:] = []
            continue
        for name in files:
            if name.endswith((".h", ".cpp")) and \
                    not NOT_PROGRAM_FILE.search(name):
                found.append(os.path.normpath(os.path.join(relative, name)))
    return sorted(path.replace(os.sep, "/") for path in found)


LEXEME = re.compile(
    r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\((.*?)\)\1"|"((?:[^"\\\n]|\\.)*)"'
    r"|'(?:[^'\\\n]|\\.)*'|\s+|.", re.S)
ESCAPE = re.compile(r"\\(x[0-9a-fA-F]+|[0-7]{1,3}|.)", re.S)
SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "a": "\a",
                  "\\": "\\", '"': '"', "'": "'", "?": "?"}


def unescape(body):
    def one(m):
        e = m.group(1)
        if e[0] == "x":
            return chr(int(e[1:], 16))
        if e[0].isdigit():
            return chr(int(e, 8))
        return SIMPLE_ESCAPES.get(e, e)
    # Bytes written as \xNN are UTF-8 bytes: decode them as such.
    text = ESCAPE.sub(one, body)
    try:
        return text.encode("latin-1", "strict").decode("utf-8")
    except (UnicodeEncodeError, UnicodeDecodeError):
        return text


def string_literals(source):
    """Each run of adjacent C++ string literals, as one string, with the
    number of the line where it begins: [(line, text)]."""
    literals, current, start = [], None, 0
    line, counted_to = 1, 0
    for m in LEXEME.finditer(source):
        token = m.group(0)
        if m.group(2) is not None or m.group(3) is not None:
            body = m.group(2) if m.group(2) is not None else unescape(
                m.group(3))
            if current is None:
                line += source.count("\n", counted_to, m.start())
                counted_to = m.start()
                current, start = body, line
            else:
                current += body
        elif token.isspace() or token.startswith(("//", "/*")):
            continue
        elif current is not None:
            literals.append((start, current))
            current = None
    if current is not None:
        literals.append((start, current))
    return literals

#!/usr/bin/env python3
"""What tabrin does to a table, done with Python's csv module, for timing.

  load FILE             read every row with csv.reader
  save FILE             read every row, write them back (CR LF)
  save-sjis FILE        the same for a Shift_JIS file, written as UTF-8
  search FILE KEYWORD   read, then test each row's cells joined with a
                        space, lower-cased, for the lower-cased keyword
  list FILE             read, then print every row as tabrin lists it
"""

import csv
import sys


def load(path, encoding="utf-8"):
    with open(path, newline="", encoding=encoding) as f:
        return list(csv.reader(f))


def save(path, rows):
    with open(path, "w", newline="", encoding="utf-8") as f:
        csv.writer(f, lineterminator="\r\n").writerows(rows)


def main():
    task, path = sys.argv[1], sys.argv[2]
    if task == "load":
        load(path)
    elif task == "save":
        save(path, load(path))
    elif task == "save-sjis":
        save(path, load(path, "shift_jis"))
    elif task == "search":
        keyword = sys.argv[3].lower()
        rows = load(path)
        matches = [row for row in rows[1:] if keyword in " ".join(row).lower()]
        print(len(matches))
    elif task == "list":
        rows = load(path)
        header = rows[0]
        out = []
        separator = "\n" + "-" * 59 + "\n\n"
        for row in rows[1:]:
            for i, cell in enumerate(row):
                title = header[i] if i < len(header) else ""
                out.append("%d. %s = %s\n" % (i + 1, title, cell))
            out.append(separator)
        sys.stdout.write("".join(out))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

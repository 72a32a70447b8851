#!/usr/bin/env python3
"""Runs tools/check-floors on a small tree that breaks each of its rules
once, beside files that keep them, and checks that it names exactly the
breaches and fails."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.realpath(__file__))
CHECK = os.path.join(HERE, "..", "..", "tools", "check-floors")

EXPECTED = """\
console/uses_table.h:3: includes row_display.h by a path that names no folder
console/uses_table.h:4: includes table/csv_file.h: from table/, console/ uses only table/progress.h, table/row.h, table/table.h
files/posix/replace.cpp:2: includes files/win32/file_io.h: only files/win32/ and files/native_file_system.cpp include the platform's headers
files/safe_save.cpp:1: includes files/posix/file_io.h: only files/posix/ and files/native_file_system.cpp include the platform's headers
files/safe_save.cpp:3: includes table/table.h: table/ is above files/
screens/literals.cpp:4: a Japanese text outside the texts headers: '無効' (put it in screens/screen_texts.h)
screens/literals.cpp:5: a Japanese text outside the texts headers: 'あ' (put it in screens/screen_texts.h)
screens/literals.cpp:7: a Japanese text outside the texts headers: 'a（b）' (put it in screens/screen_texts.h)
table/csv_format.cpp:1: includes files/posix/replace.h: only files/posix/ and files/native_file_system.cpp include the platform's headers
table/csv_format.cpp:2: includes files/safe_save.h: from files/, table/ uses only files/byte_sink.h, files/content_hash.h, files/file_system.h, files/status.h
table/uses_tests.cpp:1: includes tests/support/fake_file_system.h: the program uses nothing of the tests
text/up.h:1: includes table/row.h: table/ is above text/
util/misc.cpp: on no floor (text, files, table, console, screens, app)
tests/support/fake.h:2: includes files/posix/table_file.h: only files/posix/ and files/native_file_system.cpp include the platform's headers
"""


def main():
    run = subprocess.run(
        [sys.executable, CHECK, "--root", os.path.join(HERE, "fixture")],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, encoding="utf-8")
    if run.returncode != 1 or run.stdout != EXPECTED:
        print("check-floors exited %d and printed:\n%s\nexpected 1 and:\n%s"
              % (run.returncode, run.stdout, EXPECTED))
        return 1
    print("check-floors names every breach of the fixture")
    return 0


if __name__ == "__main__":
    sys.exit(main())

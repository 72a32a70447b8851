#!/usr/bin/env python3
"""Times whole runs of tabrin on generated tables, beside the machine's floors.

For each size it generates a table (bench/gen_table.py) into a scratch
directory, never into the repository, then measures in one go:

  * the floors: cat FILE >/dev/null, cp, grep -ci KEYWORD, iconv -f UTF-8
    -t UTF-8;
  * tabrin: load and quit, load and save (on a fresh copy each run; the
    saved file must equal the input byte for byte), load and search one
    keyword, the full listing of every row, and load and save of the
    Shift_JIS file (whose save must equal the UTF-8 file);
  * the Python csv module doing the same work (bench/py_csv_task.py).

Times are hyperfine medians after a warm-up; peak memory is the maximum
resident set size from /usr/bin/time -v. It prints one markdown table per
size with the ratios, then a summary to paste into the README's
"Performance" section.

Usage: run_whole.py [--tabrin build/release/tabrin] [--sizes 10k,1M]
                    [--runs N] [--scratch DIR] [--no-python]
"""

import argparse
import datetime
import filecmp
import json
import os
import platform
import shlex
import shutil
import subprocess
import sys
import tempfile

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
REPO_DIR = os.path.dirname(BENCH_DIR)
KEYWORD = "zephyrine"
SIZES = {"10k": 10_000, "100k": 100_000, "1M": 1_000_000, "10M": 10_000_000}

# The answers each task types, one per line.
ANSWERS = {
    "quit": ["4"],
    "save": ["3"],
    "search": ["1", KEYWORD, "", "5", "4"],
    "list": ["1", "", "2", "4"],
}


def run(args, **kwargs):
    return subprocess.run(args, check=True, **kwargs)


def generate(scratch, label, rows, encoding):
    suffix = "" if encoding == "utf-8" else "_sjis"
    path = os.path.join(scratch, "table_%s%s.csv" % (label, suffix))
    if not os.path.exists(path):
        print("generating %s" % path, file=sys.stderr)
        run([sys.executable, os.path.join(BENCH_DIR, "gen_table.py"),
             "--rows", str(rows), "--encoding", encoding, path + ".part"])
        os.rename(path + ".part", path)
    return path


def hyperfine(commands, runs, scratch, prepare=None, shell=True):
    """Median seconds of each command, in one hyperfine run.

    Commands that need a shell (for redirection) get hyperfine's
    subtraction of the shell's own start-up time; the others run without
    a shell, their output going to /dev/null."""
    export = os.path.join(scratch, "hyperfine.json")
    args = ["hyperfine", "--warmup", "1", "--runs", str(runs),
            "--style", "none", "--export-json", export]
    if not shell:
        args.append("--shell=none")
    if prepare:
        args += ["--prepare", prepare]
    result = subprocess.run(args + commands, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("hyperfine failed:\n" + result.stderr)
    with open(export) as f:
        # A command shorter than the shell's start-up noise can come out
        # at zero: count it as 0.1 ms.
        return [max(r["median"], 1e-4) for r in json.load(f)["results"]]


def peak_memory_mb(command):
    """Maximum resident set size of a shell command, in MB."""
    result = subprocess.run(["/usr/bin/time", "-v", "sh", "-c", command],
                            stderr=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            text=True, check=True)
    for line in result.stderr.splitlines():
        if "Maximum resident set size" in line:
            return int(line.split(":")[1]) / 1024
    raise RuntimeError("no peak memory in: " + result.stderr)


class Size:
    """Every figure for one table size."""

    def __init__(self, label, rows, path, sjis_path):
        self.label = label
        self.rows = rows
        self.path = path
        self.sjis_path = sjis_path
        self.mb = os.path.getsize(path) / 1e6
        self.seconds = {}
        self.memory = {}


def measure(size, args, scratch):
    q = shlex.quote
    tabrin = q(os.path.abspath(args.tabrin))
    py_task = "%s %s" % (q(sys.executable),
                         q(os.path.join(BENCH_DIR, "py_csv_task.py")))
    answers = {}
    for task, lines in ANSWERS.items():
        answers[task] = os.path.join(scratch, "answers_%s.txt" % task)
        with open(answers[task], "w") as f:
            f.write("".join(line + "\n" for line in lines))
    f = q(size.path)
    work = os.path.join(scratch, "work.csv")
    w = q(work)

    def tabrin_on(path, task):
        return "%s %s < %s > /dev/null" % (tabrin, path, q(answers[task]))

    floors = {
        "cat": "cat %s" % f,
        "iconv": "iconv -f UTF-8 -t UTF-8 %s" % f,
    }
    plain = {
        # Into a file, not /dev/null: GNU grep stops at the first match
        # when its output goes nowhere.
        "grep -ci": "grep -ci %s %s > %s" % (
            KEYWORD, f, q(os.path.join(scratch, "count.txt"))),
        "tabrin load": tabrin_on(f, "quit"),
        "tabrin search": tabrin_on(f, "search"),
        "tabrin listing": tabrin_on(f, "list"),
    }
    if not args.no_python:
        plain.update({
            "python load": "%s load %s" % (py_task, f),
            "python search": "%s search %s %s" % (py_task, f, KEYWORD),
            "python listing": "%s list %s > /dev/null" % (py_task, f),
        })
    # Saves write over a fresh copy of the input before every run.
    saves = {
        "tabrin save": ("cp %s %s" % (f, w), tabrin_on(w, "save")),
        "tabrin sjis save": ("cp %s %s" % (q(size.sjis_path), w),
                             tabrin_on(w, "save")),
        "tabrin sjis load": (None, tabrin_on(q(size.sjis_path), "quit")),
    }
    if not args.no_python:
        saves["python save"] = ("cp %s %s" % (f, w),
                                "%s save %s" % (py_task, w))
        saves["python sjis save"] = ("cp %s %s" % (q(size.sjis_path), w),
                                     "%s save-sjis %s" % (py_task, w))
    runs = args.runs or (10 if size.rows <= 100_000 else 5)

    for group, shell in ((floors, False), (plain, True)):
        names = list(group)
        medians = hyperfine([group[n] for n in names], runs, scratch,
                            shell=shell)
        size.seconds.update(zip(names, medians))
    [size.seconds["cp"]] = hyperfine(["cp %s %s" % (f, w)], runs, scratch,
                                     "rm -f " + w, shell=False)
    for name, (prepare, command) in saves.items():
        [size.seconds[name]] = hyperfine([command], runs, scratch, prepare)
        if name in ("tabrin save", "tabrin sjis save"):
            check_saved(work, size.path, name)

    for name, command in list(plain.items()) + [
            (n, (p + " && " if p else "") + c) for n, (p, c) in saves.items()]:
        if name.startswith("tabrin") or name.startswith("python"):
            size.memory[name] = peak_memory_mb(command)


def check_saved(work, expected, name):
    if not filecmp.cmp(work, expected, shallow=False):
        sys.exit("%s: the saved file differs from %s" % (name, expected))


def fmt_time(seconds):
    return "%.0f ms" % (seconds * 1000) if seconds < 1 else "%.2f s" % seconds


def size_table(size):
    s = size.seconds
    lines = ["### %s rows, %.1f MB" % (size.label, size.mb), "",
             "| command | median | MB/s | peak memory | memory / file |",
             "|---|---:|---:|---:|---:|"]
    for name, seconds in s.items():
        mem = size.memory.get(name)
        lines.append("| %s | %s | %.0f | %s | %s |" % (
            name, fmt_time(seconds), size.mb / seconds,
            "%.0f MB" % mem if mem else "",
            "%.2f×" % (mem / size.mb) if mem else ""))
    lines += ["", "| ratio | value |", "|---|---:|"]
    ratios = [("tabrin load / iconv", s["tabrin load"] / s["iconv"]),
              ("tabrin save / cp", s["tabrin save"] / s["cp"]),
              ("search pass (search − load) / grep -ci",
               (s["tabrin search"] - s["tabrin load"]) / s["grep -ci"])]
    for task in ("load", "save", "search", "listing", "sjis save"):
        if "python " + task in s:
            ratios.append(("python %s / tabrin %s" % (task, task),
                           s["python " + task] / s["tabrin " + task]))
    for name, value in ratios:
        lines.append("| %s | %.2f |" % (name, value))
    return "\n".join(lines)


def goals(sizes):
    """The goals, as (task, goal, measured, met) rows."""
    rows = []
    for size in sizes:
        s, m, label = size.seconds, size.memory, size.label
        # Shift_JIS tasks are held against the Shift_JIS file's size.
        sjis_mb = os.path.getsize(size.sjis_path) / 1e6
        tabrin_mem = max(v for k, v in m.items() if k.startswith("tabrin"))
        utf8_mem = max(v for k, v in m.items()
                       if k.startswith("tabrin") and "sjis" not in k)
        sjis_mem = max(v for k, v in m.items() if k.startswith("tabrin sjis"))
        if size.rows <= 10_000:
            worst = max(v for k, v in s.items() if k.startswith("tabrin"))
            rows.append(("%s: every task" % label, "≤ 10 ms, ≤ 8 MB",
                         "%s, %.1f MB" % (fmt_time(worst), tabrin_mem),
                         worst <= 0.010 and tabrin_mem <= 8))
            continue
        pass_s = s["tabrin search"] - s["tabrin load"]
        rows += [
            ("%s: load and quit" % label, "≤ 0.5 s, ≤ iconv",
             "%s (iconv %s)" % (fmt_time(s["tabrin load"]),
                                fmt_time(s["iconv"])),
             s["tabrin load"] <= 0.5 and s["tabrin load"] <= s["iconv"]),
            ("%s: load and save" % label, "≤ 0.8 s",
             fmt_time(s["tabrin save"]), s["tabrin save"] <= 0.8),
            ("%s: search pass" % label, "≤ 3× grep -ci",
             "%s = %.1f× grep" % (fmt_time(pass_s), pass_s / s["grep -ci"]),
             pass_s <= 3 * s["grep -ci"]),
            ("%s: full listing" % label, "≤ 1.5 s",
             fmt_time(s["tabrin listing"]), s["tabrin listing"] <= 1.5),
            ("%s: peak memory, UTF-8 tasks" % label, "≤ 2× file",
             "%.2f×" % (utf8_mem / size.mb), utf8_mem <= 2 * size.mb),
            ("%s: peak memory, Shift_JIS tasks" % label, "≤ 2× file",
             "%.2f×" % (sjis_mem / sjis_mb), sjis_mem <= 2 * sjis_mb),
            ("%s: Shift_JIS load / save" % label, "≤ 0.8 s / ≤ 1.1 s",
             "%s / %s" % (fmt_time(s["tabrin sjis load"]),
                          fmt_time(s["tabrin sjis save"])),
             s["tabrin sjis load"] <= 0.8 and s["tabrin sjis save"] <= 1.1),
        ]
    by_label = {size.label: size for size in sizes}
    if "100k" in by_label and "1M" in by_label:
        small, large = by_label["100k"], by_label["1M"]
        ratio = ((large.mb / large.seconds["tabrin load"]) /
                 (small.mb / small.seconds["tabrin load"]))
        rows.append(("scaling: load MB/s at 1M / at 100k", "≥ 80%",
                     "%.0f%%" % (ratio * 100), ratio >= 0.8))
    return rows


def machine():
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%s, %d cores, %s" % (cpu, os.cpu_count() or 0, platform.system())


def readme_section(sizes):
    lines = ["## Performance", "",
             "Measured by `bench/run_whole.py` on %s, %s: medians of whole "
             "runs (hyperfine), peak memory from `/usr/bin/time -v`, the "
             "floors in the same run. Generated tables of ten columns, about "
             "160 bytes a row." % (machine(), datetime.date.today()), "",
             "| rows | file | load | load+save | search | listing | "
             "Shift_JIS load / save | peak memory (UTF-8) | iconv | grep -ci | "
             "Python load / save |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for size in sizes:
        s = size.seconds
        mem = max(v for k, v in size.memory.items()
                  if k.startswith("tabrin") and "sjis" not in k)
        python = ("%s / %s" % (fmt_time(s["python load"]),
                               fmt_time(s["python save"]))
                  if "python load" in s else "")
        lines.append("| %s | %.0f MB | %s | %s | %s | %s | %s / %s | %.0f MB "
                     "(%.2f×) | %s | %s | %s |" % (
                         size.label, size.mb, fmt_time(s["tabrin load"]),
                         fmt_time(s["tabrin save"]),
                         fmt_time(s["tabrin search"]),
                         fmt_time(s["tabrin listing"]),
                         fmt_time(s["tabrin sjis load"]),
                         fmt_time(s["tabrin sjis save"]), mem, mem / size.mb,
                         fmt_time(s["iconv"]), fmt_time(s["grep -ci"]),
                         python))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tabrin",
                        default=os.path.join(REPO_DIR, "build/release/tabrin"))
    parser.add_argument("--sizes", default="10k,100k,1M",
                        help="comma-separated, of " + ", ".join(SIZES))
    parser.add_argument("--runs", type=int, default=0,
                        help="runs per command (default 10, 5 from 1M up)")
    parser.add_argument("--scratch", help="directory for the tables "
                        "(default: a new one under the temporary directory)")
    parser.add_argument("--no-python", action="store_true")
    args = parser.parse_args()
    for tool in ("hyperfine", "/usr/bin/time", "iconv", "grep", "cp"):
        if shutil.which(tool) is None:
            sys.exit("needs " + tool)
    if not os.access(args.tabrin, os.X_OK):
        sys.exit("no tabrin at %s: build it first (cmake --workflow --preset "
                 "release)" % args.tabrin)
    scratch = args.scratch or tempfile.mkdtemp(prefix="tabrin-bench-")
    os.makedirs(scratch, exist_ok=True)

    sizes = []
    for label in args.sizes.split(","):
        rows = SIZES[label]
        size = Size(label, rows, generate(scratch, label, rows, "utf-8"),
                    generate(scratch, label, rows, "shift_jis"))
        print("measuring %s rows" % label, file=sys.stderr)
        measure(size, args, scratch)
        sizes.append(size)
        print(size_table(size) + "\n", flush=True)

    print("### Goals\n\n| task | goal | measured | met |\n|---|---|---|---|")
    for task, goal, measured, met in goals(sizes):
        print("| %s | %s | %s | %s |" % (task, goal, measured,
                                          "yes" if met else "**no**"))
    print("\n" + readme_section(sizes))
    if not args.scratch:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Times whole runs of tabrin on generated tables, beside the machine's floors.

For each size it generates a table (bench/gen_table.py) into a scratch
directory, never into the repository, then measures in one go:

  * the floors: cat FILE >/dev/null, cp, cp and then sync of the copy,
    grep -ci KEYWORD, iconv -f UTF-8 -t UTF-8, iconv -f SHIFT_JIS -t UTF-8
    of the Shift_JIS file;
  * tabrin: load and quit, load and save (on a new copy each run, with the
    input's time, and once more on a copy made just before, which the save
    reads again to check it; the saved file must equal the input byte for
    byte), load and search one
    keyword, the full listing of every row, and load and save of the
    Shift_JIS file (whose save must equal the UTF-8 file);
  * the Python csv module doing the same work (bench/py_csv_task.py);
  * peak memory of a load and a save of a file of nothing but line ends
    (50 MB: fifty million empty rows).

Sizes of 10M rows and more are measured for the load alone (with cat and
iconv beside it), which is what the goals for them are about.

Times are hyperfine medians after a warm-up; peak memory is the maximum
resident set size from /usr/bin/time -v. It prints one markdown table per
size with the ratios, then a summary to paste into the README's
"Performance" section.

With --before, an earlier build does the same loads and saves in the
same run, and the summary shows both side by side. Sizes of 10M rows and
more also give the most system time of any one load (page zeroing and
huge-page compaction show there), from /usr/bin/time.

Usage: run_whole.py [--tabrin build/release/tabrin] [--sizes 10k,1M]
                    [--before OLD_TABRIN] [--runs N] [--scratch DIR]
                    [--no-python] [--no-line-ends]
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
# Sizes from here on are measured for the load alone.
LOAD_ONLY_ROWS = 10_000_000
LINE_ENDS_BYTES = 50_000_000
# A file whose times are older than 2 s at its load is not read again at
# its save.
SETTLE_SECONDS = "2.2"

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
    """The table's path, alone in a folder of its own: a load looks at the
    files beside the table (leftovers of earlier runs, lock files), and a
    user's table is mostly alone in its folder."""
    suffix = "" if encoding == "utf-8" else "_sjis"
    name = "table_%s%s" % (label, suffix)
    folder = os.path.join(scratch, name)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name + ".csv")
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


def system_seconds(command, runs):
    """Median wall seconds and the most system seconds of any one run of a
    shell command, from /usr/bin/time, one run after another."""
    walls, systems = [], []
    for _ in range(runs):
        result = subprocess.run(
            ["/usr/bin/time", "-f", "%e %S", "sh", "-c", command],
            stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True,
            check=True)
        wall, system = result.stderr.strip().splitlines()[-1].split()
        walls.append(float(wall))
        systems.append(float(system))
    walls.sort()
    return walls[len(walls) // 2], max(systems)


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
        # The most system time of one load, of several (10M rows and more).
        self.most_system = {}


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

    def tabrin_on(path, task, program=tabrin):
        return "%s %s < %s > /dev/null" % (program, path, q(answers[task]))

    # The same tasks with an earlier build, for figures before and after a
    # change taken in one sitting.
    before = q(os.path.abspath(args.before)) if args.before else None

    floors = {
        "cat": "cat %s" % f,
        "iconv": "iconv -f UTF-8 -t UTF-8 %s" % f,
    }
    if size.rows >= LOAD_ONLY_ROWS:
        runs = args.runs or 5
        size.seconds.update(zip(floors, hyperfine(list(floors.values()), runs,
                                                  scratch, shell=False)))
        loads = {"tabrin load": tabrin_on(f, "quit")}
        if before:
            loads["before: tabrin load"] = tabrin_on(f, "quit", before)
        for name, command in loads.items():
            [size.seconds[name]] = hyperfine([command], runs, scratch)
            # Page zeroing and huge-page compaction show as system time,
            # and in single runs more than in the median.
            _, size.most_system[name] = system_seconds(command, runs)
        size.memory["tabrin load"] = peak_memory_mb(tabrin_on(f, "quit"))
        return
    floors["iconv sjis"] = "iconv -f SHIFT_JIS -t UTF-8 %s" % q(size.sjis_path)
    plain = {
        # Into a file, not /dev/null: GNU grep stops at the first match
        # when its output goes nowhere.
        "grep -ci": "grep -ci %s %s > %s" % (
            KEYWORD, f, q(os.path.join(scratch, "count.txt"))),
        # cat as tabrin is run, through the shell, with its output
        # redirected: the floor of the loads.
        "cat, as tabrin": "cat %s > /dev/null" % f,
        "tabrin load": tabrin_on(f, "quit"),
        "tabrin search": tabrin_on(f, "search"),
        "tabrin listing": tabrin_on(f, "list"),
    }
    if before:
        plain["before: tabrin load"] = tabrin_on(f, "quit", before)
    if not args.no_python:
        plain.update({
            "python load": "%s load %s" % (py_task, f),
            "python search": "%s search %s %s" % (py_task, f, KEYWORD),
            "python listing": "%s list %s > /dev/null" % (py_task, f),
        })
    # Saves write over a new copy of the input before every run. The table
    # a user opens was last changed a while before: its times are settled,
    # and the save trusts them, and its bytes are on the disk. A copy's
    # change time is when it was made, so the settled runs flush the copy
    # (else the save's own flush would wait for the disk to take it too)
    # and wait SETTLE_SECONDS after it; the load they
    # are held against, and the durable copy, wait as long, as this machine
    # gives memory and disk back more slowly after a pause. A file changed
    # less than 2 s before its load is read again at the save, to be sure
    # another program did not change it: "tabrin save, fresh file"
    # measures that, against the load without a pause.
    settle = "cp -p %s %s && sync %s && sleep %s" % (f, w, w, SETTLE_SECONDS)
    saves = {
        "tabrin save": (settle, tabrin_on(w, "save")),
        "tabrin load, settled": (settle, tabrin_on(w, "quit")),
        "tabrin save, fresh file": ("cp %s %s" % (f, w),
                                    tabrin_on(w, "save")),
        "tabrin sjis save": ("cp -p %s %s" % (q(size.sjis_path), w),
                             tabrin_on(w, "save")),
        "tabrin sjis load": (None, tabrin_on(q(size.sjis_path), "quit")),
    }
    if before:
        saves["before: tabrin save"] = (settle, tabrin_on(w, "save", before))
        saves["before: tabrin load, settled"] = (
            settle, tabrin_on(w, "quit", before))
        saves["before: tabrin save, fresh file"] = (
            "cp %s %s" % (f, w), tabrin_on(w, "save", before))
    if not args.no_python:
        saves["python save"] = ("cp -p %s %s" % (f, w),
                                "%s save %s" % (py_task, w))
        saves["python sjis save"] = ("cp -p %s %s" % (q(size.sjis_path), w),
                                     "%s save-sjis %s" % (py_task, w))
    runs = args.runs or (10 if size.rows <= 100_000 else 5)

    for group, shell in ((floors, False), (plain, True)):
        names = list(group)
        medians = hyperfine([group[n] for n in names], runs, scratch,
                            shell=shell)
        size.seconds.update(zip(names, medians))
    [size.seconds["cp"]] = hyperfine(["cp %s %s" % (f, w)], runs, scratch,
                                     "rm -f " + w, shell=False)
    # A copy made to last, as a save makes it: written, then flushed; after
    # the same pause as the settled saves. And the same with the copy then
    # put in the table's place, as a save does, which removes the old file.
    # The first run after a pause pays for fresh memory as the host sees
    # fit, so the save part, a difference of two such medians, takes more
    # runs to settle.
    settled_runs = 7
    [size.seconds["cp and sync"]] = hyperfine(
        ["cp %s %s && sync %s" % (f, w, w)], settled_runs, scratch,
        "rm -f %s && sleep %s" % (w, SETTLE_SECONDS), shell=True)
    [size.seconds["cp, sync and mv over"]] = hyperfine(
        ["cp %s %s.new && sync %s.new && mv %s.new %s" % (f, w, w, w, w)],
        settled_runs, scratch, settle, shell=True)
    for name, (prepare, command) in saves.items():
        [size.seconds[name]] = hyperfine(
            [command], settled_runs if prepare == settle else runs, scratch,
            prepare)
        if "tabrin save" in name or name == "tabrin sjis save":
            check_saved(work, size.path, name)
        if name.endswith("load, settled"):
            check_saved(work, size.path, name)  # untouched

    for name, command in list(plain.items()) + [
            (n, (p + " && " if p else "") + c) for n, (p, c) in saves.items()]:
        if name.startswith("tabrin") or name.startswith("python"):
            size.memory[name] = peak_memory_mb(command)


def measure_line_ends(args, scratch):
    """Peak memory (MB) of a load and of a save of a file of line ends."""
    path = os.path.join(scratch, "line_ends.csv")
    if not os.path.exists(path):
        with open(path, "wb") as f:
            f.write(b"title\r\n" + b"\n" * (LINE_ENDS_BYTES - 7))
    q = shlex.quote
    answers = os.path.join(scratch, "answers_line_ends.txt")
    work = os.path.join(scratch, "work_line_ends.csv")
    tabrin = q(os.path.abspath(args.tabrin))
    memory = {}
    for task, answer in (("load", "4"), ("save", "3")):
        with open(answers, "w") as f:
            f.write(answer + "\n")
        shutil.copyfile(path, work)
        memory[task] = peak_memory_mb("%s %s < %s > /dev/null" % (
            tabrin, q(work), q(answers)))
    os.remove(work)
    return LINE_ENDS_BYTES / 1e6, memory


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
    for name, most in size.most_system.items():
        lines.append("| %s: most system time of one run | %.2f s | | | |" % (
            name, most))
    if "tabrin save" not in s:
        return "\n".join(lines)
    lines += ["", "| ratio | value |", "|---|---:|"]
    ratios = []
    for task in ("load", "save", "search", "listing", "sjis save"):
        if "python " + task in s:
            ratios.append(("python %s / tabrin %s" % (task, task),
                           s["python " + task] / s["tabrin " + task]))
    for name, value in ratios:
        lines.append("| %s | %.2f |" % (name, value))
    return "\n".join(lines)


def goal(task, goal_text, measured, ratio, limit):
    """One row of the goals table: met when ratio <= limit."""
    return (task, goal_text, "%s = %.2f×" % (measured, ratio), ratio <= limit)


def goals(sizes, line_ends):
    """The goals, as (task, goal, measured, met) rows, each a ratio to a
    floor measured in the same run."""
    rows = []
    for size in sizes:
        s, m, label = size.seconds, size.memory, size.label
        if size.rows < 1_000_000:
            # A real member list, which is what most users open.
            if size.rows == 10_000 and "cat, as tabrin" in s:
                cat = s["cat, as tabrin"]
                above = s["tabrin load"] - cat
                rows.append((
                    "%s: load and quit, the table alone in its folder" % label,
                    "≤ cat + 3 ms",
                    "%s − %s = %.1f ms" % (fmt_time(s["tabrin load"]),
                                          fmt_time(cat), above * 1000),
                    above <= 0.003))
            continue
        if "tabrin save" not in s:
            continue
        sjis_mb = os.path.getsize(size.sjis_path) / 1e6
        load = s["tabrin load"]
        save_part = s["tabrin save"] - s["tabrin load, settled"]
        pass_s = s["tabrin search"] - load
        utf8_mem = max(v for k, v in m.items()
                       if k.startswith("tabrin") and "sjis" not in k)
        sjis_mem = max(v for k, v in m.items() if k.startswith("tabrin sjis"))
        rows += [
            goal("%s: load and quit" % label, "≤ 3.5× cat",
                 "%s / %s" % (fmt_time(load), fmt_time(s["cat, as tabrin"])),
                 load / s["cat, as tabrin"], 3.5),
            goal("%s: load and quit" % label, "≤ 0.35× iconv UTF-8 check",
                 "%s / %s" % (fmt_time(load), fmt_time(s["iconv"])),
                 load / s["iconv"], 0.35),
            goal("%s: Shift_JIS load" % label, "≤ 0.5× iconv -f SHIFT_JIS",
                 "%s / %s" % (fmt_time(s["tabrin sjis load"]),
                              fmt_time(s["iconv sjis"])),
                 s["tabrin sjis load"] / s["iconv sjis"], 0.5),
            goal("%s: save part (load+save − load), times settled" % label,
                 "≤ 1.1× cp and sync",
                 "%s / %s" % (fmt_time(save_part), fmt_time(s["cp and sync"])),
                 save_part / s["cp and sync"], 1.1),
            goal("%s: search pass (search − load)" % label, "≤ 1.5× grep -ci",
                 "%s / %s" % (fmt_time(pass_s), fmt_time(s["grep -ci"])),
                 pass_s / s["grep -ci"], 1.5),
            goal("%s: full listing" % label, "≤ 2× load",
                 "%s / %s" % (fmt_time(s["tabrin listing"]), fmt_time(load)),
                 s["tabrin listing"] / load, 2),
            goal("%s: peak memory, UTF-8 tasks" % label, "≤ 1.3× file",
                 "%.0f MB / %.0f MB" % (utf8_mem, size.mb),
                 utf8_mem / size.mb, 1.3),
            goal("%s: peak memory, Shift_JIS tasks" % label, "≤ 1.3× file",
                 "%.0f MB / %.0f MB" % (sjis_mem, sjis_mb),
                 sjis_mem / sjis_mb, 1.3),
        ]
    if line_ends:
        mb, memory = line_ends
        worst = max(memory.values())
        rows.append(goal("%.0f MB of line ends: peak memory, load / save" % mb,
                         "≤ 4× file",
                         "%.0f MB / %.0f MB" % (memory["load"],
                                                memory["save"]),
                         worst / mb, 4))
    by_label = {size.label: size for size in sizes}
    if "10M" in by_label:
        large = by_label["10M"]
        load = large.seconds["tabrin load"]
        rows.append((
            "10M: load and quit", "≤ 1.0 s", fmt_time(load), load <= 1.0))
        most = large.most_system["tabrin load"]
        rows.append(("10M: system time of the slowest load", "≤ 0.5 s",
                     "%.2f s" % most, most <= 0.5))
    if "1M" in by_label and "10M" in by_label:
        small, large = by_label["1M"], by_label["10M"]
        load = large.seconds["tabrin load"]
        ratio = ((large.mb / load) /
                 (small.mb / small.seconds["tabrin load"]))
        rows.append(("scaling: load MB/s at 10M / at 1M", "≥ 90%",
                     "%.0f%%" % (ratio * 100), ratio >= 0.9))
    return rows


def stated_figures(sizes):
    """Figures that are stated, not held against a goal: what a save costs
    more for a file changed less than 2 s before its load (which the save
    reads and hashes again to be sure no other program changed it), and
    the durable copy that also removes the old file, as a save does."""
    lines = []
    for size in sizes:
        s = size.seconds
        if "tabrin save, fresh file" not in s:
            continue
        settled = s["tabrin save"] - s["tabrin load, settled"]
        fresh = s["tabrin save, fresh file"] - s["tabrin load"]
        lines.append(
            "%s: the save part of a file changed less than 2 s before its "
            "load is %s, %s more than with its times settled (%s)" % (
                size.label, fmt_time(fresh), fmt_time(max(0.0, fresh -
                                                          settled)),
                fmt_time(settled)))
        lines.append(
            "%s: cp, sync and mv of the copy over the table take %s, "
            "against %s for cp and sync: removing the old file is part of "
            "a save's work" % (size.label,
                               fmt_time(s["cp, sync and mv over"]),
                               fmt_time(s["cp and sync"])))
    return lines


def before_and_after(sizes):
    """Rows of (task, before, after, after / before) for every task timed
    with the earlier build too."""
    rows = []
    for size in sizes:
        s = size.seconds
        for name in s:
            if not name.startswith("before: "):
                continue
            after = name[len("before: "):]
            rows.append(("%s: %s" % (size.label, after[len("tabrin "):]),
                         s[name], s[after], s[after] / s[name]))
        for name, most in size.most_system.items():
            if name.startswith("before: "):
                after = name[len("before: "):]
                rows.append(("%s: system time of the slowest load" %
                             size.label, most, size.most_system[after],
                             size.most_system[after] / max(most, 1e-3)))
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


def readme_section(sizes, goal_rows, command):
    lines = ["## Performance", "",
             "Measured by `%s` on %s, %s: medians of whole runs "
             "(hyperfine), peak memory from `/usr/bin/time -v`, every floor "
             "in the same run. Generated tables of ten columns, about 160 "
             "bytes a row (`bench/gen_table.py`), each alone in its "
             "folder." % (command, machine(), datetime.date.today()), "",
             "| rows | file | load | load+save | search | listing | "
             "Shift_JIS load / save | peak memory (UTF-8) | cat | iconv | "
             "grep -ci | cp and sync | Python load / save |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for size in sizes:
        s = size.seconds
        mem = max(v for k, v in size.memory.items()
                  if k.startswith("tabrin") and "sjis" not in k)
        if "tabrin save" not in s:
            lines.append("| %s | %.0f MB | %s | | | | | %.0f MB (%.2f×) | %s "
                         "| %s | | | |" % (size.label, size.mb,
                                           fmt_time(s["tabrin load"]), mem,
                                           mem / size.mb, fmt_time(s["cat"]),
                                           fmt_time(s["iconv"])))
            continue
        python = ("%s / %s" % (fmt_time(s["python load"]),
                               fmt_time(s["python save"]))
                  if "python load" in s else "")
        lines.append("| %s | %.0f MB | %s | %s | %s | %s | %s / %s | %.0f MB "
                     "(%.2f×) | %s | %s | %s | %s | %s |" % (
                         size.label, size.mb, fmt_time(s["tabrin load"]),
                         fmt_time(s["tabrin save"]),
                         fmt_time(s["tabrin search"]),
                         fmt_time(s["tabrin listing"]),
                         fmt_time(s["tabrin sjis load"]),
                         fmt_time(s["tabrin sjis save"]), mem, mem / size.mb,
                         fmt_time(s["cat, as tabrin"]), fmt_time(s["iconv"]),
                         fmt_time(s["grep -ci"]), fmt_time(s["cp and sync"]),
                         python))
    lines += ["", "| goal | target | measured | met |", "|---|---|---|---|"]
    for task, goal_text, measured, met in goal_rows:
        lines.append("| %s | %s | %s | %s |" % (task, goal_text, measured,
                                               "yes" if met else "**no**"))
    figures = stated_figures(sizes)
    if figures:
        lines += [""] + ["- " + line for line in figures]
    changes = before_and_after(sizes)
    if changes:
        lines += ["", "Before and after the change, in the same run:", "",
                  "| task | before | after | after / before |",
                  "|---|---:|---:|---:|"]
        for task, old, new, ratio in changes:
            lines.append("| %s | %s | %s | %.2f× |" % (
                task, fmt_time(old), fmt_time(new), ratio))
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
    parser.add_argument("--before", help="an earlier tabrin build, timed "
                        "beside this one for figures before and after a "
                        "change")
    parser.add_argument("--no-python", action="store_true")
    parser.add_argument("--no-line-ends", action="store_true",
                        help="skip the file of nothing but line ends")
    args = parser.parse_args()
    for tool in ("hyperfine", "/usr/bin/time", "iconv", "grep", "cp"):
        if shutil.which(tool) is None:
            sys.exit("needs " + tool)
    if args.before and not os.access(args.before, os.X_OK):
        sys.exit("no earlier tabrin at %s" % args.before)
    if not os.access(args.tabrin, os.X_OK):
        sys.exit("no tabrin at %s: build it first (cmake --workflow --preset "
                 "release)" % args.tabrin)
    scratch = args.scratch or tempfile.mkdtemp(prefix="tabrin-bench-")
    os.makedirs(scratch, exist_ok=True)

    sizes = []
    for label in args.sizes.split(","):
        rows = SIZES[label]
        size = Size(label, rows, generate(scratch, label, rows, "utf-8"),
                    generate(scratch, label, rows, "shift_jis")
                    if rows < LOAD_ONLY_ROWS else None)
        print("measuring %s rows" % label, file=sys.stderr)
        measure(size, args, scratch)
        sizes.append(size)
        print(size_table(size) + "\n", flush=True)
    line_ends = None if args.no_line_ends else measure_line_ends(args, scratch)
    if line_ends:
        print("### %.0f MB of line ends\n\npeak memory: load %.0f MB, save "
              "%.0f MB\n" % (line_ends[0], line_ends[1]["load"],
                             line_ends[1]["save"]))

    goal_rows = goals(sizes, line_ends)
    print("### Goals\n\n| task | goal | measured | met |\n|---|---|---|---|")
    for task, goal_text, measured, met in goal_rows:
        print("| %s | %s | %s | %s |" % (task, goal_text, measured,
                                          "yes" if met else "**no**"))
    for line in stated_figures(sizes):
        print("\n" + line)
    shown = []
    skip_next = False
    for arg in sys.argv[1:]:
        if skip_next:
            skip_next = False
        elif arg == "--scratch":
            skip_next = True  # where the tables were kept is no option
        elif not arg.startswith("--scratch="):
            shown.append(arg)
    command = " ".join(["bench/run_whole.py"] + shown)
    print("\n" + readme_section(sizes, goal_rows, command))
    if not args.scratch:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()

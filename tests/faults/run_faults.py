#!/usr/bin/env python3
"""Fails every file-system call of tabrin's saves, one at a time, and
checks that each save still keeps its promise.

For each scenario (tests/faults/scenarios.py), as root and as an ordinary
user made for the run, it:

  1. runs tabrin once under strace, over a pipe with scripted answers, and
     lists the calls its save makes on files and folders: those after the
     load has closed the table;
  2. runs it again for every such call N, with the call failed by each
     error that fits it (`strace -e inject=CALL:error=ERRNO:when=N`) and
     with the run killed just before it (`signal=SIGKILL`);
  3. after each first failure that did not end the run, fails once more
     each call of the cleanup that followed (removals, the writes, cuts
     and flushes that undo it), with EIO and with a kill; where the first
     fault refused a file without a name (EOPNOTSUPP on O_TMPFILE), so
     that the file is written under an unfinished save's name, and the
     second made its writing fail, fails its removal too (EIO);
  4. checks every run (tests/faults/promises.py, tests/faults/flushes.py):
     the file's bytes, owner, group, mode, ACL and attributes, that the
     messages are true, and that every file left behind is named, by the
     message or, after a kill, by the next start of tabrin on the table.

Calls are found afresh in every run, never counted in advance, and each run
checks that its fault hit the call meant. Prints one line per broken
promise and a summary; exits 1 if any run failed. A scenario that cannot
run here (no ptrace, not root, no ACLs) is reported as skipped.

Usage: run_faults.py --tabrin build/release/tabrin [--jobs N]
                     [--scenario NAME]... [--keep]
"""

import argparse
import concurrent.futures
import dataclasses
import grp
import os
import pwd
import re
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import flushes  # noqa: E402
import promises  # noqa: E402
import strace_log  # noqa: E402
from scenarios import SCENARIOS  # noqa: E402

RUN_SECONDS = 60
CLEANUP_CALLS = {"unlink", "unlinkat", "write", "pwrite64", "writev",
                 "pwritev", "ftruncate", "fsync", "fdatasync"}


@dataclasses.dataclass(frozen=True)
class Fault:
    name: str  # the system call
    nth: int  # which invocation of it, as strace counts
    what: str  # an errno name, or "kill"
    where: str = ""  # what it works on, for the report

    def describe(self):
        return f"{self.name} #{self.nth} on {self.where} {self.what}"


@dataclasses.dataclass
class Case:
    scenario: object
    runs_as: str
    first: object = None  # no fault: the clean run
    second: object = None
    third: object = None  # a removal after the second, of another name
    # Both faults on one call name: one injection for both.
    joint: bool = False

    def describe(self):
        text = f"{self.scenario.name} as {self.runs_as}: "
        if self.first is None:
            return text + "no fault"
        text += self.first.describe()
        if self.second is not None:
            text += "; then " + self.second.describe()
        if self.third is not None:
            text += "; then " + self.third.describe()
        return text


@dataclasses.dataclass
class Result:
    case: Case
    problems: list
    calls: list = None  # the run's file-system calls after the load
    window: list = None  # all its calls after the load
    run_dir: str = ""
    leftovers: list = None  # left for the next start to name
    new_bytes: bytes = None
    saved: bool = False  # tabrin said it saved
    # Problems that the run without a fault has as well: said there once.
    inherited: int = 0

    @property
    def failed(self):
        return bool(self.problems) or self.inherited > 0


class Accounts:
    """The ordinary user and the group made for the run, and the ACLs the
    acl scenario puts on its file and folder."""

    def __init__(self, root):
        self.is_root = os.geteuid() == 0
        self.user = ""
        self.user_ids = (os.getuid(), os.getgid())
        self.shared_gid = None
        self.group = ""
        self.access_acl = self.default_acl = None
        if self.is_root:
            suffix = secrets.token_hex(3)
            self.group = "tabrin-s" + suffix
            self.user = "tabrin-f" + suffix
            _change_users(["groupadd", self.group])
            _change_users(["useradd", "--no-create-home", "--user-group",
                           "--home-dir", "/nonexistent", "--shell",
                           "/usr/sbin/nologin", "--groups", self.group,
                           self.user])
            entry = pwd.getpwnam(self.user)
            self.user_ids = (entry.pw_uid, entry.pw_gid)
            self.shared_gid = grp.getgrnam(self.group).gr_gid
        self._make_acls(root)

    def _make_acls(self, root):
        probe = os.path.join(root, "acl-probe")
        os.mkdir(probe)
        file = os.path.join(probe, "f")
        open(file, "wb").close()
        made = subprocess.run(
            ["setfacl", "-m", "u::rw,g::r,o::-,u:nobody:rw,m::rw", file],
            capture_output=True).returncode == 0 and subprocess.run(
            ["setfacl", "-d", "-m", "u:nobody:rwx", probe],
            capture_output=True).returncode == 0
        if made:
            self.access_acl = os.getxattr(file, "system.posix_acl_access")
            self.default_acl = os.getxattr(probe, "system.posix_acl_default")
        shutil.rmtree(probe)

    def remove(self):
        if self.user:
            _change_users(["userdel", self.user])
        if self.group:
            _change_users(["groupdel", self.group])


def _change_users(command):
    """Runs useradd and the like, which another program may hold the user
    database locked against for a moment."""
    for _ in range(50):
        if subprocess.run(command, capture_output=True).returncode == 0:
            return
        time.sleep(0.1)
    raise RuntimeError("cannot run " + " ".join(command))


class Runner:
    """Runs tabrin under strace in fresh folders and checks what it left."""

    def __init__(self, tabrin, root, accounts, keep):
        self.root = root
        self.accounts = accounts
        self.keep = keep
        self.tabrin = os.path.join(root, "tabrin")
        shutil.copy(tabrin, self.tabrin)
        os.chmod(self.tabrin, 0o755)
        self.next_start_names = False

    def _account(self, runs_as):
        """Arguments of subprocess that run as `runs_as`."""
        if runs_as == "user" and self.accounts.is_root:
            uid, gid = self.accounts.user_ids
            return {"user": uid, "group": gid,
                    "extra_groups": [self.accounts.shared_gid]}
        return {}

    def _environment(self, run_dir):
        home = os.path.join(run_dir, "home")
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                "LANG": "C.UTF-8", "HOME": home,
                "XDG_CACHE_HOME": os.path.join(home, ".cache")}

    def start(self, command, run_dir, cwd, answers, account):
        """Runs a command with the answers waiting in a pipe (so that it
        reads them the same way in every run). Returns (stdout, status)."""
        read_end, write_end = os.pipe()
        os.write(write_end, answers)
        os.close(write_end)
        try:
            process = subprocess.Popen(
                command, cwd=cwd, stdin=read_end, stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL, env=self._environment(run_dir),
                start_new_session=True, **account)
        finally:
            os.close(read_end)
        try:
            out, _ = process.communicate(timeout=RUN_SECONDS)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            out, _ = process.communicate()
            return out, None
        return out, process.returncode

    def lay_out(self, case):
        run_dir = tempfile.mkdtemp(dir=self.root, prefix="run-")
        os.chmod(run_dir, 0o755)
        layout = case.scenario.lay_out(run_dir, self.accounts)
        # A time ahead of the clock, so that a save always takes the same
        # way: a file changed in the last seconds before the load is read
        # again before it is replaced, whatever the machine's speed.
        ahead = time.time() + 3600
        os.utime(layout.table, (ahead, ahead))
        home = os.path.join(run_dir, "home")
        os.mkdir(home, 0o700)
        if case.runs_as == "user":
            os.chown(home, *self.accounts.user_ids)
        return run_dir, layout

    def strace_command(self, case, trace):
        command = ["strace", "-f", "-y", "-o", trace]
        if case.runs_as == "user" and self.accounts.is_root:
            command += ["-u", self.accounts.user]
        for rule in inject_rules(case):
            command += ["-e", "inject=" + rule]
        return command

    def run(self, case, new_bytes=None):
        run_dir, layout = self.lay_out(case)
        trace = run_dir + ".trace"
        before = promises.snapshot(run_dir, layout)
        out, status = self.start(
            self.strace_command(case, trace) + [self.tabrin, layout.arg],
            run_dir, layout.cwd, case.scenario.answers, {})
        after = promises.snapshot(run_dir, layout)
        calls = strace_log.load(trace)
        window = strace_log.save_window(calls, layout.table)
        result = Result(case, [], window=window, run_dir=run_dir)
        if status is None:
            result.problems.append(f"tabrin did not end within {RUN_SECONDS} s")
        elif window is None:
            result.problems.append("the trace shows no load of the table")
        else:
            result.calls = [c for c in window
                            if strace_log.is_file_system_call(c, run_dir)]
            result.new_bytes = new_bytes if new_bytes is not None \
                else after.table.content
            result.problems += missed_faults(case, calls, status)
            self.check(case, result, (before, after), layout, out, status,
                       run_dir)
        result.problems = [_shown(p, run_dir) for p in result.problems]
        if result.leftovers:
            result.leftovers = [_shown(p, run_dir) for p in result.leftovers]
        if not (self.keep and result.problems):
            shutil.rmtree(run_dir, ignore_errors=True)
            os.unlink(trace)
        return result

    def check(self, case, result, snapshots, layout, out, status, run_dir):
        killed = status == -signal.SIGKILL and "kill" in (
            f.what for f in (case.first, case.second, case.third)
            if f is not None)
        outcome = promises.Outcome(out, status, killed,
                                   case.scenario.saved_text(layout))
        before, after = snapshots
        if killed and self.next_start_names and after.files - before.files:
            outcome.next_start_out, _ = self.start(
                [self.tabrin, layout.arg], run_dir, layout.cwd, b"4\n",
                self._account(case.runs_as))
        patterns = promises.side_file_patterns(
            layout.table, os.path.join(run_dir, "home", ".cache", "tabrin"))
        problems, leftovers = promises.check(outcome, before, after, layout,
                                             result.new_bytes, patterns)
        result.problems += problems
        if killed and not self.next_start_names:
            result.leftovers = leftovers
        result.saved = not killed and outcome.saved_text in out
        if result.saved:
            result.problems += flushes.ignored_flush_failures(result.calls)
            result.problems += flushes.power_loss_problems(result.calls,
                                                           layout.table)

    def probe_next_start(self):
        """Whether a start of tabrin names what an earlier run left beside
        the table."""
        run_dir = tempfile.mkdtemp(dir=self.root, prefix="probe-")
        for name, content in (("t.csv", b"a\n1\n"),
                              ("t.csv.tabrin-backup-Ab12Cd", b"a\n0\n")):
            with open(os.path.join(run_dir, name), "wb") as f:
                f.write(content)
        os.mkdir(os.path.join(run_dir, "home"))
        out, _ = self.start([self.tabrin, "t.csv"], run_dir, run_dir, b"4\n",
                            {})
        shutil.rmtree(run_dir)
        self.next_start_names = b"t.csv.tabrin-backup-Ab12Cd" in out


def inject_rules(case):
    rules = []
    faults = [f for f in (case.first, case.second, case.third)
              if f is not None]
    if case.joint:
        # when=FIRST..LAST+STEP hits the two invocations and none between.
        a, b = case.first.nth, case.second.nth
        return [f"{case.first.name}:error={case.first.what}:"
                f"when={a}..{b}+{b - a}"]
    for fault in faults:
        action = "signal=SIGKILL" if fault.what == "kill" \
            else "error=" + fault.what
        rules.append(f"{fault.name}:{action}:when={fault.nth}")
    return rules


def missed_faults(case, calls, status):
    """Says so when a fault did not hit the call it was meant for."""
    meant = [f for f in (case.first, case.second, case.third)
             if f is not None]
    hit = {(c.name, c.nth) for c in calls if c.injected}
    if status == -signal.SIGKILL and calls:
        last = calls[-1]
        hit.add((last.name, last.nth))
    missed = [f.describe() for f in meant if (f.name, f.nth) not in hit]
    return [f"the fault run missed {m} (the calls differ from the first run)"
            for m in missed]


def first_faults(clean):
    """Every fault of one call for each call the clean run's save made."""
    cases = []
    for call in clean.calls:
        for what in strace_log.errnos_for(call) + ["kill"]:
            fault = Fault(call.name, call.nth, what,
                          _where(call.target, clean.run_dir))
            cases.append(Case(clean.case.scenario, clean.case.runs_as, fault))
    return cases


def _shape(calls, root):
    """The calls as names and paths, without the random parts of names."""
    return tuple((c.name, re.sub(r"[A-Za-z0-9]{6}$|#\d+", "*",
                                 c.target.removeprefix(root)))
                 for c in calls)


def _changes(call):
    """Whether the call may change what is on the disk."""
    if call.name in ("open", "openat"):
        return "O_CREAT" in call.args or "O_TMPFILE" in call.args
    return call.name not in strace_log.READ_ONLY_CALLS and call.name != "close"


def second_faults(result, seen):
    """A second fault in each cleanup call that followed the first fault:
    EIO, and a kill. Returns (cases, reasons of cases that cannot run)."""
    case = result.case
    if case.first.what in ("kill", "EINTR") or result.calls is None:
        return [], []
    at = next((i for i, c in enumerate(result.calls)
               if (c.name, c.nth) == (case.first.name, case.first.nth)), None)
    if at is None:
        return [], []
    # First faults that leave the disk the same and are followed by the same
    # calls need their cleanup failed only once.
    tail = result.calls[at + 1:]
    done = [c for c in result.calls[:at] if _changes(c) and not c.failed]
    shape = (case.scenario.name, case.runs_as, _shape(done, result.run_dir),
             _shape(tail, result.run_dir))
    if shape in seen:
        return [], []
    seen.add(shape)
    cases, cannot = [], []
    for call in tail:
        if call.name not in CLEANUP_CALLS:
            continue
        same = call.name == case.first.name
        error = Fault(call.name, call.nth,
                      case.first.what if same else "EIO",
                      _where(call.target, result.run_dir))
        cases.append(dataclasses.replace(case, second=error, joint=same))
        kill = kill_before(result, call, case.first.name)
        if kill is None:
            cannot.append(f"{case.describe()}; then a kill before "
                          f"{call.name} #{call.nth} on "
                          f"{_where(call.target, result.run_dir)}: strace "
                          "cannot kill at a call named as the first fault's")
        else:
            cases.append(dataclasses.replace(case, second=kill))
    return cases, cannot


def third_faults(result):
    """After a file without a name was refused and the writing of the
    named one that took its place failed, its removal fails too (EIO)."""
    case = result.case
    if (case.second is None or case.joint or case.third is not None or
            case.first.what != "EOPNOTSUPP" or case.second.what != "EIO" or
            case.second.name not in ("write", "pwrite64", "writev",
                                     "pwritev", "fsync", "fdatasync") or
            result.calls is None):
        return []
    at = next((i for i, c in enumerate(result.calls)
               if (c.name, c.nth) == (case.second.name, case.second.nth)),
              None)
    if at is None:
        return []
    return [dataclasses.replace(case, third=Fault(
        call.name, call.nth, "EIO", _where(call.target, result.run_dir)))
            for call in result.calls[at + 1:]
            if call.name in ("unlink", "unlinkat") and
            ".tabrin-partial-" in call.target]


def kill_before(result, call, first_name):
    """A kill just before `call`: at it, or, when it has the first fault's
    name (one injection per name), at a call before it of another name
    with only calls that change nothing between."""
    where = _where(call.target, result.run_dir)
    if call.name != first_name:
        return Fault(call.name, call.nth, "kill", where)
    window = result.window
    at = next(i for i, c in enumerate(window) if c.index == call.index)
    for earlier in reversed(window[:at]):
        if earlier.name not in strace_log.READ_ONLY_CALLS or earlier.injected:
            return None
        if earlier.name != first_name:
            return Fault(earlier.name, earlier.nth, "kill",
                         f"{_where(earlier.target, result.run_dir) or '-'}, "
                         f"just before {call.name} #{call.nth} on {where}")
    return None


def _shown(path, run_dir):
    """A path as the report shows it: from the run's folder on."""
    return path.replace(run_dir + "/", "")


def _where(path, run_dir):
    """Where a fault is, the same in every run: random parts of names left
    out."""
    return re.sub(r"(tabrin-[a-z]+-|\.tabrin-)[A-Za-z0-9]{6}$", r"\1XXXXXX",
                  _shown(path, run_dir))


def ptrace_works():
    try:
        return subprocess.run(
            ["strace", "-o", "/dev/null", "-e", "inject=getpid:error=EIO",
             "true"], capture_output=True).returncode == 0
    except FileNotFoundError:
        return False


def combinations(accounts, chosen):
    """(scenario, runs_as) pairs to run, and the reasons of those skipped."""
    pairs, skipped = [], []
    for scenario in SCENARIOS:
        if chosen and scenario.name not in chosen:
            continue
        for runs_as in scenario.runs_as:
            where = f"{scenario.name} as {runs_as}"
            if not accounts.is_root:
                skipped.append(f"{where}: needs root, to make the user and "
                               "hand files to other owners")
            elif scenario.needs_acl and accounts.access_acl is None:
                skipped.append(f"{where}: the file system takes no ACLs")
            else:
                pairs.append((scenario, runs_as))
    return pairs, skipped


def run_all(runner, pairs, jobs):
    """Runs the clean runs, the first faults and the second faults.
    Returns (results, reasons of runs that could not be made)."""
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        clean = list(pool.map(runner.run, [Case(s, w) for s, w in pairs]))
        cannot = []
        firsts = []
        for result in clean:
            if not result.saved and result.calls is not None:
                result.problems.append("does not say it saved")
            if not result.saved or result.calls is None:
                case = result.case
                cannot.append(f"{case.scenario.name} as {case.runs_as}: no "
                              "fault run, as the save without one failed")
                continue
            firsts += [(c, result.new_bytes) for c in first_faults(result)]
        first_results = list(pool.map(lambda c: runner.run(*c), firsts))
        seconds, seen = [], set()
        new_bytes = {(r.case.scenario.name, r.case.runs_as): r.new_bytes
                     for r in clean}
        for result in first_results:
            cases, reasons = second_faults(result, seen)
            key = (result.case.scenario.name, result.case.runs_as)
            seconds += [(c, new_bytes[key]) for c in cases]
            cannot += reasons
        second_results = list(pool.map(lambda c: runner.run(*c), seconds))
        thirds = [(c, new_bytes[(c.scenario.name, c.runs_as)])
                  for r in second_results for c in third_faults(r)]
        third_results = list(pool.map(lambda c: runner.run(*c), thirds))
    faulted = first_results + second_results + third_results
    set_apart_inherited(clean, faulted)
    return clean + faulted, cannot


def _same_shape(problem):
    return re.sub(r"[A-Za-z0-9]{6}\b|#\d+", "*", problem)


def set_apart_inherited(clean, faulted):
    """Takes from each faulted run the problems its run without a fault
    has too, so that each is said once."""
    known = {(r.case.scenario.name, r.case.runs_as):
             {_same_shape(p) for p in r.problems} for r in clean}
    for result in faulted:
        shared = known[(result.case.scenario.name, result.case.runs_as)]
        own = [p for p in result.problems if _same_shape(p) not in shared]
        result.inherited = len(result.problems) - len(own)
        result.problems = own


def report_leftovers(results):
    """What killed runs left, for the next start to name once it looks:
    each kind of leftover once, with how many runs left it."""
    kinds = {}
    for result in results:
        if result.leftovers:
            case = result.case
            names = ", ".join(re.sub(r"[A-Za-z0-9]{6}$", "XXXXXX", p)
                              for p in result.leftovers)
            key = (case.scenario.name, case.runs_as, names)
            kinds.setdefault(key, []).append(case)
    if kinds:
        print("The next start names no leftovers yet. Killed runs left these "
              "files, which it must name:")
    for (scenario, runs_as, names), cases in sorted(kinds.items()):
        print(f"LEFT {scenario} as {runs_as}: {names}, by {len(cases)} "
              f"kills, such as {cases[0].describe().split(': ', 1)[1]}")


def report(results, skipped, next_start_names, seconds):
    failed = [r for r in results if r.failed]
    for result in sorted(failed, key=lambda r: r.case.describe()):
        if result.problems:
            print(f"FAIL {result.case.describe()}: " +
                  "; ".join(result.problems))
    only_inherited = {}
    for result in failed:
        if not result.problems:
            key = f"{result.case.scenario.name} as {result.case.runs_as}"
            only_inherited[key] = only_inherited.get(key, 0) + 1
    for key, count in sorted(only_inherited.items()):
        print(f"FAIL {key}: {count} runs with a fault break only what the "
              "run without a fault breaks (above)")
    if not next_start_names:
        report_leftovers(results)
    for reason in skipped:
        print("SKIP " + reason)
    print(f"faults: {len(results) + len(skipped)} runs, "
          f"{len(results) - len(failed)} passed, {len(failed)} failed, "
          f"{len(skipped)} skipped in {seconds:.0f} s")
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tabrin", required=True, help="the built tabrin")
    parser.add_argument("--jobs", type=int, default=(os.cpu_count() or 1) + 1,
                        help="runs at once (default: processors + 1)")
    parser.add_argument("--scenario", action="append", default=[],
                        choices=[s.name for s in SCENARIOS],
                        help="run only this scenario (may be repeated)")
    parser.add_argument("--keep", action="store_true",
                        help="keep the folders and traces of failed runs")
    args = parser.parse_args()
    started = time.monotonic()
    if not ptrace_works():
        skipped = [f"{s.name} as {w}: no strace, or it cannot trace here "
                   "(no ptrace)"
                   for s in SCENARIOS for w in s.runs_as]
        return report([], skipped, True, time.monotonic() - started)
    # Real paths, as strace shows them.
    root = os.path.realpath(tempfile.mkdtemp(prefix="tabrin-faults-"))
    os.chmod(root, 0o755)
    accounts = None
    try:
        accounts = Accounts(root)
        runner = Runner(os.path.abspath(args.tabrin), root, accounts,
                        args.keep)
        runner.probe_next_start()
        pairs, skipped = combinations(accounts, args.scenario)
        results, cannot = run_all(runner, pairs, args.jobs)
    finally:
        if accounts is not None:
            accounts.remove()
        if args.keep:
            print(f"kept in {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)
    return report(results, skipped + cannot, runner.next_start_names,
                  time.monotonic() - started)


if __name__ == "__main__":
    sys.exit(main())

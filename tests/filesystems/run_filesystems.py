#!/usr/bin/env python3
"""Runs the built tabrin on each file system a table may be kept on, and
checks that its saves keep their promise there.

As root, it makes and mounts, each in a folder of its own:

  ext4, xfs, btrfs   sparse images through a loop device
  exfat              through exfat-fuse, on a loop device
  ntfs               through ntfs-3g
  tmpfs
  ro-bind            a read-only bind mount of a writable folder

and on each writable one checks, with tabrin over a pipe (answers on its
standard input) or in a pseudo-terminal:

  save           a changed table saved: the exact bytes, owner and rights
                 where the file system keeps them, an extended attribute
                 where it takes one, the exit status, the message, and
                 nothing left beside the table
  put-back       another program rewrites the table in place with the same
                 size and puts its modification time back: tabrin warns and
                 does not overwrite
  same-second    another program rewrites it within the second of the load:
                 the same
  recovery       SIGHUP while a change is unsaved: a recovery file beside
                 the table with what a save would write, the table untouched
  full-replace   a full disk, the ordinary save: it fails, says so, and the
                 table is untouched: its bytes the same, and not one write
                 to it (tabrin runs under strace)
  full-overwrite a full disk, and a folder an ordinary user may not add files
                 to, so that the save overwrites in place: the same, as the
                 space left is known before a byte is written

and on the read-only bind mount that a save fails, says why, and leaves the
table untouched. A file system that cannot be mounted here is skipped with
the reason, unless the kernel lists it (or /dev/fuse and its driver are
there): then it fails. Not as root, everything is skipped. Mounts are made
in a mount namespace of the run's own and undone at the end, after a
failure or a signal too; a FUSE mount that hangs is aborted.

Prints one line per broken promise and `filesystems: N passed, M failed,
K skipped`; exits 1 if any check failed.

Usage: run_filesystems.py --tabrin build/release/tabrin [--only NAME]...
"""

import argparse
import codecs
import dataclasses
import errno
import os
import pty
import pwd
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time

# Each tabrin run, mount and mkfs; and each file system's checks in all.
RUN_SECONDS = 30
FILE_SYSTEM_SECONDS = 90
NOBODY = (65534, 65534)

MENU_PROMPT = "1 = 検索／修正／削除   2 = 追加  3 = 上書きして終了  4 = 上書きせずに終了-> ".encode()
KEYWORD1_PROMPT = "キーワード１(ENTERのみで全データ表示) => ".encode()
KEYWORD2_PROMPT = "キーワード２ => ".encode()
OPERATOR_PROMPT = "1 = AND検索  2 = OR検索  3 = 終了  -> ".encode()
ROW_PROMPT = ("1=次のデータ表示  2=次のデータ以降すべて表示 3=データの修正 "
              "4=データの削除 5=終了 -> ").encode()
SAVED = "データを上書きして終了しました\n".encode()
ENDED_WITHOUT_SAVING = "\nデータを変更せず、上書きせずに終了しました。\n\n".encode()
CHANGED_BY_OTHER = (" は、読み込んだ後に別のプログラムで変更されています。"
                    "今保存すると、その変更は上書きされて失われます。").encode()
SAVE_FAILED = " に保存できませんでした: ".encode()
FILE_AS_BEFORE = "ファイルは保存前の内容のままです。".encode()
DISK_FULL = "ディスクの空き容量が足りません".encode()
READ_ONLY_FILE_SYSTEM = "読み取り専用のファイルシステムです".encode()
RECOVERY_WRITTEN = "保存していない変更を ".encode()

TABLE = "名簿.csv"
CONTENT = ("会員番号,氏名,メール\n"
           "1001,山田太郎,yamada@example.com\n"
           "1002,佐藤花子,sato@example.com\n").encode()
# CONTENT as a save writes it once 山田's row is deleted: CSV's CR LF.
WITHOUT_YAMADA = ("会員番号,氏名,メール\r\n"
                  "1002,佐藤花子,sato@example.com\r\n").encode()
# Search for 山田, delete the one match, leave the search.
DELETE_YAMADA = [(MENU_PROMPT, b"1\n"), (KEYWORD1_PROMPT, "山田\n".encode()),
                 (KEYWORD2_PROMPT, b"\n"), (ROW_PROMPT, b"4\n"),
                 (KEYWORD1_PROMPT, b"x\n"), (KEYWORD2_PROMPT, b"y\n"),
                 (OPERATOR_PROMPT, b"3\n")]
DELETE_YAMADA_PIPED = b"".join(answer for _, answer in DELETE_YAMADA)

# 名前,備考 then 山田,メモ in Shift_JIS, 176 kB, which a save writes as
# UTF-8, 240 kB: more than a filled disk has room for.
BIG_SHIFT_JIS = (b"\x96\xBC\x91\x4F,\x94\xF5\x8D\x6C\r\n" +
                 b"\x8E\x52\x93\x63,\x83\x81\x83\x82\r\n" * 16000)


class Stopped(Exception):
    """A signal asked the run to end."""


@dataclasses.dataclass
class FileSystem:
    name: str
    kernel_name: str  # as /proc/filesystems lists it; "fuse" for FUSE
    tools: tuple  # the programs it needs
    package: str
    image_mb: int = 0
    # Whether files keep owner and rights of their own (not FUSE's fixed
    # ones from the mount options).
    posix_modes: bool = True
    read_only: bool = False


FILE_SYSTEMS = [
    FileSystem("ext4", "ext4", ("mkfs.ext4",), "e2fsprogs", 32),
    FileSystem("xfs", "xfs", ("mkfs.xfs",), "xfsprogs", 300),
    FileSystem("btrfs", "btrfs", ("mkfs.btrfs",), "btrfs-progs", 128),
    FileSystem("exfat", "fuse", ("mkfs.exfat", "mount.exfat-fuse"),
               "exfatprogs and exfat-fuse", 32, posix_modes=False),
    FileSystem("ntfs", "fuse", ("mkfs.ntfs", "ntfs-3g"), "ntfs-3g", 32,
               posix_modes=False),
    FileSystem("tmpfs", "tmpfs", (), "util-linux"),
    FileSystem("ro-bind", "", (), "util-linux", read_only=True),
]


class Report:
    def __init__(self):
        self.passed = self.failed = self.skipped = 0

    def check(self, where, problems):
        if problems:
            self.failed += 1
            for problem in problems:
                print(f"FAIL {where}: {problem}", flush=True)
        else:
            self.passed += 1

    def skip(self, where, reason):
        self.skipped += 1
        print(f"SKIP {where}: {reason}", flush=True)

    def close(self):
        print(f"filesystems: {self.passed} passed, {self.failed} failed, "
              f"{self.skipped} skipped")
        return 1 if self.failed else 0


def run(command, seconds=RUN_SECONDS):
    """Runs a tool; returns None, or why it failed."""
    try:
        done = subprocess.run(command, capture_output=True, timeout=seconds)
    except subprocess.TimeoutExpired:
        return f"{command[0]} did not end within {seconds} s"
    if done.returncode != 0:
        said = (done.stderr or done.stdout).decode(errors="replace")
        return f"{' '.join(command)} failed ({done.returncode}): {said.strip()}"
    return None


class Mounts:
    """What the run mounted and attached, undone in reverse order."""

    def __init__(self):
        self.undo = []  # (mount point or None, loop device or None)
        self.daemons = {}  # FUSE mount point: its daemon's process id

    def fuse_abort(self, point):
        """Aborts the FUSE connection of a mount, which ends every call
        that hangs on it. Its device comes from the mount table: a stat of
        a hung mount would hang too."""
        with open("/proc/self/mountinfo") as f:
            devices = [line.split()[2] for line in f
                       if line.split()[4] == point]
        for device in devices:
            major, minor = (int(n) for n in device.split(":"))
            # The connection is named by the kernel's number of the device.
            abort = f"/sys/fs/fuse/connections/{(major << 20) | minor}/abort"
            if os.path.exists(abort):
                with open(abort, "w") as f:
                    f.write("1")

    def release(self):
        for point, loop in reversed(self.undo):
            if point is not None and run(["umount", point], 15) is not None:
                self.fuse_abort(point)
                run(["umount", "--lazy", point], 15)
            if self.daemons.get(point):
                end_daemon(self.daemons[point])
            if loop is not None:
                run(["losetup", "--detach", loop], 15)
        self.undo = []


def end_daemon(pid):
    """Waits a little for a FUSE daemon to end once its mount is gone, and
    kills it if it hangs."""
    for _ in range(200):
        try:
            with open(f"/proc/{pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return
        except OSError:
            return
        time.sleep(0.01)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def available(fs, kernel):
    """None when the file system can be made here; else (reason, whether
    that is a failure)."""
    missing = [t for t in fs.tools if shutil.which(t) is None]
    if fs.kernel_name == "fuse":
        if not os.path.exists("/dev/fuse"):
            return "no /dev/fuse", False
        if missing:
            return (f"no {', '.join(missing)} (install {fs.package}: "
                    "tools/install-deps test)"), False
        return None
    if fs.kernel_name and fs.kernel_name not in kernel:
        return f"the kernel does not list {fs.kernel_name}", False
    if missing:
        return (f"no {', '.join(missing)} (install {fs.package}: "
                "tools/install-deps test)"), True
    return None


def mount(mounts, command, point):
    failure = run(command)
    if failure:
        raise RuntimeError(failure)
    mounts.undo.append((point, None))


def make(fs, root, mounts):
    """Makes and mounts the file system; returns its mount point and the
    folder to write it through (another for the read-only bind mount), or
    raises RuntimeError with why it could not."""
    point = os.path.join(root, fs.name)
    os.mkdir(point)
    image = os.path.join(root, fs.name + ".img")
    if fs.image_mb:
        with open(image, "wb") as f:
            f.truncate(fs.image_mb << 20)
    # No blocks kept for root on ext4: root's save must meet a full disk too.
    mkfs = {
        "ext4": ["mkfs.ext4", "-q", "-F", "-m", "0", image],
        "xfs": ["mkfs.xfs", "-q", "-f", image],
        "btrfs": ["mkfs.btrfs", "-q", "-f", image],
        "exfat": ["mkfs.exfat", image],
        "ntfs": ["mkfs.ntfs", "-q", "-F", "-f", image],
    }.get(fs.name)
    failure = mkfs and run(mkfs)
    if failure:
        raise RuntimeError(failure)
    loop = None
    if fs.name == "exfat":
        done = subprocess.run(["losetup", "--find", "--show", image],
                              capture_output=True, timeout=RUN_SECONDS)
        if done.returncode != 0:
            raise RuntimeError("losetup: " + done.stderr.decode().strip())
        loop = done.stdout.decode().strip()
        mounts.undo.append((None, loop))
    if fs.read_only:
        writable = os.path.join(root, "ro-bind-source")
        os.mkdir(writable)
        os.chmod(writable, 0o755)
        mount(mounts, ["mount", "--bind", writable, point], point)
        failure = run(["mount", "-o", "remount,ro,bind", point])
        if failure:
            raise RuntimeError(failure)
        return point, writable
    # Owner root and a folder only root may add files to; FUSE file systems
    # give every file the rights of their options, and every user may
    # write the files themselves.
    fuse_options = "uid=0,gid=0,dmask=022,fmask=000"
    mount(mounts, {
        # A loop device that goes with the mount, whatever ends the run.
        "ext4": ["mount", "-o", "loop", image, point],
        "xfs": ["mount", "-o", "loop", image, point],
        "btrfs": ["mount", "-o", "loop", image, point],
        "exfat": ["mount.exfat-fuse", "-o", fuse_options, loop, point],
        "ntfs": ["ntfs-3g", "-o", fuse_options, image, point],
        "tmpfs": ["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", point],
    }[fs.name], point)
    if fs.kernel_name == "fuse":
        mounts.daemons[point] = daemon_of(point)
    if fs.posix_modes:
        os.chmod(point, 0o755)
    return point, point


def daemon_of(point):
    """The process id of the FUSE daemon that serves the mount point, which
    the run started: the one whose last argument it is."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                arguments = f.read().split(b"\0")
        except OSError:
            continue
        if len(arguments) > 1 and arguments[-2] == os.fsencode(point):
            return int(pid)
    return None


class Tabrin:
    def __init__(self, program, root):
        self.program = program
        self.home = os.path.join(root, "home")
        os.mkdir(self.home, 0o700)
        os.chown(self.home, *NOBODY)
        self.running = []
        self.pty_pid = 0  # the run in a pseudo-terminal, while it runs

    def environment(self):
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                "LANG": "C.UTF-8", "HOME": self.home,
                "XDG_CACHE_HOME": os.path.join(self.home, ".cache")}

    def cache_entries(self):
        cache = os.path.join(self.home, ".cache", "tabrin")
        return sorted(os.listdir(cache)) if os.path.isdir(cache) else []

    def account(self, as_nobody):
        if as_nobody:
            return {"user": NOBODY[0], "group": NOBODY[1], "extra_groups": []}
        return {}

    def piped(self, folder, answers, as_nobody=False, between=None,
              prefix=()):
        """Runs tabrin on the table in `folder`. Without `between`, all the
        answers wait in the pipe; with it, the first answer is sent at the
        main menu once `between()` has run, the rest at the next prompts.
        Returns (output, exit status or None when it did not end)."""
        process = subprocess.Popen(
            [*prefix, self.program, TABLE], cwd=folder, stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            env=self.environment(), start_new_session=True,
            **self.account(as_nobody and not prefix))
        self.running.append(process)
        try:
            if between is None:
                out, _ = process.communicate(answers, timeout=RUN_SECONDS)
                return out, process.returncode
            out = read_until(process.stdout.fileno(), MENU_PROMPT, b"")
            between()
            for answer in answers[:-1]:
                process.stdin.write(answer)
                process.stdin.flush()
                out = read_until(process.stdout.fileno(), MENU_PROMPT, out)
            process.stdin.write(answers[-1])
            process.stdin.close()
            out += process.stdout.read()
            return out, process.wait(RUN_SECONDS)
        except (subprocess.TimeoutExpired, TimeoutError):
            return b"", None
        finally:
            self.stop(process)

    def stop(self, process):
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        self.running.remove(process)

    def in_pty(self, folder, steps, then_signal):
        """Runs tabrin in a pseudo-terminal (echo and output processing off),
        sends each answer once its prompt is there, then the signal at the
        next main menu. Returns (output, exit status or None)."""
        pid, master = pty.fork()
        self.pty_pid = pid
        if pid == 0:
            try:
                attributes = termios.tcgetattr(0)
                attributes[1] &= ~termios.OPOST
                attributes[3] &= ~termios.ECHO
                termios.tcsetattr(0, termios.TCSANOW, attributes)
                os.chdir(folder)
                os.execve(self.program, [self.program, TABLE],
                          self.environment())
            finally:
                os._exit(127)
        out = b""
        try:
            for prompt, answer in steps:
                out = read_until(master, prompt, out)
                os.write(master, answer)
            out = read_until(master, MENU_PROMPT, out)
            os.kill(pid, then_signal)
            deadline = time.monotonic() + RUN_SECONDS
            while time.monotonic() < deadline:
                done, status = os.waitpid(pid, os.WNOHANG)
                if done:
                    pid = 0
                    out += drain(master)
                    return out, os.waitstatus_to_exitcode(status)
                out += drain(master)
                time.sleep(0.01)
            return out, None
        except TimeoutError:
            return out, None
        finally:
            if pid:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            self.pty_pid = 0
            os.close(master)


def drain(fd):
    out = b""
    while select.select([fd], [], [], 0)[0]:
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # EIO: the terminal's other side is closed
            break
        if not chunk:
            break
        out += chunk
    return out


def read_until(fd, prompt, out):
    """Reads on until the output ends with `prompt` (counted from what was
    there before), under the deadline."""
    start = len(out)
    deadline = time.monotonic() + RUN_SECONDS
    while not out[start:].endswith(prompt):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise TimeoutError
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            raise TimeoutError
        out += chunk
    return out


def lay_out(folder, name, content, mtime_ns=None):
    """A fresh folder with the table in it, owned by nobody, mode 0640."""
    place = os.path.join(folder, name)
    os.mkdir(place)
    table = os.path.join(place, TABLE)
    with open(table, "wb") as f:
        f.write(content)
    if mtime_ns is not None:
        os.utime(table, ns=(mtime_ns, mtime_ns))
    return place, table


def give_to_nobody(fs, table):
    if fs.posix_modes:
        os.chown(table, *NOBODY)
        os.chmod(table, 0o640)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def entries(place, besides=()):
    """What the folder holds but the table and `besides`."""
    return sorted(set(os.listdir(place)) - {TABLE, *besides})


def expect(problems, condition, text):
    if not condition:
        problems.append(text)


def shown(out):
    tail = out[-200:].decode(errors="replace").replace("\n", "⏎")
    return f"output ending «{tail}»"


def check_save(fs, folder, tabrin):
    place, table = lay_out(folder, "save", CONTENT)
    give_to_nobody(fs, table)
    # An attribute a spreadsheet might set, where the file system takes one.
    try:
        os.setxattr(table, "user.origin", b"excel")
        has_attribute = True
    except OSError as e:
        if e.errno not in (errno.ENOTSUP, errno.EOPNOTSUPP):
            raise
        has_attribute = False
    before = os.stat(table)
    out, status = tabrin.piped(place, DELETE_YAMADA_PIPED + b"3\n")
    problems = []
    expect(problems, status == 0, f"exit status {status}, not 0")
    expect(problems, read(table) == WITHOUT_YAMADA,
           f"the table holds {read(table)!r}, not what was saved")
    expect(problems, out.endswith(SAVED),
           f"does not end saying it saved: {shown(out)}")
    expect(problems, SAVE_FAILED not in out,
           f"says a save failed: {shown(out)}")
    expect(problems, not entries(place), f"left {entries(place)} beside")
    expect(problems, not tabrin.cache_entries(),
           f"left {tabrin.cache_entries()} in the cache folder")
    if fs.posix_modes:
        after = os.stat(table)
        expect(problems, (after.st_uid, after.st_gid, after.st_mode) ==
               (before.st_uid, before.st_gid, before.st_mode),
               f"owner, group and mode became {after.st_uid}:{after.st_gid} "
               f"{after.st_mode:o}, not {before.st_uid}:{before.st_gid} "
               f"{before.st_mode:o}")
    if has_attribute:
        try:
            kept = os.getxattr(table, "user.origin") == b"excel"
        except OSError:
            kept = False
        expect(problems, kept, "the attribute user.origin was lost")
    return problems


def rewrite_in_place(table, content):
    with open(table, "r+b") as f:
        f.write(content)
        f.flush()
        os.fsync(f.fileno())


# Another program's content, as long as the table's.
OTHER = CONTENT.replace(b"yamada@example.com", b"yamada@example.net")


def check_other_change(fs, folder, tabrin, put_back):
    """Another program rewrites the table after the load, in place and with
    the same size: putting the modification time back, or within the
    second. tabrin must warn at the save and write nothing."""
    # An old time, so that only the change itself can show the change.
    old_ns = 1_600_000_000_000_000_000 if put_back else None
    place, table = lay_out(folder, "put-back" if put_back else "same-second",
                           CONTENT, old_ns)
    stamp = os.stat(table)

    kept = []

    def change():
        rewrite_in_place(table, OTHER)
        if put_back:
            os.utime(table, ns=(stamp.st_atime_ns, stamp.st_mtime_ns))
        changed = os.stat(table)
        kept.append((changed.st_size, changed.st_mtime_ns) ==
                    (stamp.st_size, stamp.st_mtime_ns))

    out, status = tabrin.piped(place, [DELETE_YAMADA_PIPED + b"3\n", b"4\n"],
                               between=change)
    if put_back and kept != [True]:
        return ["the other program's change did not keep the size and the "
                "modification time, so the check shows nothing"]
    warned = (TABLE.encode() + CHANGED_BY_OTHER) in out
    if read(table) == WITHOUT_YAMADA:
        return ["saved over the other program's change" +
                ("" if warned else " without a warning")]
    problems = []
    expect(problems, read(table) == OTHER, f"the table holds {read(table)!r}")
    expect(problems, warned,
           f"no warning that another program changed it: {shown(out)}")
    expect(problems, status == 0 and out.endswith(ENDED_WITHOUT_SAVING),
           f"did not end without saving (exit status {status}): {shown(out)}")
    expect(problems, not entries(place), f"left {entries(place)} beside")
    return problems


def check_recovery(fs, folder, tabrin):
    place, table = lay_out(folder, "recovery", CONTENT)
    out, status = tabrin.in_pty(place, DELETE_YAMADA, signal.SIGHUP)
    problems = []
    # Ended by the signal itself, or by an exit status that says it.
    expect(problems, status in (-signal.SIGHUP, 128 + signal.SIGHUP),
           f"exit status {status}, not the end by SIGHUP")
    expect(problems, read(table) == CONTENT, "the table was changed")
    left = entries(place)
    recovery = [n for n in left if n.startswith(TABLE + ".tabrin-recovery-")]
    expect(problems, len(recovery) == 1 and len(left) == 1,
           f"left {left} beside the table, not one recovery file")
    if recovery:
        path = os.path.join(place, recovery[0])
        expect(problems, read(path) == WITHOUT_YAMADA,
               f"the recovery file holds {read(path)!r}")
        expect(problems, (recovery[0] + " に残しました。").encode() in out,
               f"does not name the recovery file: {shown(out)}")
        if fs.posix_modes:
            mode = os.stat(path).st_mode & 0o7777
            expect(problems, mode == 0o600, f"recovery file mode {mode:o}")
    return problems


def fill(point):
    """Leaves the file system with no room: a file as large as the free
    space allows, then small writes until none fits."""
    free = os.statvfs(point)
    size = free.f_bavail * free.f_frsize - (256 << 10)
    with open(os.path.join(point, "filler"), "wb") as f:
        if size > 0:
            try:
                os.posix_fallocate(f.fileno(), 0, size)
            except OSError:
                pass
    with open(os.path.join(point, "filler-rest"), "wb", buffering=0) as f:
        chunk = b"f" * 4096
        try:
            while True:
                f.write(chunk)
        except OSError as e:
            if e.errno != errno.ENOSPC:
                raise
        try:
            os.fsync(f.fileno())
        except OSError:
            pass


def empty(point):
    for name in ("filler", "filler-rest"):
        try:
            os.unlink(os.path.join(point, name))
        except FileNotFoundError:
            pass


def nobody_may(path, flags):
    """Whether the ordinary user may open the path so."""
    pid = os.fork()
    if pid == 0:
        try:
            os.setgroups([])
            os.setresgid(NOBODY[1], NOBODY[1], NOBODY[1])
            os.setresuid(NOBODY[0], NOBODY[0], NOBODY[0])
            os.close(os.open(path, flags, 0o644))
            os._exit(0)
        except BaseException:
            os._exit(1)
    return os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]) == 0


# The calls that change a file's bytes.
WRITES = ("write", "writev", "pwrite64", "pwritev", "pwritev2", "ftruncate")


def writes_to(trace, place):
    """The calls in the strace log that changed the table's bytes, such as
    "pwrite64 (ENOSPC)"."""
    table = os.fsencode(os.path.join(os.path.realpath(place), TABLE))
    found = []
    with open(trace, "rb") as f:
        for line in f:
            call = re.match(rb"\d+ +(\w+)\(\d+<(.*?)>, .* = (-1 (\w+))?", line)
            # strace writes a name's bytes beyond ASCII as octal escapes.
            if call and codecs.escape_decode(call[2])[0] == table:
                found.append(call[1].decode() +
                             (f" ({call[4].decode()})" if call[4] else ""))
    return found


def check_full_disk(fs, folder, tabrin, overwrite):
    """A save on a full disk fails, says so, and leaves the table as it
    was. Run by root it replaces the table; by an ordinary user who may
    write the table but not add files to its folder, it overwrites it."""
    place, table = lay_out(folder, "full-overwrite" if overwrite
                           else "full-replace", BIG_SHIFT_JIS)
    if overwrite:
        if fs.posix_modes:
            os.chmod(table, 0o666)
        # Else the save would not take the overwrite path at all.
        refused = not nobody_may(os.path.join(place, "new"),
                                 os.O_WRONLY | os.O_CREAT | os.O_EXCL)
        may_write = nobody_may(table, os.O_RDWR)
        if not refused or not may_write:
            return ["an ordinary user must be refused new files in the "
                    "folder and may write the table, or the overwrite path "
                    f"is not what is tried: refused {refused}, may write "
                    f"{may_write}"]
    fill(folder)
    try:
        trace = os.path.join(os.path.dirname(folder), "trace")
        # strace runs tabrin, as the ordinary user where asked, and lists
        # what it writes.
        prefix = ["strace", "-f", "-y", "-qq", "-o", trace, "-e",
                  "trace=" + ",".join(WRITES)]
        if overwrite:
            prefix += ["-u", pwd.getpwuid(NOBODY[0]).pw_name]
        out, status = tabrin.piped(place, b"3\n4\n", prefix=prefix)
        problems = []
        expect(problems, read(table) == BIG_SHIFT_JIS,
               "the table was changed" if os.path.getsize(table)
               else "the table was emptied")
        # Bytes written and then put back leave the same content, but a
        # file damaged should the machine stop in between.
        written = writes_to(trace, place)
        expect(problems, not written,
               f"wrote to the table ({', '.join(written)}), though the disk "
               "had no room for the new content")
        expect(problems, (TABLE.encode() + SAVE_FAILED) in out and
               FILE_AS_BEFORE in out and DISK_FULL in out,
               f"does not say that the disk is full and the file as it was: "
               f"{shown(out)}")
        expect(problems, status == 0 and out.endswith(ENDED_WITHOUT_SAVING),
               f"did not end without saving (exit status {status}): "
               f"{shown(out)}")
        expect(problems, not entries(place), f"left {entries(place)} beside")
        expect(problems, not tabrin.cache_entries(),
               f"left {tabrin.cache_entries()} in the cache folder")
    finally:
        empty(folder)
    return problems


def check_read_only(fs, folder, writable, tabrin):
    place, table = lay_out(writable, "read-only", CONTENT)
    place = os.path.join(folder, "read-only")
    out, status = tabrin.piped(place, DELETE_YAMADA_PIPED + b"3\n4\n")
    problems = []
    expect(problems, read(table) == CONTENT, "the table was changed")
    expect(problems, (TABLE.encode() + SAVE_FAILED) in out and
           READ_ONLY_FILE_SYSTEM in out and FILE_AS_BEFORE in out,
           f"does not say the file system is read-only and the file as it "
           f"was: {shown(out)}")
    expect(problems, status == 0 and out.endswith(ENDED_WITHOUT_SAVING),
           f"did not end without saving (exit status {status}): {shown(out)}")
    expect(problems, not entries(place), f"left {entries(place)} beside")
    return problems


CHECKS = [
    ("save", check_save),
    ("put-back", lambda fs, f, t: check_other_change(fs, f, t, True)),
    ("same-second", lambda fs, f, t: check_other_change(fs, f, t, False)),
    ("recovery", check_recovery),
    ("full-replace", lambda fs, f, t: check_full_disk(fs, f, t, False)),
    ("full-overwrite", lambda fs, f, t: check_full_disk(fs, f, t, True)),
]


def check_one(fs, root, tabrin, report, kernel):
    names = ["read-only save"] if fs.read_only else [n for n, _ in CHECKS]
    why_not = available(fs, kernel)
    if why_not is not None:
        reason, is_failure = why_not
        if is_failure:
            report.check(fs.name, [f"cannot be made here: {reason}"])
        else:
            for name in names:
                report.skip(f"{fs.name} {name}", reason)
        return
    mounts = Mounts()
    watchdog = Watchdog(mounts, tabrin, fs.kernel_name == "fuse")
    try:
        try:
            point, writable = make(fs, root, mounts)
        except (RuntimeError, OSError) as e:
            report.check(fs.name, [f"cannot be mounted: {e}"])
            return
        if fs.read_only:
            report.check(f"{fs.name} read-only save",
                         check_read_only(fs, point, writable, tabrin))
            return
        for name, check in CHECKS:
            try:
                problems = check(fs, point, tabrin)
            except (OSError, subprocess.SubprocessError) as e:
                problems = [f"the check itself failed: {e}"]
            if watchdog.expired:
                report.check(f"{fs.name} {name}", [
                    f"the checks did not end within {FILE_SYSTEM_SECONDS} "
                    "s: the mount was aborted and the rest left out"])
                break
            report.check(f"{fs.name} {name}", problems)
    finally:
        watchdog.cancel()
        for process in list(tabrin.running):
            tabrin.stop(process)
        mounts.release()


class Watchdog:
    """Ends a file system's checks after FILE_SYSTEM_SECONDS. A call that
    waits on a hung FUSE mount heeds no signal, so the watchdog, from a
    thread of its own, aborts the mount's connection (the call then fails)
    and ends the tabrin runs; the checks see `expired` and stop."""

    def __init__(self, mounts, tabrin, is_fuse):
        self.mounts = mounts
        self.tabrin = tabrin
        self.is_fuse = is_fuse
        self.expired = False
        self.timer = threading.Timer(FILE_SYSTEM_SECONDS, self.expire)
        self.timer.daemon = True
        self.timer.start()

    def expire(self):
        self.expired = True
        if self.is_fuse:
            for point, _ in self.mounts.undo:
                if point is not None:
                    self.mounts.fuse_abort(point)
        groups = [p.pid for p in self.tabrin.running] + [self.tabrin.pty_pid]
        for group in groups:
            try:
                if group:
                    os.killpg(group, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def cancel(self):
        self.timer.cancel()


def on_signal(number, _frame):
    raise Stopped(signal.Signals(number).name)


def enter_own_mount_namespace():
    """Starts the script again in a mount namespace of its own, so that its
    mounts are seen by no one else and go with it whatever happens."""
    if os.environ.get("TABRIN_FILESYSTEMS_NAMESPACE") == "1" or \
            shutil.which("unshare") is None:
        return
    os.environ["TABRIN_FILESYSTEMS_NAMESPACE"] = "1"
    os.execvp("unshare", ["unshare", "--mount", "--propagation", "private",
                          sys.executable] + sys.argv)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tabrin", required=True, help="the built tabrin")
    parser.add_argument("--only", action="append", default=[],
                        choices=[fs.name for fs in FILE_SYSTEMS],
                        help="run only this file system (may be repeated)")
    args = parser.parse_args()
    report = Report()
    chosen = [fs for fs in FILE_SYSTEMS
              if not args.only or fs.name in args.only]
    if os.geteuid() != 0:
        report.skip("filesystems",
                    "needs root, to make and mount file systems")
        return report.close()
    enter_own_mount_namespace()
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, on_signal)
    # Where a hung FUSE mount is aborted, if the system has not mounted it.
    connections = "/sys/fs/fuse/connections"
    if os.path.isdir(connections) and not os.listdir(connections):
        run(["mount", "-t", "fusectl", "fusectl", connections])
    with open("/proc/filesystems") as f:
        kernel = {line.split()[-1] for line in f if line.strip()}
    root = tempfile.mkdtemp(prefix="tabrin-filesystems-")
    os.chmod(root, 0o755)
    try:
        tabrin = Tabrin(os.path.abspath(args.tabrin), root)
        for fs in chosen:
            check_one(fs, root, tabrin, report, kernel)
    except Stopped as e:
        report.check("filesystems", [f"stopped by {e}"])
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return report.close()


if __name__ == "__main__":
    sys.exit(main())

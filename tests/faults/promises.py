"""What a save promises, checked on the folder and output a run left.

The file holds its old content or the whole new one; on the overwrite way
it may hold a mix, and then a backup holds the old content whole. It keeps
its owner, group, mode, ACL and extended attributes. tabrin says it saved
only when it did, says the file is as it was only when it is, and names
every file it leaves behind: in its message, or, after a kill, at the next
start. Names of what it leaves tie it to its table (files/side_files.h),
and a file named as a backup, or called the content before the save, holds
the old content whole.
"""

import dataclasses
import os
import re

from xxh3 import xxh3_64

FAILED = " に保存できませんでした: ".encode()
UNCHANGED = "ファイルは保存前の内容のままです".encode()
_KEPT_AT = re.compile("保存前の内容は (.+?) に残してあります".encode())
_BACKUP_LEFT = re.compile(
    "保存前の内容のバックアップ (.+?) を削除できませんでした".encode())
_RANDOM = "[A-Za-z0-9]{6}"
_TIME = r"[0-9]{8}-[0-9]{6}(-[0-9]+)?"
# The longest table name side files carry whole; a longer one is cut and
# given "~" and eight hex digits of its hash (files/side_files.cpp).
_STEM_BYTES = 200
_HASH_DIGITS = 8


@dataclasses.dataclass
class FileState:
    content: object  # bytes, or None when there is no file
    meta: dict


@dataclasses.dataclass
class Snapshot:
    files: set  # every file and link under the run's folder, as paths
    table: FileState
    link: str  # where the symbolic link on the way points, if any


def _meta(path):
    status = os.lstat(path)
    meta = {"owner": f"{status.st_uid}:{status.st_gid}",
            "mode": oct(status.st_mode & 0o7777)}
    for name in sorted(os.listxattr(path, follow_symlinks=False)):
        meta[name] = os.getxattr(path, name, follow_symlinks=False)
    return meta


def _read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def snapshot(run_dir, layout):
    files = set()
    for folder, _, names in os.walk(run_dir):
        files.update(os.path.join(folder, name) for name in names)
    content = _read(layout.table)
    meta = _meta(layout.table) if content is not None else {}
    link = ""
    if layout.link:
        link = os.readlink(layout.link) if os.path.islink(layout.link) else "-"
    return Snapshot(files, FileState(content, meta), link)


def _stem(name):
    raw = name.encode("utf-8", "surrogateescape")
    if len(raw) <= _STEM_BYTES:
        return name
    keep = _STEM_BYTES - 1 - _HASH_DIGITS
    while keep > 0 and raw[keep] & 0xC0 == 0x80:
        keep -= 1
    return (raw[:keep].decode("utf-8", "surrogateescape") + "~" +
            format(xxh3_64(raw) >> (64 - 4 * _HASH_DIGITS), "08x"))


def side_file_patterns(table, cache_folder):
    """Where each kind of side file of `table` may lie, and the pattern of
    its name there."""
    folder, name = os.path.split(table)
    stem = re.escape(_stem(name))
    in_cache = _stem(name) + "." + format(
        xxh3_64((os.path.realpath(folder) + "/" + name).encode()) >> 32, "08x")
    cache_stem = re.escape(in_cache)
    patterns = []
    for place, s in ((folder, stem), (cache_folder, cache_stem)):
        patterns += [
            (place, rf"\.{s}\.tabrin-new-{_RANDOM}", "a complete new version"),
            (place, rf"\.{s}\.tabrin-partial-{_RANDOM}", "an unfinished save"),
            (place, rf"{s}\.tabrin-backup-{_RANDOM}", "a backup"),
            (place, rf"{s}\.tabrin-recovery-{_TIME}", "a recovery file"),
        ]
    return patterns


def side_file_kind(path, patterns):
    folder, name = os.path.split(path)
    for place, pattern, kind in patterns:
        if folder == place and re.fullmatch(pattern, name):
            return kind
    return None


def _state_word(content, old, new):
    if content is None:
        return "gone"
    return "old" if content == old else "new" if content == new else "mixed"


def _meta_changes(before, after):
    changed = []
    for key in sorted(set(before) | set(after)):
        if before.get(key) != after.get(key):
            changed.append(f"{key} {_short(before.get(key))} -> "
                           f"{_short(after.get(key))}")
    return changed


def _short(value):
    if value is None:
        return "(none)"
    if isinstance(value, bytes):
        return _acl_text(value) or repr(value.decode("utf-8", "replace"))
    return value


def _acl_text(value):
    """A POSIX ACL as getfacl writes it (with numeric ids), or "" when the
    value is no ACL."""
    tags = {1: "u:", 2: "u:", 4: "g:", 8: "g:", 16: "m:", 32: "o:"}
    if len(value) < 4 or (len(value) - 4) % 8 or \
            int.from_bytes(value[:4], "little") != 2:
        return ""
    entries = []
    for at in range(4, len(value), 8):
        tag = int.from_bytes(value[at:at + 2], "little")
        perm = int.from_bytes(value[at + 2:at + 4], "little")
        who = int.from_bytes(value[at + 4:at + 8], "little")
        if tag not in tags:
            return ""
        rights = "".join(c if perm & bit else "-"
                         for c, bit in (("r", 4), ("w", 2), ("x", 1)))
        entries.append(tags[tag] + (str(who) if tag in (2, 8) else "") +
                       ":" + rights)
    return ",".join(entries)


@dataclasses.dataclass
class Outcome:
    """How a run ended and what it printed."""
    out: bytes
    status: int  # the exit status, or minus the signal that ended it
    killed: bool  # the run's own injected kill ended it
    saved_text: bytes
    next_start_out: object = None  # bytes printed by the next start, if run


def check(outcome, before, after, layout, new_bytes, patterns):
    """The broken promises, as short sentences; none when all are kept.
    Also returns the leftovers, for the next start to name."""
    problems = []
    old = before.table.content
    state = _state_word(after.table.content, old, new_bytes)
    leftovers = sorted(after.files - before.files)
    backups = [p for p in leftovers if _read(p) == old]
    if not outcome.killed:
        problems += _check_messages(outcome, state, old)
    if state == "gone":
        problems.append("the file is gone")
    elif state == "mixed" and not backups:
        problems.append("the file holds neither its old nor its new content, "
                        "and no file left beside it holds the old content")
    if state != "gone":
        changes = _meta_changes(before.table.meta, after.table.meta)
        if changes:
            problems.append("the file's " + ", ".join(changes))
    if layout.link and after.link != before.link:
        problems.append(f"the link now leads to {after.link}")
    for path in leftovers:
        problems += _check_leftover(path, outcome, patterns, old)
    return problems, leftovers


def _check_messages(outcome, state, old):
    problems = []
    out = outcome.out
    saved = outcome.saved_text in out
    failed = FAILED in out
    if outcome.status not in (0, 1):
        problems.append(f"tabrin ended with status {outcome.status}")
    if saved and state != "new":
        problems.append(f"says saved, but the file is {state}")
    if saved and failed:
        problems.append("says both saved and not saved")
    if UNCHANGED in out and state != "old":
        problems.append(f"says the file is unchanged, but it is {state}")
    if not saved and not failed and state != "old":
        problems.append(f"the file is {state}, and no message says so")
    for pattern in (_KEPT_AT, _BACKUP_LEFT):
        for match in pattern.finditer(out):
            kept = match.group(1).decode("utf-8", "surrogateescape")
            if _read(kept) != old:
                problems.append(f"names {kept} as holding the old content, "
                                "but it does not")
    return problems


def _check_leftover(path, outcome, patterns, old):
    problems = []
    name = os.path.basename(path)
    kind = side_file_kind(path, patterns)
    if kind is None:
        problems.append(f"left {path} behind, a name that does not tie it "
                        "to the table")
    elif kind == "a backup" and _read(path) != old:
        problems.append(f"left {path} named as a backup, but it does not "
                        "hold the old content whole")
    said = outcome.out if not outcome.killed else outcome.next_start_out
    if said is not None and name.encode() not in said:
        when = "the message" if not outcome.killed else "the next start"
        problems.append(f"left {path} behind, and {when} does not name it")
    return problems

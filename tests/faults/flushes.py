"""Whether a save that says it saved would survive a power failure.

Read from the trace of the run: before the step that commits the save (the
rename or link that puts the new file at the table's name, or the first
write over the table itself), every file written must have been flushed
after its last write; on the overwrite way every name made on the way (the
backup, the folders made for it) must be flushed in its folder. After a
rename, the table's folder is flushed; after an overwrite, the table. A
flush that failed is never taken for one that worked, unless what it was
to flush was then given up (removed, or a nameless file never named).
"""

import os

WRITES = {"write", "pwrite64", "writev", "pwritev", "pwritev2", "ftruncate"}
FLUSHES = {"fsync", "fdatasync"}
NAMING = {"rename", "renameat", "renameat2", "link", "linkat"}


def _ok(call):
    return not call.failed and not call.killed and \
        not call.result.endswith("(INJECTED)")


def _flushed(calls, path, after, before):
    """Whether a flush of `path` was asked for between the two places (one
    that failed is ignored_flush_failures' matter)."""
    return any(c.name in FLUSHES and c.fd_path == path and not c.killed
               for c in calls[after + 1:before])


def _commit(calls, table):
    for i, call in enumerate(calls):
        if not _ok(call):
            continue
        if call.name in NAMING and call.target == table:
            return i, "replace"
        if call.name in WRITES and call.fd_path == table:
            return i, "overwrite"
    return None, None


def _nameless(path):
    """Whether `path` is how strace shows a file made without a name."""
    return os.path.basename(path).startswith("#")


def _unflushed_writes(calls, commit):
    """Files written before the commit, not flushed, and not given up: a
    nameless file that was never named is gone with its descriptor."""
    last_write = {}
    named = set()
    for i, call in enumerate(calls[:commit]):
        if call.name in WRITES and _ok(call) and call.fd_path:
            last_write[call.fd_path] = i
        elif call.name in ("unlink", "unlinkat"):
            last_write.pop(call.target, None)  # given up, even if still there
        elif call.name in NAMING and _ok(call):
            named.add(call.fd_path)
    return [f"{path} was not flushed after it was written"
            for path, i in sorted(last_write.items())
            if not _flushed(calls, path, i, commit) and
            (not _nameless(path) or path in named)]


def _made_names(calls, commit):
    """Files and folders made before the commit and not given up."""
    made = {}
    for i, call in enumerate(calls[:commit]):
        if call.name in ("unlink", "unlinkat", "rmdir"):
            made.pop(call.target, None)  # given up, even if still there
        elif not _ok(call):
            continue
        elif call.name in ("mkdir", "mkdirat"):
            made[call.target] = i
        elif call.name in ("open", "openat") and "O_CREAT" in call.args:
            made[call.returned_path() or call.target] = i
    return made


def power_loss_problems(calls, table):
    """What a power failure right after the save could lose."""
    commit, way = _commit(calls, table)
    if commit is None:
        return []
    problems = _unflushed_writes(calls, commit)
    if way == "overwrite":
        for path, i in sorted(_made_names(calls, commit).items()):
            folder = os.path.dirname(path)
            if not _flushed(calls, folder, i, commit):
                problems.append(f"{folder} was not flushed after {path} was "
                                "made in it")
        last = max(i for i, c in enumerate(calls)
                   if c.name in WRITES and c.fd_path == table)
        if not _flushed(calls, table, last, len(calls)):
            problems.append(f"{table} was not flushed after it was overwritten")
    elif not _flushed(calls, os.path.dirname(table), commit, len(calls)):
        problems.append(f"{os.path.dirname(table)} was not flushed after the "
                        "new file was put in place")
    return ["a power failure could lose the save: " + p for p in problems]


def _last_made_in(calls, folder, before):
    """The name last made in `folder` before the call at `before`: by a
    file made under it, or by a link or rename to it."""
    for call in reversed(calls[:before]):
        if not _ok(call):
            continue
        if call.name in ("open", "openat") and "O_CREAT" in call.args:
            path = call.returned_path() or call.target
        elif call.name in NAMING:
            path = call.target
        else:
            continue
        if os.path.dirname(path) == folder:
            return path
    return None


def _given_up(calls, failed_at):
    call = calls[failed_at]
    # A folder is flushed to keep the name just made in it: removing that
    # file gives the flush up too.
    made = _last_made_in(calls, call.fd_path, failed_at)
    for later in calls[failed_at + 1:]:
        if later.name in ("unlink", "unlinkat") and \
                later.target in (call.fd_path, made):
            return True
        if later.name in NAMING and later.fd_path == call.fd_path:
            return False  # a nameless file named after all
    return _nameless(call.fd_path)


def ignored_flush_failures(calls):
    """Failed flushes of what the save then relied on."""
    return [f"the failed {c.name} of {c.fd_path} was ignored"
            for i, c in enumerate(calls)
            if c.name in FLUSHES and c.injected and c.failed and
            not _given_up(calls, i)]

"""Reads what `strace -f -y -o FILE` wrote about a run of tabrin.

Each system call becomes a Call: which process made it, its name, its
arguments and result as strace printed them, the file or folder it works
on (from the paths that -y prints beside descriptors), and its invocation
number among the calls of that name by that process, which is the number
strace's `-e inject=NAME:...:when=N` counts.
"""

import dataclasses
import os
import re

# Calls that read or change files and folders, and so can fail because of
# the file system. fcntl, flock and lseek are left out: their failures say
# nothing about the disk.
PATH_CALLS = {
    "open", "openat", "openat2", "creat", "stat", "lstat", "newfstatat",
    "statx", "access", "faccessat", "faccessat2", "readlink", "readlinkat",
    "mkdir", "mkdirat", "unlink", "unlinkat", "rmdir", "rename", "renameat",
    "renameat2", "link", "linkat", "symlink", "symlinkat", "chmod",
    "fchmodat", "chown", "lchown", "fchownat", "truncate", "utimensat",
    "getxattr", "lgetxattr", "setxattr", "lsetxattr", "listxattr",
    "llistxattr", "removexattr", "lremovexattr",
}
FD_CALLS = {
    "fstat", "read", "pread64", "readv", "preadv", "preadv2", "write",
    "pwrite64", "writev", "pwritev", "pwritev2", "fsync", "fdatasync",
    "sync_file_range", "fallocate", "ftruncate", "fchown", "fchmod",
    "fgetxattr", "fsetxattr", "flistxattr", "fremovexattr", "getdents64",
    "close", "copy_file_range", "ioctl",
}
# Calls that leave the disk as it was: a kill just before any of them is
# a kill just after the call that came before.
READ_ONLY_CALLS = {
    "newfstatat", "fstat", "statx", "stat", "lstat", "access", "faccessat",
    "faccessat2", "readlink", "readlinkat", "read", "pread64", "readv",
    "getdents64", "flistxattr", "fgetxattr", "listxattr", "getxattr",
    "getpid", "getuid", "geteuid", "getgid", "getegid", "getrandom", "brk",
    "mmap", "munmap", "mremap", "madvise", "lseek", "rt_sigprocmask",
    "rt_sigaction", "clock_gettime", "gettimeofday", "getcwd",
}

_LINE = re.compile(r"^(\d+) +([a-z0-9_]+)\((.*)\) += (.*)$")
_UNFINISHED = re.compile(r"^(\d+) +([a-z0-9_]+)\((.*) <unfinished \.\.\.>$")
_RESUMED = re.compile(r"^(\d+) +<\.\.\. ([a-z0-9_]+) resumed>(.*)\) += (.*)$")
_FD = re.compile(r"^(-?\d+|AT_FDCWD)<((?:[^>\\]|\\.)*)>")
_ESCAPE = re.compile(rb"\\(x[0-9a-fA-F]{2}|[0-7]{1,3}|.)")
_SIMPLE_ESCAPES = {b"n": b"\n", b"t": b"\t", b"r": b"\r", b"v": b"\v",
                   b"f": b"\f", b"\\": b"\\", b'"': b'"'}


def unescape(text):
    """The bytes that strace printed with C escapes, as a str (UTF-8, with
    undecodable bytes kept as surrogates)."""

    def one(match):
        code = match.group(1)
        if code[:1] == b"x":
            return bytes([int(code[1:], 16)])
        if code[:1].isdigit():
            return bytes([int(code, 8)])
        return _SIMPLE_ESCAPES.get(code, code)

    raw = _ESCAPE.sub(one, text.encode("utf-8", "surrogateescape"))
    return raw.decode("utf-8", "surrogateescape")


@dataclasses.dataclass
class Call:
    index: int  # its place among the calls of the trace
    pid: int
    name: str
    args: str
    result: str
    nth: int = 0  # invocation number among this process's calls of `name`
    target: str = ""  # the file or folder it works on, or ""
    fd_path: str = ""  # the path of its descriptor argument, or ""

    @property
    def injected(self):
        return self.result.endswith("(INJECTED)")

    @property
    def killed(self):
        return self.result == "?"

    @property
    def failed(self):
        return self.result.startswith("-1 ")

    def returned_path(self):
        """The path of the descriptor the call returned, or ""."""
        match = re.match(r"^\d+<((?:[^>\\]|\\.)*)>", self.result)
        return unescape(match.group(1)) if match else ""


_TOKEN = re.compile(r'(-?\d+|AT_FDCWD)<((?:[^>\\]|\\.)*)>|"((?:[^"\\]|\\.)*)"')
_NAMING = {"rename", "renameat", "renameat2", "link", "linkat", "symlink",
           "symlinkat"}


def _paths(args):
    """The paths a call names, each joined to the folder descriptor before
    it: a path "" stands for the descriptor itself."""
    paths = []
    folder = None
    for match in _TOKEN.finditer(args):
        if match.group(1) is not None:
            if folder is not None:
                paths.append(folder)
            folder = unescape(match.group(2))
            continue
        path = unescape(match.group(3))
        if folder is not None and not path.startswith("/"):
            path = os.path.normpath(os.path.join(folder, path)) if path \
                else folder
        paths.append(path)
        folder = None
    if folder is not None:
        paths.append(folder)
    return paths


def _target(name, args):
    """The path the call works on (for a rename or a link, the name it
    makes), and the path of its first descriptor."""
    fd_match = _FD.match(args)
    fd_path = unescape(fd_match.group(2)) if fd_match else ""
    if name not in PATH_CALLS:
        return fd_path, fd_path
    paths = _paths(args)
    if not paths:
        return fd_path, fd_path
    return (paths[1] if name in _NAMING and len(paths) > 1 else paths[0],
            fd_path)


def parse(text):
    """The calls of a trace, in order, each with its invocation number."""
    calls = []
    pending = {}
    counts = {}
    for line in text.splitlines():
        match = _LINE.match(line)
        if not match:
            unfinished = _UNFINISHED.match(line)
            if unfinished:
                pending[unfinished.group(1)] = unfinished.groups()
                continue
            resumed = _RESUMED.match(line)
            if not resumed or resumed.group(1) not in pending:
                continue
            pid, name, head = pending.pop(resumed.group(1))
            groups = (pid, name, head + resumed.group(3), resumed.group(4))
        else:
            groups = match.groups()
        pid, name, args, result = int(groups[0]), groups[1], groups[2], groups[3]
        key = (pid, name)
        counts[key] = counts.get(key, 0) + 1
        target, fd_path = _target(name, args)
        calls.append(Call(len(calls), pid, name, args, result.strip(),
                          counts[key], target, fd_path))
    return calls


def load(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        return parse(f.read())


def save_window(calls, table_path):
    """The calls after the load of the table: from the one after the close
    of the descriptor that the load opened the table with. None when the
    trace shows no such load."""
    load_fd = None
    for call in calls:
        if load_fd is None:
            if call.name in ("open", "openat") and \
                    call.returned_path() == table_path:
                load_fd = (call.pid, call.result.split("<", 1)[0])
            continue
        if call.name == "close" and call.pid == load_fd[0] and \
                call.args.split("<", 1)[0] == load_fd[1]:
            return calls[call.index + 1:]
    return None


def is_file_system_call(call, root):
    """Whether the call works on a file or folder under `root`."""
    if call.name not in PATH_CALLS and call.name not in FD_CALLS:
        return False
    if call.name == "ioctl" and "FICLONE" not in call.args:
        return False
    return call.target == root or call.target.startswith(root + "/")


def _open_flags(call):
    return set(re.findall(r"O_[A-Z_]+", call.args))


def _errnos_of_open(call):
    flags = _open_flags(call)
    if "O_DIRECTORY" in flags and "O_TMPFILE" not in flags:
        return ["EACCES", "EIO", "ENOMEM"]
    chosen = ["EACCES", "EIO", "EINTR", "ENOMEM"]
    if flags & {"O_CREAT", "O_TMPFILE"}:
        chosen += ["ENOSPC", "EDQUOT"]
    if "O_TMPFILE" in flags:
        chosen.append("EOPNOTSUPP")
    if flags & {"O_WRONLY", "O_RDWR", "O_TMPFILE"}:
        chosen.append("EPERM")  # an immutable or sealed file
    return chosen


_ERRNOS = {
    "stat": ["EIO", "ENOMEM"],
    "access": ["EACCES", "EPERM", "EIO", "ENOMEM"],
    "readlink": ["EACCES", "EIO", "ENOMEM"],
    "mkdir": ["EACCES", "EPERM", "EIO", "ENOSPC", "EDQUOT", "ENOMEM"],
    "unlink": ["EACCES", "EPERM", "EIO", "ENOMEM"],
    "name": ["EACCES", "EPERM", "EIO", "ENOSPC", "EDQUOT", "ENOMEM"],
    "chown": ["EPERM", "EIO", "EDQUOT"],
    "chmod": ["EPERM", "EIO"],
    # Not EOPNOTSUPP: a file system without attributes has none to list,
    # nor to set or remove, and these files have some; tabrin takes that
    # answer for "not kept here", as cp -p does.
    "getxattr": ["EIO", "ENOMEM"],
    "setxattr": ["EPERM", "EIO", "ENOSPC", "EDQUOT", "ENOMEM"],
    "removexattr": ["EPERM", "EIO"],
    "write": ["EIO", "ENOSPC", "EDQUOT", "EINTR"],
    "read": ["EIO", "EINTR"],
    "fsync": ["EIO", "ENOSPC", "EDQUOT"],
    "sync_file_range": ["EIO", "ENOSPC", "ENOMEM"],
    "fallocate": ["ENOSPC", "EDQUOT", "EIO", "EOPNOTSUPP", "EINTR", "EPERM"],
    "truncate": ["EIO", "EPERM", "EINTR"],
    "close": ["EIO"],
    "getdents": ["EIO", "ENOMEM"],
    "clone": ["EOPNOTSUPP", "EIO", "ENOSPC", "EDQUOT"],
    "utimes": ["EPERM", "EIO"],
}
_KIND = {
    "stat": "stat", "lstat": "stat", "newfstatat": "stat", "statx": "stat",
    "fstat": "stat", "access": "access", "faccessat": "access",
    "faccessat2": "access", "readlink": "readlink", "readlinkat": "readlink",
    "mkdir": "mkdir", "mkdirat": "mkdir", "unlink": "unlink",
    "unlinkat": "unlink", "rmdir": "unlink", "rename": "name",
    "renameat": "name", "renameat2": "name", "link": "name", "linkat": "name",
    "symlink": "name", "symlinkat": "name", "chown": "chown",
    "lchown": "chown", "fchownat": "chown", "fchown": "chown",
    "chmod": "chmod", "fchmodat": "chmod", "fchmod": "chmod",
    "getxattr": "getxattr", "lgetxattr": "getxattr", "fgetxattr": "getxattr",
    "listxattr": "getxattr", "llistxattr": "getxattr",
    "flistxattr": "getxattr", "setxattr": "setxattr",
    "lsetxattr": "setxattr", "fsetxattr": "setxattr",
    "removexattr": "removexattr", "lremovexattr": "removexattr",
    "fremovexattr": "removexattr", "write": "write", "pwrite64": "write",
    "writev": "write", "pwritev": "write", "pwritev2": "write",
    "read": "read", "pread64": "read", "readv": "read", "preadv": "read",
    "preadv2": "read", "fsync": "fsync", "fdatasync": "fsync",
    "sync_file_range": "sync_file_range", "fallocate": "fallocate",
    "truncate": "truncate", "ftruncate": "truncate", "close": "close",
    "getdents64": "getdents", "copy_file_range": "clone", "ioctl": "clone",
    "utimensat": "utimes",
}


def errnos_for(call):
    """The errors the file system may give this call, of those the fault
    run injects: EIO, ENOSPC, EDQUOT, EACCES, EPERM, EINTR, ENOMEM and
    EOPNOTSUPP."""
    if call.name in ("open", "openat", "openat2", "creat"):
        chosen = _errnos_of_open(call)
    else:
        chosen = list(_ERRNOS[_KIND[call.name]])
    # A call on a descriptor searches no folder.
    if call.name in ("newfstatat", "statx", "getxattr", "listxattr") and \
            "AT_EMPTY_PATH" not in call.args:
        chosen.append("EACCES")
    return chosen

"""The seven saves the fault run breaks, each laid out afresh for every run.

A scenario makes a folder with a table in it, says what tabrin is started
on and which answers it gets over its standard input, and what it prints
when the save succeeds. Runs as root save an ordinary user's file (so a
new file must be given that user as its owner); runs as the user save
their own, except where the scenario is about another owner's file.
"""

import dataclasses
import os

SAVED = "データを上書きして終了しました".encode()
TITLES = "会員番号,氏名,メール\n"
ROWS = "1001,山田太郎,yamada@example.com\n1002,佐藤花子,sato@example.com\n"
# Quotes that the save drops, so that the new content is shorter than the
# old and an overwrite cut short leaves the old content's tail behind.
QUOTED = ('"会員番号","氏名","メール"\n"1001","山田太郎","yamada@example.com"\n'
          '"1002","佐藤花子","sato@example.com"\n')
# 名前,備考 / 山田,メモ / 佐藤,ﾒﾓ in Shift_JIS.
SHIFT_JIS = (b"\x96\xBC\x91\x4F,\x94\xF5\x8D\x6C\r\n"
             b"\x8E\x52\x93\x63,\x83\x81\x83\x82\r\n"
             b"\x8D\xB2\x93\xA1,\xD2\xD3\r\n")


@dataclasses.dataclass
class Layout:
    cwd: str  # where tabrin starts
    arg: str  # the path it is given
    table: str  # the file that path leads to
    link: str = ""  # a symbolic link on the way, which must stay one


@dataclasses.dataclass
class Scenario:
    name: str
    runs_as: tuple  # "root", "user" or both
    answers: bytes
    lay_out: object  # (run_dir, accounts) -> Layout
    needs_acl: bool = False
    added: bool = False  # saved by the add screen

    def saved_text(self, layout):
        if self.added:
            return layout.arg.encode() + " にデータを追加しました。".encode()
        return SAVED


def _folder(path, owner, mode):
    os.mkdir(path)
    os.chown(path, owner[0], owner[1])
    os.chmod(path, mode)


def _file(path, content, owner, mode):
    with open(path, "wb") as f:
        f.write(content)
    os.chown(path, owner[0], owner[1])
    os.chmod(path, mode)


def _own_table(run_dir, accounts, name, content):
    folder = os.path.join(run_dir, "folder")
    _folder(folder, accounts.user_ids, 0o755)
    table = os.path.join(folder, name)
    _file(table, content, accounts.user_ids, 0o644)
    return Layout(folder, name, table)


def _search(run_dir, accounts):
    return _own_table(run_dir, accounts, "名簿.csv", (TITLES + ROWS).encode())


def _shift_jis(run_dir, accounts):
    return _own_table(run_dir, accounts, "sjis.csv", SHIFT_JIS)


def _add(run_dir, accounts):
    return _own_table(run_dir, accounts, "add.csv", (TITLES + ROWS).encode())


def _acl(run_dir, accounts):
    layout = _own_table(run_dir, accounts, "acl.csv", (TITLES + ROWS).encode())
    os.setxattr(layout.cwd, "system.posix_acl_default", accounts.default_acl)
    os.setxattr(layout.table, "system.posix_acl_access", accounts.access_acl)
    os.setxattr(layout.table, "user.origin", b"excel")
    os.setxattr(layout.table, "user.note", "会員名簿".encode())
    return layout


def _read_only_folder(run_dir, accounts):
    folder = os.path.join(run_dir, "folder")
    os.mkdir(folder)
    table = os.path.join(folder, "ro.csv")
    _file(table, QUOTED.encode(), accounts.user_ids, 0o640)
    os.chown(folder, *accounts.user_ids)
    os.chmod(folder, 0o555)
    return Layout(folder, "ro.csv", table)


def _group_shared(run_dir, accounts):
    root_and_group = (0, accounts.shared_gid)
    folder = os.path.join(run_dir, "folder")
    _folder(folder, root_and_group, 0o770)
    table = os.path.join(folder, "shared.csv")
    _file(table, QUOTED.encode(), root_and_group, 0o660)
    return Layout(folder, "shared.csv", table)


def _symlink(run_dir, accounts):
    folder = os.path.join(run_dir, "folder")
    _folder(folder, accounts.user_ids, 0o755)
    _folder(os.path.join(folder, "data"), accounts.user_ids, 0o755)
    table = os.path.join(folder, "data", "real.csv")
    _file(table, (TITLES + ROWS).encode(), accounts.user_ids, 0o644)
    link = os.path.join(folder, "link.csv")
    os.symlink("data/real.csv", link)
    os.lchown(link, *accounts.user_ids)
    return Layout(folder, "link.csv", table, link)


# Search for 山田, change item 3 of the one match, leave the search with two
# keywords and 3, then save with 3. Each scenario ends with 4, which ends
# the run after a failed save.
_SEARCH_AND_CHANGE = "1\n山田\n\n3\n3\ntaro@example.jp\n\x04\n\nx\ny\n3\n3\n4\n"
_ADD_A_ROW = "2\n1003\n\x04\n鈴木一郎\n\x04\nsuzuki@example.com\n\x04\n2\n4\n"

SCENARIOS = [
    Scenario("search", ("root", "user"), _SEARCH_AND_CHANGE.encode(), _search),
    Scenario("shift-jis", ("root", "user"), b"3\n4\n", _shift_jis),
    Scenario("add", ("root", "user"), _ADD_A_ROW.encode(), _add, added=True),
    Scenario("acl", ("root", "user"), b"3\n4\n", _acl, needs_acl=True),
    # Root may write any folder: only an ordinary user overwrites here.
    Scenario("read-only-folder", ("user",), b"3\n4\n", _read_only_folder),
    Scenario("group-shared", ("user",), b"3\n4\n", _group_shared),
    Scenario("symlink", ("root", "user"), b"3\n4\n", _symlink),
]

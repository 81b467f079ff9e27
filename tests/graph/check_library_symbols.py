#!/usr/bin/env python3
"""Checks the library graph by symbols: every symbol a static library of ours needs and does not
define itself must be defined in a library that the table (cmake/library_graph.txt) lets it use.

The link lines and includes can keep to the table while a library still calls a function that
only a forbidden library defines (a member of a class declared low and defined high); then only
the final link resolves it. This check reads the archives themselves with nm.

Rules:
  - a library's needs are its undefined symbols (nm type U) that none of its own members
    defines; weak undefined symbols (w, v) are optional and not needs;
  - a need that no library of ours defines comes from outside (C library, OpenSSL, Qt, the
    sanitizers ...) and is not an edge;
  - a need is met when at least one library the table allows defines it (weak definitions
    count: inline functions and templates are defined weak in every user);
  - libraries the table does not list are left to check_library_graph.py.

The known violations file lists edges "user -> definer" that are tolerated for now (one a line,
"#" comments); they are printed as known and do not fail the check. An entry that no longer
matches anything is printed, so it can be removed.

Usage: check_library_symbols.py <table> <archives file> [<known violations>] [--nm <nm>]
       The archives file has one static library a line: name <TAB> path (written by the build,
       cmake/NodrimLibraryGraph.cmake). Exit status 0 when nothing new is reported.
"""
import subprocess
import sys
from collections import defaultdict
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from check_library_graph import read_table  # noqa: E402  (the table's one reader)

UNDEFINED = {"U"}
WEAK_UNDEFINED = {"w", "v"}


def read_symbols(nm_output):
    """The global symbols of one archive, from `nm -P -g` output: (defined names, {undefined
    name: the first member that needs it})."""
    defined, undefined, member = set(), {}, ""
    for line in nm_output.splitlines():
        if line.endswith(":"):  # a member's heading "archive[member.o]:"
            member = line[:-1].rsplit("[", 1)[-1].rstrip("]")
            continue
        fields = line.split()
        if len(fields) < 2:
            continue
        name, kind = fields[0], fields[1]
        if kind in UNDEFINED:
            undefined.setdefault(name, member)
        elif kind not in WEAK_UNDEFINED:
            defined.add(name)
    return defined, {n: m for n, m in undefined.items() if n not in defined}


def read_archives(text):
    """{library name: archive path} from the archives file."""
    out = {}
    for line in text.splitlines():
        if line.strip():
            name, path = line.split("\t")
            out[name] = path
    return out


def read_known(text):
    """The tolerated edges as a set of (user, definer)."""
    known = set()
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        user, sep, definer = line.partition("->")
        if not sep or not user.strip() or not definer.strip():
            raise ValueError(f"known violations line {number}: expected 'user -> definer'")
        known.add((user.strip(), definer.strip()))
    return known


def check(rules, symbols, known=frozenset()):
    """Violations as {(user, (definers...)): sorted symbols}, split into (new, tolerated), and
    the known edges that matched nothing. `symbols` is {library: (defined, undefined)}."""
    definers = defaultdict(set)
    for library, (defined, _) in symbols.items():
        for name in defined:
            definers[name].add(library)
    new, tolerated, used_known = defaultdict(set), defaultdict(set), set()
    for user in sorted(symbols):
        if user not in rules:
            continue
        allowed = rules[user]
        for name in symbols[user][1]:
            found = definers.get(name)
            if not found or found & allowed:
                continue
            excused = {(user, d) for d in found} & known
            key = (user, tuple(sorted(found)))
            if excused:
                tolerated[key].add(name)
                used_known |= excused
            else:
                new[key].add(name)
    unused = sorted(known - used_known)
    return ({k: sorted(v) for k, v in new.items()},
            {k: sorted(v) for k, v in tolerated.items()}, unused)


def demangled(names):
    """The readable form of each name, in order (names stay as they are without c++filt)."""
    try:
        run = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True,
                             text=True, check=True)
        out = run.stdout.splitlines()
        return out if len(out) == len(names) else list(names)
    except (OSError, subprocess.CalledProcessError):
        return list(names)


def report(title, violations, archives, symbols):
    lines = []
    for (user, found), names in sorted(violations.items()):
        where = ", ".join(Path(archives.get(d, d)).name for d in found)
        lines.append(f"{title}: {user} -> {' / '.join(found)}: {len(names)} symbol(s) that "
                     f"{Path(archives.get(user, user)).name} needs are defined only in {where}")
        needed_by = symbols[user][1]
        lines += [f"    {needed_by[n]}: {readable}"
                  for n, readable in zip(names, demangled(names))]
    return lines


def main(argv):
    nm = "nm"
    if "--nm" in argv:
        i = argv.index("--nm")
        nm = argv[i + 1]
        del argv[i:i + 2]
    if len(argv) not in (3, 4):
        raise SystemExit(__doc__)
    rules = read_table(Path(argv[1]).read_text(encoding="utf-8"))
    archives = read_archives(Path(argv[2]).read_text(encoding="utf-8"))
    known = read_known(Path(argv[3]).read_text(encoding="utf-8")) if len(argv) == 4 else set()
    symbols, missing = {}, []
    for library, path in sorted(archives.items()):
        if not Path(path).is_file():
            missing.append(f"archive not built: {library} ({path})")
            continue
        run = subprocess.run([nm, "-P", "-g", path], capture_output=True, text=True)
        if run.returncode != 0:
            missing.append(f"{nm} failed on {path}: {run.stderr.strip()}")
            continue
        symbols[library] = read_symbols(run.stdout)
    new, tolerated, unused = check(rules, symbols, known)
    lines = missing + report("symbol not in the table", new, archives, symbols)
    lines += report("known violation (tolerated)", tolerated, archives, symbols)
    lines += [f"known violation that no longer occurs (remove it): {u} -> {d}"
              for u, d in unused]
    print("\n".join(lines) if lines else "library symbols: every need is met within the table")
    if not new and not missing:
        print(f"library symbols: {len(symbols)} archives, no symbol outside the table"
              + (f" but {len(tolerated)} known" if tolerated else ""))
    return 1 if new or missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

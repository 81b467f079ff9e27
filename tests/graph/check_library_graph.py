#!/usr/bin/env python3
"""Compares the build's library graph with the table of allowed edges.

The graph file (written by the build, cmake/NodrimLibraryGraph.cmake) has one target a line:
name <TAB> type <TAB> link libraries <TAB> header uses, lists separated by ";". The table
(cmake/library_graph.txt) lists, per target, what it may use. Reported, one line each:
  - an edge between two of our targets that the table does not allow,
  - a library that the table does not list,
  - every cycle of the graph.
Executables are checked only when the table lists them (tests and tools link what they need).
Items that are not targets of the build (outside libraries, flags, paths) are not edges.

Usage: check_library_graph.py <table> <graph file>; exit status 0 when nothing is reported.
"""
import re
import sys
from pathlib import Path

LIBRARY_TYPES = {"STATIC_LIBRARY", "SHARED_LIBRARY", "MODULE_LIBRARY", "INTERFACE_LIBRARY"}
# $<LINK_ONLY:x> and similar wrappers around a target name, as CMake keeps private links.
WRAPPER = re.compile(r"^\$<[A-Z_]+:(.*)>$")


def read_table(text):
    """The table as {target: set of allowed targets}; groups expanded."""
    groups, rules = {}, {}
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if line.startswith("@"):
            name, sep, members = line.partition("=")
            if not sep:
                raise ValueError(f"table line {number}: a group needs '='")
            groups[name.strip()] = members.split()
            continue
        target, sep, allowed = line.partition(":")
        if not sep:
            raise ValueError(f"table line {number}: a rule needs ':'")
        target = target.strip()
        if target in rules:
            raise ValueError(f"table line {number}: {target} listed twice")
        expanded = set()
        for item in allowed.split():
            if item.startswith("@"):
                if item not in groups:
                    raise ValueError(f"table line {number}: unknown group {item}")
                expanded.update(groups[item])
            else:
                expanded.add(item)
        expanded.discard(target)
        rules[target] = expanded
    return rules


def read_graph(text):
    """The build's targets as {name: (type, set of used items)}."""
    targets = {}
    for line in text.splitlines():
        if not line.strip():
            continue
        fields = line.split("\t")
        name, kind = fields[0], fields[1]
        used = set()
        for field in fields[2:]:
            for item in field.split(";"):
                item = item.strip()
                while (m := WRAPPER.match(item)):
                    item = m.group(1)
                if item:
                    used.add(item)
        targets[name] = (kind, used)
    return targets


def edges_of(targets):
    """Edges between targets of the build: {name: set of names}."""
    return {name: {u for u in used if u in targets and u != name}
            for name, (_, used) in targets.items()}


def find_cycles(edges):
    """Every strongly connected group of more than one target, each as a sorted list."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return groups


def check(table_text, graph_text):
    """The problems found, one text each; empty when the graph keeps to the table."""
    rules = read_table(table_text)
    targets = read_graph(graph_text)
    edges = edges_of(targets)
    problems = []
    for name in sorted(targets):
        kind = targets[name][0]
        if name not in rules:
            if kind in LIBRARY_TYPES:
                problems.append(f"library not in the table: {name}")
            continue
        for used in sorted(edges[name] - rules[name]):
            problems.append(f"edge not in the table: {name} -> {used}")
    for group in find_cycles(edges):
        problems.append("cycle: " + " <-> ".join(group))
    return problems


def main(argv):
    if len(argv) != 3:
        raise SystemExit(__doc__)
    problems = check(Path(argv[1]).read_text(encoding="utf-8"),
                     Path(argv[2]).read_text(encoding="utf-8"))
    for p in problems:
        print(p)
    if not problems:
        print("library graph: every edge is in the table, no cycles")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Fails on a message number written as a bare integer in the crypto module's code, where the
kMsg... names of crypto/engine/messages/message_numbers.h belong.

What counts as a bare message number (comments and string literals are ignored; 0 is success
and may stay 0; negative numbers are never message numbers):
  1. a returned literal in a function or lambda declared to return LONG, the type of the
     module's message numbers (`return 2;`, `return ok ? 0 : 23;`), or in a lambda without a
     declared result inside such a function (its result is the function's);
  2. a literal compared with a variable that holds a message number: one named number, result,
     rc, err, error, e, m, info or status, or a call of GetNumber() / GetInfo()
     (`number != 3011`, `1004 == rc`, `case 3027:` in `switch (number)`); a variable of such a
     name whose nearest declaration before the comparison gives it another type than LONG,
     DWORD or auto (`SHORT number`, an algorithm's number) holds no message number;
  3. a literal handed to the error record or the text of a message: the first argument of
     Record, SetFromLastError, RefineSignNumber and ErrorText, the argument of SetInfo and the
     first argument of Set on an error record (`lastError.Set(1033, 0)`,
     `slot.signatureError->Set(...)`).
Everything else (sizes, counts, indexes, flags, the results of functions of other types, the
numbers of dialog texts) is not looked at. Tests (*_test.cpp, testing/ folders) compare with
the numbers on purpose and are not scanned.

Usage: check_message_numbers.py <folder to scan> [<allowed folders file>]
       The allowed folders file lists folders (relative to the scanned one, one a line, "#"
       comments) whose bare numbers are tolerated for now. Exit status 0 when nothing is found.
"""
import re
import sys
from pathlib import Path

HOLDERS = r"(?:number|result|rc|err|error|e|m|info|status)"
HOLDER_TYPES = {"LONG", "DWORD", "auto"}
DECLARATION = r"\b([A-Za-z_]\w*)\s*[&*]?\s+[&*]?\s*{}\s*[,)=;{{]"
HOLDER_CALL = r"(?:\bGet(?:Number|Info)\(\))"
LITERAL = r"(?:0[xX][0-9A-Fa-f]+|[1-9][0-9]*)[uUlL]*"
COMPARED = re.compile(
    rf"(?:(?<![\w.>])(?<!->)({HOLDERS})\b|{HOLDER_CALL})\s*[!=]=\s*({LITERAL})\b"
    rf"|(?<![\w.])({LITERAL})\s*[!=]=\s*(?:({HOLDERS})\b(?!\s*[.(\[]|->)|{HOLDER_CALL})")
SWITCH = re.compile(rf"\bswitch\s*\(\s*(?:({HOLDERS})|\w+(?:\.|->)GetNumber\(\))\s*\)\s*\{{")
CASE = re.compile(rf"\bcase\s+({LITERAL})\s*:")
RECORDED = re.compile(
    rf"(?:\b(?:Record|SetFromLastError|RefineSignNumber|ErrorText|SetInfo)"
    rf"|\w*(?:Error|error)\w*\s*(?:\.|->)\s*Set)\(\s*({LITERAL})\s*[,)]")
# A function or lambda whose declared result is LONG, up to the brace of its body.
LONG_FUNCTION = re.compile(r"(?:\bLONG\s+(?:WINAPI\s+|STDMETHODCALLTYPE\s+)?~?[\w:]+\s*\("
                           r"|->\s*LONG\s*\{)")
RETURNED = re.compile(rf"(?:\breturn|[?:])\s*({LITERAL})\s*(?=[;:?)])")
OTHER_FUNCTION = re.compile(r"\]\s*(?:\([^()]*\)\s*)?(?:mutable\s*)?(?:->\s*([\w:<>]+)\s*)?\{")


def blank_comments_and_strings(text):
    """The text with comments, string and character literals blanked, lines kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not text[i - 1].isalnum()):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c in "\"'" and not (c == "'" and i > 0 and text[i - 1].isalnum()):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else " " * (j - i))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def matching_brace(text, open_at):
    depth = 0
    for i in range(open_at, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return i
    return len(text) - 1


def long_bodies(text):
    """(start, end) of the body of each function or lambda declared to return LONG."""
    bodies = []
    for m in LONG_FUNCTION.finditer(text):
        i = m.end() - 1
        if text[i] == "(":
            depth = 0
            while i < len(text):
                depth += {"(": 1, ")": -1}.get(text[i], 0)
                if depth == 0:
                    break
                i += 1
            rest = re.match(r"\)\s*(?:const\s*)?(?:noexcept\s*)?(?:override\s*)?(?:final\s*)?\{",
                            text[i:])
            if not rest:
                continue  # a declaration, or a variable initialised with parentheses
            i += rest.end() - 1
        bodies.append((i, matching_brace(text, i)))
    return bodies


def other_bodies(text):
    """(start, end, declared result) of each lambda body whose result is not declared LONG."""
    out = []
    for m in OTHER_FUNCTION.finditer(text):
        if m.group(1) != "LONG":
            out.append((m.end() - 1, matching_brace(text, m.end() - 1), m.group(1)))
    return out


def holds_message_number(text, position, name):
    """Whether the variable `name` used at `position` may hold a message number: its nearest
    declaration before, if any, gives it a message number's type."""
    if name is None:
        return True  # GetNumber() / GetInfo()
    declared = None
    for m in re.finditer(DECLARATION.format(re.escape(name)), text[:position]):
        if m.group(1) not in ("return", "case", "else", "const", "static", "constexpr"):
            declared = m.group(1)
    return declared is None or declared in HOLDER_TYPES


def findings(text):
    """(line, text of the finding) of every bare message number of one source text."""
    clean = blank_comments_and_strings(text)
    found = []

    def add(position, what):
        found.append((clean.count("\n", 0, position) + 1, what))

    longs = [(a, b, "LONG") for a, b in long_bodies(clean)]
    others = other_bodies(clean)
    for m in RETURNED.finditer(clean):
        spans = [s for s in longs + others if s[0] < m.start() < s[1]]
        # The innermost declared result decides; a lambda without one inside a LONG function
        # gives that function its result.
        declared = [s for s in spans if s[2] is not None]
        if declared and max(declared, key=lambda s: s[0])[2] == "LONG":
            # `?` and `:` count only inside a return statement.
            statement = clean.rfind(";", 0, m.start())
            statement = max(statement, clean.rfind("{", 0, m.start()),
                            clean.rfind("}", 0, m.start()))
            if m.group(0).startswith("return") or re.search(r"\breturn\b",
                                                            clean[statement + 1:m.start()]):
                add(m.start(1), f"returns {m.group(1)}")
    for m in COMPARED.finditer(clean):
        if holds_message_number(clean, m.start(), m.group(1) or m.group(4)):
            add(m.start(), f"compares with {m.group(2) or m.group(3)}")
    for m in SWITCH.finditer(clean):
        if not holds_message_number(clean, m.start(), m.group(1)):
            continue
        end = matching_brace(clean, m.end() - 1)
        for c in CASE.finditer(clean, m.end(), end):
            add(c.start(), f"compares with {c.group(1)} (case)")
    for m in RECORDED.finditer(clean):
        add(m.start(), f"records {m.group(1)}")
    return sorted(set(found))


def scanned_files(root, allowed):
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".cpp", ".h") or not path.is_file():
            continue
        relative = path.relative_to(root)
        if path.name.endswith("_test.cpp") or "testing" in relative.parts[:-1]:
            continue
        if path.name == "message_numbers.h":
            continue  # where the names are given their numbers
        if any(relative.parts[:len(a)] == a for a in allowed):
            continue
        yield path, relative


def read_allowed(text):
    return [Path(line.split("#", 1)[0].strip()).parts for line in text.splitlines()
            if line.split("#", 1)[0].strip()]


def main(argv):
    if len(argv) not in (2, 3):
        raise SystemExit(__doc__)
    root = Path(argv[1])
    allowed = read_allowed(Path(argv[2]).read_text(encoding="utf-8")) if len(argv) == 3 else []
    total = 0
    for path, relative in scanned_files(root, allowed):
        for line, what in findings(path.read_text(encoding="utf-8", errors="replace")):
            print(f"{relative}:{line}: bare message number: {what}")
            total += 1
    if total:
        print(f"{total} bare message number(s); use the kMsg... names of "
              "crypto/engine/messages/message_numbers.h")
    else:
        print("message numbers: none bare" + (f" (folders still allowed: "
              f"{', '.join('/'.join(a) for a in allowed)})" if allowed else ""))
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

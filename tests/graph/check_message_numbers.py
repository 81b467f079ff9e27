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
     `slot.signatureError->Set(...)`);
  4. a literal handed as the number of a text to a text lookup: the first argument of
     LoadLangString, and the text-number argument of every function or lambda of the scanned
     folder that hands one of its integer parameters on as the text number of a lookup (the
     Text, LangText, MessageText ... of the sides: `Text(language, 8022)`,
     `optional_line(8003)`). The literal counts where it is the argument's value or the base
     added to (`8017 + block`), and in each arm of a choice (`many ? 8015 : 8014`). A lookup is
     known by its name in every scanned file.
Everything else (sizes, counts, indexes, flags, the results of functions of other types, the
other arguments of a lookup) is not looked at. Tests (*_test.cpp, testing/ folders) compare
with the numbers on purpose and are not scanned.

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
# The lookup of the string table, and the argument that carries the text number.
TEXT_LOOKUPS = {"LoadLangString": {0}}
# The head of a function, or of a lambda given a name, up to the brace of its body.
FUNCTION_HEAD = re.compile(r"\b([A-Za-z_]\w*)\s*\(([^()]*)\)\s*(?:const\s*)?(?:noexcept\s*)?"
                           r"(?:override\s*)?(?:->\s*[\w:<>]+\s*)?\{")
LAMBDA_HEAD = re.compile(r"\b([A-Za-z_]\w*)\s*=\s*\[[^\]]*\]\s*\(([^()]*)\)\s*(?:mutable\s*)?"
                         r"(?:->\s*[\w:<>]+\s*)?\{")
NUMBER_TYPES = {"int", "unsigned", "long", "short", "UINT", "INT", "LONG", "ULONG", "DWORD",
                "WORD", "SHORT"}
NOT_FUNCTIONS = {"if", "for", "while", "switch", "catch", "return", "sizeof"}
CALL = re.compile(r"(?<![\w])([A-Za-z_]\w*)\s*\(")
# Where an argument's value (or the base added to it, or an arm of a choice) starts.
CAST = r"(?:static_cast<[^<>]*>\s*\(\s*)?"
VALUE_LITERAL = re.compile(rf"(?:^|\?|(?<!:):(?!:)|(?<![\w>])\()\s*{CAST}({LITERAL})(?![\w.\[])")
LEADING_NAME = re.compile(rf"\s*(?:\(\s*|{CAST})*([A-Za-z_]\w*)\b(?!\s*(?:[(.\[]|::|->))")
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


def call_arguments(text, open_at):
    """(start, end) of each argument of the call whose parenthesis opens at `open_at`."""
    arguments, depth, start = [], 0, open_at + 1
    for i in range(open_at, len(text)):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                arguments.append((start, i))
                return arguments
        elif c == "," and depth == 1:
            arguments.append((start, i))
            start = i + 1
    return arguments


def text_arguments(text, lookups):
    """(start, end) of the text-number argument of each call of a lookup in `text`."""
    for m in CALL.finditer(text):
        indexes = lookups.get(m.group(1))
        if not indexes:
            continue
        arguments = call_arguments(text, m.end() - 1)
        for index in sorted(indexes):
            if index < len(arguments):
                yield arguments[index]


def text_lookups(text, known):
    """`known` (name: indexes of the text-number argument) with every function or lambda of
    `text` that hands one of its parameters on as the text number of a known lookup."""
    lookups = {name: set(indexes) for name, indexes in known.items()}
    heads = [(m.group(1), m.group(2), m.end() - 1)
             for head in (FUNCTION_HEAD, LAMBDA_HEAD) for m in head.finditer(text)
             if m.group(1) not in NOT_FUNCTIONS]
    changed = True
    while changed:  # a lookup may be built on another one of the same text
        changed = False
        for name, parameters, brace in heads:
            # A text number is an integer: a parameter of another type hands none on.
            words = [re.findall(r"[A-Za-z_]\w*", p.split("=", 1)[0]) for p in
                     parameters.split(",")]
            names = [w[-1] if len(w) >= 2 and set(w[:-1]) & NUMBER_TYPES else None
                     for w in words]
            body = text[brace:matching_brace(text, brace) + 1]
            for start, end in text_arguments(body, lookups):
                m = LEADING_NAME.match(body, start, end)
                if m and m.group(1) in names and names.index(m.group(1)) not in \
                        lookups.get(name, set()):
                    lookups.setdefault(name, set()).add(names.index(m.group(1)))
                    changed = True
    return lookups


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
    """(line, text of the finding) of every bare message number of one source text, with the
    text lookups of the string table and of `text` itself."""
    clean = blank_comments_and_strings(text)
    return clean_findings(clean, text_lookups(clean, TEXT_LOOKUPS))


def clean_findings(clean, lookups):
    """findings() of a text already blanked of comments and strings, with every text lookup
    known (`lookups`, complete: no further ones are looked for in `clean`)."""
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
    recorded = set()
    for m in RECORDED.finditer(clean):
        add(m.start(), f"records {m.group(1)}")
        recorded.add(m.start(1))
    for start, end in text_arguments(clean, lookups):
        for m in VALUE_LITERAL.finditer(clean[start:end]):
            if start + m.start(1) not in recorded:  # ErrorText's number is reported once
                add(start + m.start(1), f"looks up text {m.group(1)}")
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
    # The lookups come from every file, those of allowed folders too.
    cleaned = {relative: blank_comments_and_strings(
                   path.read_text(encoding="utf-8", errors="replace"))
               for path, relative in scanned_files(root, [])}
    lookups = dict(TEXT_LOOKUPS)
    for _ in cleaned:  # until no file adds a lookup built on another file's
        before = {name: set(indexes) for name, indexes in lookups.items()}
        for clean in cleaned.values():
            lookups = text_lookups(clean, lookups)
        if lookups == before:
            break
    total = 0
    for _, relative in scanned_files(root, allowed):
        for line, what in clean_findings(cleaned[relative], lookups):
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

#!/usr/bin/env python3
"""Fails, naming the files, when a test file declares anything outside its own namespace.

The ci preset compiles the test programs in batches (CMake's unity build): several test files
are included one after another into a single translation unit. An anonymous namespace then no longer keeps a file's helpers to
itself, and a helper of one file can collide with, or silently become an overload of, a helper
of the next. So every test file `NAME_test.cpp` keeps all its declarations inside a namespace
whose last component is the file's name, such as `gw::NAME_test` (with an anonymous namespace
inside it), where no other file's lookup can reach them. Allowed outside it: preprocessor
lines, explicit template specialisations (`template <>`), and a plain `namespace gw` block that
holds nothing but `PrintTo` and `operator<<` overloads, which gtest finds by argument lookup.
A macro defined by a test file must be undefined again in the same file.

Usage: check_test_scopes.py [FILE...]; with no files, every tracked */tests/*_test.cpp.
"""
import pathlib
import re
import subprocess
import sys


def blank_comments_and_literals(src):
    """The source with comments, string and character literals replaced by spaces (newlines
    kept), so that braces and keywords inside them are not seen."""
    out = []
    i, n = 0, len(src)
    token_start = None  # start of the identifier or number being scanned
    while i < n:
        c = src[i]
        if src.startswith("//", i):
            j = src.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
            continue
        if src.startswith("/*", i):
            j = src.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", src[i:j]))
            i = j
            continue
        if c == '"':
            prefix = src[token_start:i] if token_start is not None else ""
            if prefix.endswith("R"):
                m = re.match(r'"([^()\\ ]{0,16})\(', src[i:])
                end = src.find(")" + m.group(1) + '"', i) if m else -1
                j = n if end < 0 else end + len(m.group(1)) + 2
            else:
                j = i + 1
                while j < n and src[j] != '"':
                    j += 2 if src[j] == "\\" else 1
                j += 1
            out.append(re.sub(r"[^\n]", " ", src[i:j]))
            i = j
            token_start = None
            continue
        if c == "'":
            in_number = token_start is not None and src[token_start].isdigit()
            if not in_number:
                j = i + 1
                while j < n and src[j] != "'":
                    j += 2 if src[j] == "\\" else 1
                j += 1
                out.append(" " * (j - i))
                i = j
                token_start = None
                continue
        if c.isalnum() or c == "_":
            if token_start is None:
                token_start = i
        elif not (c == "'" or (c == "." and token_start is not None and src[token_start].isdigit())):
            token_start = None
        out.append(c)
        i += 1
    return "".join(out)


def top_level_items(code):
    """(text before the item's brace or semicolon, body or None, line) of each item at the top
    level of `code`; the body is the text between the item's braces."""
    items = []
    depth = 0
    start = 0
    body_start = 0
    head = ""
    i = 0
    while i < len(code):
        c = code[i]
        if c == "{":
            if depth == 0:
                head = code[start:i]
                body_start = i + 1
            depth += 1
        elif c == "}":
            depth -= 1
            if depth == 0:
                line = code.count("\n", 0, start + len(head) - len(head.lstrip())) + 1
                # A brace-enclosed item may still run on to a semicolon (class definitions).
                j = i + 1
                m = re.match(r"\s*;", code[j:])
                if m and not re.match(r"\s*namespace\b", head):
                    j += m.end()
                items.append((head.strip(), code[body_start:i], line))
                start = j
                i = j
                continue
        elif c == ";" and depth == 0:
            text = code[start:i].strip()
            if text:
                line = code.count("\n", 0, start + len(code[start:i]) - len(code[start:i].lstrip())) + 1
                items.append((text, None, line))
            start = i + 1
        i += 1
    return items


def check(path):
    problems = []
    stem = path.stem
    src = path.read_text()
    code = blank_comments_and_literals(src)
    defined = re.findall(r"^\s*#\s*define\s+(\w+)", code, re.M)
    undefined = set(re.findall(r"^\s*#\s*undef\s+(\w+)", code, re.M))
    for name in defined:
        if name not in undefined:
            problems.append(f"macro {name} is not undefined at the end of the file")
    # Drop preprocessor lines, continuations included.
    code = re.sub(r"^\s*#(?:[^\n]*\\\n)*[^\n]*", lambda m: re.sub(r"[^\n]", " ", m.group(0)), code,
                  flags=re.M)
    own = re.compile(r"namespace\s+gw(::\w+)*::" + re.escape(stem) + r"$")
    for head, body, line in top_level_items(code):
        head = " ".join(head.split())
        if body is not None and own.fullmatch(head):
            continue
        if head.startswith("template <>") or head.startswith("template<>"):
            continue
        if body is not None and head == "namespace gw":
            for inner, _, inner_line in top_level_items(body):
                inner = " ".join(inner.split())
                if not re.match(r"(void PrintTo|std::ostream& operator<<)\(", inner):
                    problems.append(f"line {line + inner_line - 1}: '{inner[:60]}' is in plain "
                                    f"namespace gw, which may hold only PrintTo and operator<<; "
                                    f"use namespace gw::{stem}")
            continue
        problems.append(f"line {line}: '{head[:60]}' is outside namespace gw::{stem}")
    return problems


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    if len(sys.argv) > 1:
        files = [pathlib.Path(f) for f in sys.argv[1:]]
    else:
        listed = subprocess.run(["git", "-C", str(root), "ls-files", "*/tests/*_test.cpp"],
                                capture_output=True, text=True, check=True).stdout.split()
        files = [root / f for f in listed]
    failed = False
    for f in files:
        for p in check(f):
            if not failed:
                print("Test files must keep their declarations in their own namespace "
                      "(see scripts/check_test_scopes.py):", file=sys.stderr)
            failed = True
            print(f"  {f}: {p}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

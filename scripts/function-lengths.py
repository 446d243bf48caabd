#!/usr/bin/env python3
"""Lists the longest functions of C++ sources and fails when one runs past a limit.

    scripts/function-lengths.py [--limit N] [--top N] FILE_OR_FOLDER...

A function's length is counted in lines from the first line of its signature to its
closing brace; lambdas, local types and nested blocks count as part of the function
that holds them. Member functions defined inside a class body count as functions of
their own. Exits with 1 when any function is longer than the limit (default 250).
"""

import argparse
import os
import re
import sys

SOURCE_ENDINGS = (".cpp", ".h", ".hpp", ".cc", ".inc")
NOT_FUNCTIONS = re.compile(r"^(namespace|struct|class|union|enum|extern)\b")
TRAILING_WORDS = re.compile(r"^(const|noexcept|override|final|mutable|volatile|&|&&|BRAX_\w+)\b\s*")


def blank_out(text):
    """The text with comments, string and character literals and preprocessor lines
    replaced by spaces (line breaks kept, so line numbers stay)."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#":
            # A preprocessor line, with its continuations.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append(" \n")
                    i += 2
                    continue
                out.append(" ")
                i += 1
            continue
        if c == "/" and text.startswith("//", i):
            while i < n and text[i] != "\n":
                out.append(" ")
                i += 1
            continue
        if c == "/" and text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
            continue
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + re.sub(r"[^\n]", " ", text[i + 1:j]) + c)
            i = j + 1
            line_start = False
            continue
        out.append(c)
        if c == "\n":
            line_start = True
        elif not c.isspace():
            line_start = False
        i += 1
    return "".join(out)


def strip_balanced_tail(header):
    """What follows the parameter list's closing parenthesis, or None when the header
    has no parameter list at its top level."""
    depth = 0
    last_close = -1
    first_open = -1
    for i, c in enumerate(header):
        if c in "([":
            if c == "(" and depth == 0 and first_open < 0:
                first_open = i
            depth += 1
        elif c in ")]":
            depth -= 1
            if depth == 0 and c == ")":
                last_close = i
    if first_open < 0 or last_close < 0:
        return None, -1
    return header[last_close + 1:], first_open


def looks_like_function(header):
    h = " ".join(header.split())
    h = re.sub(r"\[\[.*?\]\]", " ", h)   # attributes
    h = re.sub(r"__attribute__\s*\(\(.*?\)\)", " ", h).strip()
    h = re.sub(r"^template\s*<.*?>\s*", "", h)
    if not h or NOT_FUNCTIONS.match(h):
        return None
    if re.match(r"^(if|for|while|switch|do|else|try|catch|return)\b", h):
        return None
    tail, first_open = strip_balanced_tail(h)
    if tail is None:
        return None
    before = h[:first_open]
    if "=" in before.replace("operator=", "").replace("==", "") or "[" in before.replace("operator[]", ""):
        return None   # an initialised variable or a lambda
    rest = tail.strip()
    # Constructor initialisers end with a parenthesis or a brace list: accept them.
    if rest.startswith(":"):
        rest = ""
    while rest:
        if rest.startswith("->"):
            rest = ""
            break
        m = TRAILING_WORDS.match(rest)
        if m:
            rest = rest[m.end():]
            continue
        if rest.startswith("[["):
            end = rest.find("]]")
            rest = rest[end + 2:].lstrip() if end >= 0 else ""
            continue
        if rest.startswith("__attribute__"):
            rest = ""
            break
        return None
    name = re.findall(r"([~\w:]+(?:\s*operator\s*\S+)?)\s*$", before)
    return name[0] if name else before.strip()


def functions_of(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = blank_out(f.read())
    results = []
    stack = []            # per open brace: the function it opens, or None
    header_start = 0      # where the text before the next brace at this level starts
    inside = 0            # how many open braces belong to a function
    line = 1
    header_line = None
    for i, c in enumerate(text):
        if c == "\n":
            line += 1
            continue
        if inside:
            if c == "{":
                stack.append(None)
                inside += 1
            elif c == "}":
                stack.pop()
                inside -= 1
                if inside == 0:
                    name, start = function_start
                    results.append((line - start + 1, name, start))
                    header_start, header_line = i + 1, None
            continue
        if c in ";":
            header_start, header_line = i + 1, None
        elif c == "{":
            header = text[header_start:i]
            name = looks_like_function(header)
            if name is not None:
                lead = len(header) - len(header.lstrip())
                start = line - header.count("\n") + header[:lead].count("\n")
                function_start = (name, start)
                inside = 1
                stack.append(name)
            else:
                stack.append(None)
                header_start, header_line = i + 1, None
        elif c == "}":
            if stack:
                stack.pop()
            header_start, header_line = i + 1, None
    return results


def sources(paths):
    for p in paths:
        if os.path.isdir(p):
            for root, _, files in os.walk(p):
                for f in sorted(files):
                    if f.endswith(SOURCE_ENDINGS):
                        yield os.path.join(root, f)
        else:
            yield p


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--limit", type=int, default=250)
    parser.add_argument("--top", type=int, default=10)
    parser.add_argument("paths", nargs="+")
    args = parser.parse_args()

    found = []
    for path in sources(args.paths):
        for length, name, start in functions_of(path):
            found.append((length, name, path, start))
    found.sort(key=lambda f: -f[0])
    for length, name, path, start in found[: args.top]:
        print(f"{length:5d}  {name}  {path}:{start}")
    over = [f for f in found if f[0] > args.limit]
    if over:
        print(f"{len(over)} function(s) longer than {args.limit} lines", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

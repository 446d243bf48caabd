#!/usr/bin/env python3
"""Lists the longest functions of C++ sources and fails when one runs past a limit.

    scripts/function-lengths.py [--limit N] [--top N] [FILE_OR_FOLDER...]

Without a file or folder it looks at every folder of the product's own sources (core, dsp,
editor, ulmo, plugin, tools). A function's length is counted in lines from the first line
of its signature to its closing brace; lambdas, local types and nested blocks count as part
of the function that holds them. Member functions defined inside a class body count as
functions of their own. Exits with 1 when any function is longer than the limit (default
250), except the data tables named in DATA_TABLES below; an entry there that no longer
names a function past the limit fails too, so the list never outlives its reason.
"""

import argparse
import os
import re
import sys

SOURCE_ENDINGS = (".cpp", ".h", ".hpp", ".cc", ".inc")
OUR_FOLDERS = ("core", "dsp", "editor", "ulmo", "plugin", "tools")
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Functions that hold data rather than steps: tables written out row by row, which read best
# whole and gain nothing from being cut into parts. Each is named by its file (relative to the
# checkout) and function, with the reason it may run past the limit.
DATA_TABLES = {
    ("core/FactoryPresets.cpp", "buildTable"):
        "the factory presets, one row of settings and texts each; the code around the rows is a dozen lines",
}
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
            for root, dirs, files in os.walk(p):
                dirs.sort()
                for f in sorted(files):
                    if f.endswith(SOURCE_ENDINGS):
                        yield os.path.join(root, f)
        else:
            yield p


def data_table_of(path, name):
    """The DATA_TABLES key for a function of a file, or None when it is no data table."""
    path = os.path.normpath(os.path.abspath(path)).replace(os.sep, "/")
    for key in DATA_TABLES:
        file, function = key
        if function == name and (path == file or path.endswith("/" + file)):
            return key
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--limit", type=int, default=250)
    parser.add_argument("--top", type=int, default=10)
    parser.add_argument("paths", nargs="*")
    args = parser.parse_args()
    paths = args.paths or [os.path.join(ROOT, folder) for folder in OUR_FOLDERS]

    found = []
    scanned = set()
    for path in sources(paths):
        scanned.add(os.path.normpath(os.path.abspath(path)).replace(os.sep, "/"))
        for length, name, start in functions_of(path):
            found.append((length, name, path, start, data_table_of(path, name)))
    found.sort(key=lambda f: -f[0])
    if not args.paths:   # the checkout's own folders: name the files as the checkout does
        found = [(length, name, os.path.relpath(path, ROOT), start, table) for length, name, path, start, table in found]
    for length, name, path, start, table in found[: args.top]:
        note = f"  (data table: {DATA_TABLES[table]})" if table else ""
        print(f"{length:5d}  {name}  {path}:{start}{note}")

    failed = False
    over = [f for f in found if f[0] > args.limit and f[4] is None]
    for length, name, path, start, _ in over:
        print(f"{path}:{start}: {name} runs {length} lines, past the limit of {args.limit}", file=sys.stderr)
    if over:
        print(f"{len(over)} function(s) longer than {args.limit} lines", file=sys.stderr)
        failed = True

    # A data table that was looked at but is gone or back within the limit leaves the list.
    needed = {f[4] for f in found if f[0] > args.limit and f[4] is not None}
    for key, reason in DATA_TABLES.items():
        file, function = key
        looked_at = any(p == file or p.endswith("/" + file) for p in scanned)
        if looked_at and key not in needed:
            print(f"{file}: {function} is no data table past {args.limit} lines any more: "
                  f"take it out of DATA_TABLES", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

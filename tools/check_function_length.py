#!/usr/bin/env python3
"""Lists functions longer than a limit, from the first line of their head to their closing brace.

    tools/check_function_length.py [--max N] <folder or file>...

A function is a brace block opened at namespace or class level after a parameter list (its
head ends in `)`, a qualifier, a trailing return type, or a constructor's member initialisers);
lambdas and blocks inside it count as its lines. Comments, string literals and preprocessor
lines are not read. Exits 1 and prints file:line: lines name for every finding; 0 when there is
none. The default limit is 100 lines.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_bare_ids import sources  # noqa: E402  the same walk over folders and files

SCOPE = re.compile(r"^(?:template\s*<.*>\s*)?(?:namespace|extern|enum)\b|\b(?:class|struct|union)\s+[\w:]+[^()]*$", re.S)
QUALIFIED_END = re.compile(r"(?:\)|\b(?:const|noexcept|override|final|volatile|mutable)|&|\)\s*(?:const\s*)?->\s*[^;{}()=]+)\s*$", re.S)
INITIALISERS = re.compile(r"\)\s*(?:noexcept\s*)?:\s*[\w:]", re.S)
NAME = re.compile(r"([~\w:]+(?:operator\s*\S+?)?)\s*\(")


def code_of(text):
    """The text with comments, string and character literals and preprocessor lines blanked,
    line breaks kept."""
    out = []
    i = 0
    n = len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in " \t":
            out.append(c)
            i += 1
            continue
        if line_start and c == "#":
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append("\n")
                    i += 2
                    continue
                i += 1
            continue
        line_start = c == "\n"
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("\n" * text.count("\n", i, end))
            i = end
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            end = n if end < 0 else end + len(m.group(1)) + 2
            out.append(" 0 " + "\n" * text.count("\n", i, end))
            i = end
        elif c in "\"'" and not (c == "'" and i > 0 and text[i - 1].isalnum()):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(" 0 ")
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def long_functions(path, limit):
    with open(path, encoding="utf-8", errors="replace") as f:
        code = code_of(f.read())
    found = []
    stack = []  # kinds of the open braces: "scope", "function", "other"
    head = []  # the text since the last statement at namespace or class level
    head_line = None
    function_start = None
    function_name = ""
    line = 1
    for c in code:
        if c == "\n":
            line += 1
        in_function = "function" in stack
        if c == "{":
            if in_function:
                stack.append("other")
                continue
            text = "".join(head).strip()
            if SCOPE.search(text) and "(" not in text.split(":")[0]:
                stack.append("scope")
                head, head_line = [], None
            elif QUALIFIED_END.search(text) or (text.endswith("}") and INITIALISERS.search(text)):
                stack.append("function")
                function_start = head_line or line
                m = NAME.search(text)
                function_name = m.group(1) if m else "?"
            else:
                stack.append("other")
                head.append(c)
            continue
        if c == "}":
            kind = stack.pop() if stack else "scope"
            if kind == "function":
                if line - function_start + 1 > limit:
                    found.append("%s:%d: %d lines %s" % (path, function_start, line - function_start + 1, function_name))
                head, head_line = [], None
            elif kind == "scope":
                head, head_line = [], None
            elif not in_function:
                head.append(c)
            continue
        if in_function:
            continue
        if c == ";" and (not stack or stack[-1] == "scope"):
            head, head_line = [], None
            continue
        if head_line is None and not c.isspace():
            head_line = line
        if head_line is not None:
            head.append(c)
    return found


def main(argv):
    args = argv[1:]
    limit = 100
    if len(args) >= 2 and args[0] == "--max":
        limit = int(args[1])
        args = args[2:]
    if not args:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = []
    for path in sources(args):
        found += long_functions(path, limit)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

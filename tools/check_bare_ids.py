#!/usr/bin/env python3
"""Lists control, command, text, dialog and page numbers written as bare literals where a name belongs.

    tools/check_bare_ids.py <folder or file>...

Numbers are named in Halvio/Resources/Ids.txt, or in a program folder's own Resources/Ids.txt
(HalvioSetup). A number counts as a bare id, written plain or with a suffix (1294u, 3073L):
- where a call that takes a control, command, text, menu, layout or dialog id gets it
  (GetDlgItem(1155), EnableControl(1033, ...), CMD(32771, ...), PostParentCommand(1033),
  FormatResource(3073, ...), Text(3115, "..."), CSetupPage(138, parent));
- where a handler compares or switches on it (id == 1179, case 32778:);
- where it is one of the numbers Ids.txt names and stands in a table of ids ({1152, ...},
  {1238u, 1378u}), an initialiser list of any length;
- where the main window's page is compared with a bare number (GetPage() == 3, m_page != 0).
Comments and string literals are not read. Skin bitmap numbers, key tables loaded by a name
given as text, and help contexts stay numbers. Exits 1 and prints file:line: text for every
finding; 0 when there is none.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NAMES = os.path.join(ROOT, "Halvio", "Resources", "Ids.txt")

# A number as the code writes it: decimal, with an optional integer suffix.
NUMBER = r"(\d{3,5})(?:[uU](?:ll|LL|[lL])?|(?:ll|LL|[lL])[uU]?)?\b"
# Calls whose argument (first, or after leading non-numeric arguments) is an id.
ID_CALLS = (
    "GetDlgItem|EnableControl|ShowControl|SetLabelText|Button|Label|SetDlgItemText|GetDlgItemText|"
    "SetDlgItemInt|GetDlgItemInt|CheckDlgButton|IsDlgButtonChecked|CheckRadioButton|SendDlgItemMessage|"
    "DDX_Control|DDX_Text|DDX_Check|DDX_Radio|SubclassDlgItem|CMD|CMD_CODE|CMD_RANGE|"
    "ON_COMMAND|ON_BN_CLICKED|ON_UPDATE_COMMAND_UI|ON_UPDATE_COMMAND_UI_RANGE|ON_COMMAND_RANGE|"
    "ON_NOTIFY|ON_NOTIFY_CALL|ON_CBN_SELCHANGE|ON_EN_CHANGE|ON_EN_KILLFOCUS|"
    "LoadStringResource|LoadMenu|LoadLayout|SetFieldText|TreeOf|BeginAlbumEdit|PresetItemText|"
    "EnableMenuItem|CheckMenuItem|PostCommand|SendCommand|"
    # commands and texts by id
    "PostParentCommand|SendParentCommand|FormatResource|LoadTextResource|Text|"
    # pages and dialogs by their dialog id
    "CSetupPage|CBlueDialog|CBmpDialog"
)
CALL = re.compile(r"\b(?:%s)\s*\(\s*(?:[A-Za-z_][\w:.>*&-]*\s*,\s*)*%s" % (ID_CALLS, NUMBER))
COMMAND_MESSAGE = re.compile(r"\b(?:PostMessage|SendMessage)\s*\(\s*(?:[\w:.>*&-]+\s*,\s*)?WM_COMMAND\s*,\s*%s" % NUMBER)
COMPARE = re.compile(r"(?:\bcase\s+|[=!]=\s*)(\d{4,5})(?:[uU]|[lL])*\b")
TABLE = re.compile(r"[{,]\s*(\d{4,5})(?:[uU]|[lL])*\s*(?=[,}])")
# The main window's page (0 CD, 1 AM, 2 FM, 3 music files, 4 web, 6 aux) compared as a number.
PAGE = re.compile(r"(?:\bGetPage\s*\(\s*\)|\bm_page\b)\s*(?:[=!<>]=|[<>])\s*\d+\b|\b\d+\s*(?:[=!<>]=|[<>])\s*(?:\w+(?:\.|->))*(?:GetPage\s*\(\s*\)|m_page\b)")

def names_file(path):
    """The Ids.txt that names a source's numbers: its program folder's own (HalvioSetup has one), else the main program's."""
    rel = os.path.relpath(os.path.abspath(path), ROOT).split(os.sep)
    own = os.path.join(ROOT, rel[0], "Resources", "Ids.txt")
    return own if len(rel) > 1 and os.path.isfile(own) else NAMES


def named_numbers(names=NAMES):
    numbers = set()
    with open(names, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"\s*(control|command|string|menu|dialog|layout|keys)\s+[A-Z_][A-Z0-9_]*\s+(0x[0-9A-Fa-f]+|\d+)\s*$", line)
            if m:
                numbers.add(int(m.group(2), 0))
    return numbers


def code_only(line, in_block):
    """The line without comments and string or character literals; whether a block comment is open."""
    out = []
    i = 0
    while i < len(line):
        if in_block:
            end = line.find("*/", i)
            if end < 0:
                return "".join(out), True
            i = end + 2
            in_block = False
        elif line.startswith("//", i):
            break
        elif line.startswith("/*", i):
            in_block = True
            i += 2
        elif line[i] in "\"'":
            quote = line[i]
            i += 1
            while i < len(line) and line[i] != quote:
                i += 2 if line[i] == "\\" else 1
            i += 1
            out.append(" 0 ")
        else:
            out.append(line[i])
            i += 1
    return "".join(out), in_block


def findings(path, named):
    found = []
    in_block = False
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, raw in enumerate(f, 1):
            code, in_block = code_only(raw.rstrip("\n"), in_block)
            if code.lstrip().startswith("#"):
                continue
            hits = [int(m.group(1)) for m in CALL.finditer(code)]
            hits += [int(m.group(1)) for m in COMMAND_MESSAGE.finditer(code)]
            hits += [n for n in (int(m.group(1)) for m in COMPARE.finditer(code)) if n in named]
            hits += [n for n in (int(m.group(1)) for m in TABLE.finditer(code)) if n in named]
            hits += [0 for _ in PAGE.finditer(code)]
            if hits:
                found.append("%s:%d: %s" % (path, number, raw.strip()))
    return found


def sources(args):
    for arg in args:
        if os.path.isdir(arg):
            for folder, _, files in sorted(os.walk(arg)):
                for name in sorted(files):
                    if name.endswith((".cpp", ".h", ".inc")):
                        yield os.path.join(folder, name)
        else:
            yield arg


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    named = {}
    found = []
    for path in sources(argv[1:]):
        names = names_file(path)
        if names not in named:
            named[names] = named_numbers(names)
        found += findings(path, named[names])
    for line in found:
        print(line)
    if found:
        print("%d line(s) use a bare id; name it in the Resources/Ids.txt of its program and use the name." % len(found))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

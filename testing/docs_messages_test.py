#!/usr/bin/env python3
"""Every message a helper can send is on its protocol page.

    docs_messages_test.py <source dir>

- calendar-bridge: every string literal of its sources that holds Cyrillic
  text must appear, in double quotes, in the constants block (```python) of
  docs/protocol/calendar-bridge.md; and every constant there must be one of
  those sentences.
- The agents: every string literal that is a lower-case underscore code
  ("hello_required") must appear as a word on the page of the program that
  sends it: agent-frame/ (the handshake) on both input-agent.md and
  monitor-agent.md, input-agent/ on input-agent.md, monitor-agent/ on
  monitor-agent.md.
- docs/troubleshooting.md: every one of those agent codes, and the name of
  every constant of the calendar-bridge block, has a row of its own there
  (a line that begins with "| `<code or constant>` |").

Tests, fakes and fuzz targets are not sources of messages. Exits 1 naming
every message that is missing.
"""

import pathlib
import re
import sys

from program_sources import program_sources

CYRILLIC = re.compile("[\u0400-\u04ff]")
CODE = re.compile(r"[a-z][a-z0-9]*(?:_[a-z0-9]+)+")


def number_before(text, i):
    """Whether text[i] continues a number literal (1'000, 0xFF'FF)."""
    start = i
    while start > 0 and (text[start - 1].isalnum() or text[start - 1] in "'_."):
        start -= 1
    return start < i and text[start].isdigit()


def string_literals(text):
    """The string literals of C++ (or Objective-C++) text, comments skipped;
    escapes are kept as written."""
    literals = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
        elif c == "'" and number_before(text, i):
            i += 1  # a digit separator: 86'400
        elif c == "'":
            i += 1
            while i < n and text[i] != "'":
                i += 2 if text[i] == "\\" else 1
            i += 1
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delimiter = ")" + text[i + 2:open_paren] + '"'
            end = text.find(delimiter, open_paren + 1)
            literals.append(text[open_paren + 1:end])
            i = end + len(delimiter)
        elif c == '"':
            j = i + 1
            while j < n and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            literals.append(text[i + 1:j])
            i = j + 1
        else:
            i += 1
    return literals


def literals_of(folder):
    found = {}
    for path in program_sources(folder):
        for literal in string_literals(path.read_text(encoding="utf-8")):
            found.setdefault(literal, path.name)
    return found


def constants_block(page, names=False):
    """The sentences of the page's constants block (or their names)."""
    match = re.search(r"```python\n(.*?)```", page, re.S)
    if not match:
        return None
    pairs = re.findall(r'^([A-Z0-9_]+) = "((?:[^"\\]|\\.)*)"', match.group(1), re.M)
    return [name if names else sentence for name, sentence in pairs]


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip())
        return 2
    root = pathlib.Path(sys.argv[1])
    docs = root / "docs" / "protocol"
    missing = []

    def page_text(name):
        path = docs / name
        if not path.is_file():
            missing.append(f"docs/protocol/{name}: no such page")
            return None
        return path.read_text(encoding="utf-8")

    calendar_page = page_text("calendar-bridge.md")
    if calendar_page is not None:
        sentences = {s: where for s, where in literals_of(root / "calendar-bridge").items() if CYRILLIC.search(s)}
        constants = constants_block(calendar_page)
        if constants is None:
            missing.append("docs/protocol/calendar-bridge.md: no ```python block of constants")
            constants = []
        for sentence, where in sorted(sentences.items()):
            if sentence not in constants:
                missing.append(f'docs/protocol/calendar-bridge.md: "{sentence}" (calendar-bridge/{where})')
        for constant in constants:
            if constant not in sentences:
                missing.append(f'docs/protocol/calendar-bridge.md: constant "{constant}" is sent by no source')

    pages = {name: page_text(name) for name in ("input-agent.md", "monitor-agent.md")}
    senders = {
        "agent-frame": ("input-agent.md", "monitor-agent.md"),
        "input-agent": ("input-agent.md",),
        "monitor-agent": ("monitor-agent.md",),
    }
    for folder, names in senders.items():
        codes = {c: where for c, where in literals_of(root / folder).items() if CODE.fullmatch(c)}
        for code, where in sorted(codes.items()):
            word = re.compile(r"(?<![A-Za-z0-9_])" + re.escape(code) + r"(?![A-Za-z0-9_])")
            for name in names:
                if pages[name] is not None and not word.search(pages[name]):
                    missing.append(f"docs/protocol/{name}: {code} ({folder}/{where})")

    troubleshooting = root / "docs" / "troubleshooting.md"
    rows = set()
    if troubleshooting.is_file():
        rows = set(re.findall(r"^\| `([A-Za-z0-9_]+)` \|", troubleshooting.read_text(encoding="utf-8"), re.M))
    else:
        missing.append("docs/troubleshooting.md: no such page")
    wanted = set(constants_block(calendar_page, names=True) or []) if calendar_page is not None else set()
    for folder in senders:
        wanted |= {c for c in literals_of(root / folder) if CODE.fullmatch(c)}
    for name in sorted(wanted - rows):
        missing.append(f"docs/troubleshooting.md: no row for {name}")

    for line in missing:
        print("undocumented:", line)
    if missing:
        return 1
    print("every message is documented")
    return 0


if __name__ == "__main__":
    sys.exit(main())

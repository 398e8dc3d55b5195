#!/usr/bin/env python3
"""The list of Mac-only statements on docs/verify-macos.md is held to the pages.

    verify_marks_test.py <source dir>

- Every "only a Mac can confirm" on README.md and the pages under docs/ (but
  docs/verify-macos.md, which holds the list) has its row in the table of
  "## The marks on the pages": the row names the page, and its quoted
  statement is found on that page between the end of the line of the mark
  before (or the page's start) and the end of the mark's own line. Each row stands for exactly one
  mark.
- Each row's "checked by" names cases of the kit's table (verify/*_cases.cpp)
  in backticks, every one of which exists, or says "needs a person:" or
  "none:" with the reason.

Exits 1 naming every mark without its row, every row without its mark and
every case that does not exist.
"""

import pathlib
import re
import sys

MARK = "only a Mac can confirm"
LIST_PAGE = "docs/verify-macos.md"
CASE = re.compile(r'\{"((?:monitor|calendar|input)\.[a-z-]+)", "(?:monitor|calendar|input)"')
NAMED = re.compile(r"`((?:monitor|calendar|input)\.[a-z-]+)`")


def normalised(text):
    return " ".join(text.split())


def segments(text):
    """For each mark, the text it covers: from the end of the line of the
    mark before it (or the page's start) to the end of its own line."""
    found, previous = [], 0
    for match in re.finditer(re.escape(MARK), text):
        line_end = text.find("\n", match.end())
        line_end = len(text) if line_end < 0 else line_end
        line = text.count("\n", 0, match.start()) + 1
        found.append((line, normalised(text[previous:line_end])))
        previous = line_end
    return found


def rows(list_text):
    section = list_text.split("## The marks on the pages", 1)[1]
    section = re.split(r"^## ", section, maxsplit=1, flags=re.M)[0]
    out = []
    for line in section.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split(" | ")]
        if len(cells) != 3 or cells[0] in ("page", "---") or set(cells[0]) <= {"-"}:
            continue
        quote = cells[1]
        if not (quote.startswith('"') and quote.endswith('"')):
            out.append((cells[0], None, cells[2], line))
            continue
        out.append((cells[0], normalised(quote[1:-1]), cells[2], line))
    return out


def main(root):
    root = root.resolve()
    problems = []
    cases = set()
    for source in sorted((root / "verify").glob("*_cases.cpp")):
        cases |= set(CASE.findall(source.read_text(encoding="utf-8")))
    if not cases:
        problems.append("verify/*_cases.cpp: no case of the table found")
    table = rows((root / LIST_PAGE).read_text(encoding="utf-8"))

    pages = [root / "README.md"] + sorted((root / "docs").rglob("*.md"))
    marks = []
    for page in pages:
        name = str(page.relative_to(root))
        if name == LIST_PAGE:
            continue
        for line, segment in segments(page.read_text(encoding="utf-8")):
            marks.append((name, line, segment))

    used = [0] * len(table)
    for name, line, segment in marks:
        hits = [i for i, (page, quote, _, _) in enumerate(table) if page == name and quote and quote in segment]
        if len(hits) != 1:
            problems.append(f"{name}:{line}: the mark has {len(hits)} rows in {LIST_PAGE}, not one")
        for i in hits:
            used[i] += 1
    for i, (page, quote, checked, line) in enumerate(table):
        if quote is None:
            problems.append(f"{LIST_PAGE}: the statement is not in double quotes: {line}")
        elif used[i] != 1:
            problems.append(f"{LIST_PAGE}: the row stands for {used[i]} marks, not one: {line}")
        named = NAMED.findall(checked)
        for case in named:
            if case not in cases:
                problems.append(f"{LIST_PAGE}: no case {case} in verify/*_cases.cpp: {line}")
        if not named and not re.match(r"(needs a person|none): \S", checked):
            problems.append(f"{LIST_PAGE}: neither a case nor 'needs a person:' or 'none:' with why: {line}")

    for p in problems:
        print(p)
    print(f"verify_marks_test: {len(marks)} marks, {len(table)} rows, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))

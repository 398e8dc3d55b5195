#!/usr/bin/env python3
"""Every relative link of the pages resolves, and every page can be found.

    docs_links_test.py <source dir>

- In README.md, CHANGELOG.md and every page under docs/, each relative link
  `[text](target)` outside fenced code blocks names a file or folder that
  exists, and its `#anchor`, if any, is a heading of the page it names, as
  GitHub makes anchors of headings (lower case, punctuation but `-` and `_`
  dropped, spaces as `-`, `-1`, `-2` for repeats).
- Every page under docs/ is reached from README.md by following those links.

Exits 1 naming every broken link and every page not reached.
"""

import pathlib
import re
import sys

FENCE = re.compile(r"^(```|~~~).*?^\1", re.M | re.S)
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$", re.M)


def without_code_blocks(text):
    return FENCE.sub("", text)


def anchors(page):
    seen, found = {}, set()
    for heading in HEADING.findall(without_code_blocks(page.read_text(encoding="utf-8"))):
        slug = re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        found.add(slug if n == 0 else f"{slug}-{n}")
    return found


def main(root):
    root = root.resolve()
    pages = [root / "README.md", root / "CHANGELOG.md"] + sorted((root / "docs").rglob("*.md"))
    problems = []
    links_of = {}
    for page in pages:
        targets = []
        for target in LINK.findall(without_code_blocks(page.read_text(encoding="utf-8"))):
            if re.match(r"[a-z][a-z0-9+.-]*:", target):
                continue  # an address with a scheme: not checked here
            path, _, anchor = target.partition("#")
            resolved = (page.parent / path).resolve() if path else page
            name = f"{page.relative_to(root)}: ({target})"
            if not resolved.exists():
                problems.append(f"{name}: no such file")
                continue
            if anchor and (resolved.suffix != ".md" or anchor not in anchors(resolved)):
                problems.append(f"{name}: no heading with the anchor #{anchor}")
                continue
            targets.append(resolved)
        links_of[page] = targets

    reached, queue = set(), [root / "README.md"]
    while queue:
        page = queue.pop()
        if page in reached:
            continue
        reached.add(page)
        queue.extend(t for t in links_of.get(page, []) if t.suffix == ".md" and t in links_of)
    for page in pages[2:]:
        if page not in reached:
            problems.append(f"{page.relative_to(root)}: not reached by links from README.md")

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))

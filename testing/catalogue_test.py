#!/usr/bin/env python3
"""calendar-bridge's message catalogue, one set of data for every reader.

    catalogue_test.py <source dir>

docs/protocol/schemas/calendar-bridge/catalogue.json holds every sentence
with its constant, gloss, sender, retry word and advice. Held to it:

- the catalogue table of docs/protocol/calendar-bridge.md, row for row (each
  row is rendered from the data and must be the page's, in order), and the
  page's constants block;
- the constants of examples/calendar_bridge.py, in the same order;
- the "error" enum of reply-failure.schema.json: each sentence, and for the
  composed one each of its keys after it.

The Node.js package generates its catalogue from the same file (its tests
fail when the generated file is not what the data gives). Planted faults,
each in a copy of the texts, must each be found. Exits 1 naming every
difference.
"""

import copy
import json
import pathlib
import re
import sys

CATALOGUE = "docs/protocol/schemas/calendar-bridge/catalogue.json"
PAGE = "docs/protocol/calendar-bridge.md"
EXAMPLE = "examples/calendar_bridge.py"
FAILURE_SCHEMA = "docs/protocol/schemas/calendar-bridge/reply-failure.schema.json"


def row(message):
    keys = message.get("keys")
    sentence = f'"{message["sentence"]}"' + (" + key" if keys else "") + f' ({message["gloss"]})'
    if keys:
        sentence += ": " + ", ".join(f"`{k}`" for k in keys)
    again = f'`{message["retry"]}`' + (f': {message["again"]}' if message.get("again") else "")
    return f'| `{message["constant"]}` | {sentence} | {message["sentBy"]} | {again} | {message["tellUser"]} |'


def constant_line(message):
    return f'{message["constant"]} = "{message["sentence"]}"' + ("  # followed by the key" if message.get("keys") else "")


def sentences_sent(data):
    """Every text the helper can send in "error": the composed one with each key."""
    found = []
    for message in data["messages"]:
        keys = message.get("keys")
        found += [message["sentence"] + k for k in keys] if keys else [message["sentence"]]
    return found


def check(texts):
    """Every difference, as text. texts: the data (parsed) and the files' text."""
    data, page, example, failure = texts["data"], texts["page"], texts["example"], texts["failure"]
    found = []
    messages = data["messages"]
    for field in ("constant", "sentence"):
        values = [m[field] for m in messages]
        found += [f"catalogue.json: {field} {v!r} twice" for v in sorted({v for v in values if values.count(v) > 1})]
    words = set(data["retry"])
    found += [f'catalogue.json: {m["constant"]}: retry {m["retry"]!r} is not one of {sorted(words)}'
              for m in messages if m["retry"] not in words]
    found += [f"catalogue.json: the retry word {w!r} is given to no sentence"
              for w in sorted(words - {m["retry"] for m in messages})]

    section = page.split("## Message catalogue", 1)[-1]
    rows = [line for line in section.splitlines() if line.startswith("| `")]
    wanted = [row(m) for m in messages]
    for n, (have, want) in enumerate(zip(rows, wanted)):
        if have != want:
            found.append(f"{PAGE}: catalogue row {n + 1} is\n    {have}\n  the data gives\n    {want}")
    if len(rows) != len(wanted):
        found.append(f"{PAGE}: {len(rows)} catalogue rows, the data has {len(wanted)} sentences")
    block = re.search(r"```python\n(.*?)```", section, re.S)
    if block is None or block.group(1).splitlines() != [constant_line(m) for m in messages]:
        found.append(f"{PAGE}: the constants block is not the data's")

    assigned = re.findall(r'^([A-Z0-9_]+) = ("(?:[^"\\]|\\.)*")', example.split("\nclass ", 1)[0], re.M)
    if [(name, json.loads(text)) for name, text in assigned] != [(m["constant"], m["sentence"]) for m in messages]:
        found.append(f"{EXAMPLE}: its constants are not the data's, in the data's order")

    enum = json.loads(failure)["properties"]["error"]["enum"]
    if sorted(enum) != sorted(sentences_sent(data)):
        found.append(f"{FAILURE_SCHEMA}: the error enum differs from the data: missing "
                     f"{sorted(set(sentences_sent(data)) - set(enum))}, extra {sorted(set(enum) - set(sentences_sent(data)))}")
    return found


def planted(texts):
    """(label, texts with one fault) for the self-check."""
    def data(change):
        changed = copy.deepcopy(texts)
        change(changed["data"]["messages"])
        return changed

    def text(name, old, new):
        changed = copy.deepcopy(texts)
        assert old in changed[name], f"planted fault: {old!r} is not in {name}"
        changed[name] = changed[name].replace(old, new, 1)
        return changed

    first = texts["data"]["messages"][1]
    return [
        ("a sentence changed in the data only", data(lambda m: m[1].update(sentence=m[1]["sentence"] + "!"))),
        ("a retry word changed in the data only", data(lambda m: m[1].update(retry="no"))),
        ("a constant renamed in the data only", data(lambda m: m[1].update(constant="BUSY_NOW"))),
        ("two rows swapped in the data", data(lambda m: m.insert(0, m.pop(1)))),
        ("a key added in the data only", data(lambda m: m[3]["keys"].append("notes"))),
        ("a row's advice changed on the page only", text("page", f'`{first["retry"]}`: {first["again"]}',
                                                          f'`{first["retry"]}`: {first["again"]}, twice')),
        ("a sentence changed in the constants block only", text("page", f'{first["constant"]} = "{first["sentence"]}"',
                                                                f'{first["constant"]} = "{first["sentence"]}."')),
        ("a sentence changed in the Python example only", text("example", f'= "{first["sentence"]}"',
                                                               f'= "{first["sentence"]} "')),
        ("a sentence left out of the failure schema", text("failure", f'"{first["sentence"]}",', "")),
    ]


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip())
        return 2
    root = pathlib.Path(argv[1])
    read = lambda name: (root / name).read_text(encoding="utf-8")
    texts = {"data": json.loads(read(CATALOGUE)), "page": read(PAGE), "example": read(EXAMPLE),
             "failure": read(FAILURE_SCHEMA)}
    problems = check(texts)
    for label, changed in planted(texts):
        findings = check(changed)
        print(f"{'ok  ' if findings else 'FAIL'}  planted: {label}" + (f": {findings[0].splitlines()[0]}" if findings else ""))
        if not findings:
            problems.append(f"planted fault not found: {label}")
    for problem in problems:
        print("FAIL  " + problem)
    print(f"catalogue_test.py: {len(problems)} failed" if problems else "catalogue_test.py: all passed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

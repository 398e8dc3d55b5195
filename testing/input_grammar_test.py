#!/usr/bin/env python3
"""The ABNF of docs/protocol/input-agent.md against the agent's sources.

    input_grammar_test.py <source dir>

The grammar is not run (no ABNF engine is packaged for Debian's Python);
what it states is held to the code that parses and answers the lines:

- every rule it uses is defined (or one of RFC 5234's core rules), and every
  rule but the two starts is used;
- the verbs and their field counts, the button and state words, the reject
  codes, and every other code are those of input-agent/ and agent-frame/;
- the capability's and the key name's lengths, and the line limit in the
  comments, are the constants of the sources.

Exits 1 naming every difference.
"""

import pathlib
import re
import sys

from program_sources import program_text

CORE = {"ALPHA", "DIGIT", "CR", "LF", "HTAB"}
STARTS = {"input", "output"}
CODE = re.compile(r'"([a-z][a-z0-9]*(?:_[a-z0-9]+)+)"')


def grammar(page):
    """{rule: (definition without comments, comments)} of the page's abnf block."""
    block = page.split("```abnf\n", 1)[1].split("```", 1)[0]
    rules, name = {}, None
    for line in block.splitlines():
        text, _, comment = line.partition(";")
        if text.strip() and not line[0].isspace():
            name, _, text = text.partition("=")
            name = name.strip()
            rules[name] = ["", ""]
        if name:
            rules[name][0] += " " + text.strip()
            rules[name][1] += " " + comment.strip()
    return {k: (v[0].strip(), v[1].strip()) for k, v in rules.items()}


def literals(rules, name):
    """The %s strings of a rule and of the rules it names, recursively."""
    definition = rules[name][0]
    found = set(re.findall(r'%s"([^"]*)"', definition))
    for used in references(definition):
        if used in rules:
            found |= literals(rules, used)
    return found


def references(definition):
    return set(re.findall(r"(?<![%\w\"-])([A-Za-z][\w-]*)", re.sub(r'"[^"]*"', "", definition)))


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip())
        return 2
    root = pathlib.Path(argv[1])
    rules = grammar((root / "docs/protocol/input-agent.md").read_text(encoding="utf-8"))
    commands = (root / "input-agent/commands.cpp").read_text(encoding="utf-8")
    agent, frame = program_text(root / "input-agent"), program_text(root / "agent-frame")
    problems = []

    used = set().union(*(references(d) for d, _ in rules.values()))
    problems += [f"rule {r} is used but not defined" for r in sorted(used - set(rules) - CORE)]
    problems += [f"rule {r} is defined but not used" for r in sorted(set(rules) - used - STARTS)]

    # Verbs and field counts, as the parser groups them.
    wanted = {}
    for verbs, count in re.findall(r'if \(((?:verb == "\w+"(?: \|\| )?)+)\) \{\s*wanted = (\d+);', commands):
        wanted.update({v: int(count) for v in re.findall(r'"(\w+)"', verbs)})
    described = {}
    for alternative in rules["command"][0].split("/"):
        definition = rules[alternative.strip()][0]
        verb = re.match(r'%s"(\w+)"', definition).group(1)
        described[verb] = definition.count("HTAB") + 1
    if described != wanted:
        problems.append(f"verbs and field counts: the grammar says {described}, the parser {wanted}")

    words = set(re.findall(r'text == "(\w+)"', commands))
    if literals(rules, "button-name") | literals(rules, "state") != words:
        problems.append(f"button and state words differ from the parser's {sorted(words)}")

    rejects = set(re.findall(r'rejected\("(\w+)"[,)]', commands))
    if literals(rules, "reject-code") != rejects:
        problems.append(f"reject-code is not the parser's codes {sorted(rejects)}")
    errors = set(CODE.findall(agent + frame)) - rejects
    if literals(rules, "error-code") != errors:
        problems.append(f"error-code {sorted(literals(rules, 'error-code'))} is not the sources' other codes "
                        f"{sorted(errors)}")

    # Lengths.
    shortest = re.search(r"kMinCapability = (\d+);", frame).group(1)
    longest = re.search(r"kMaxCapability = (\d+);", frame).group(1)
    if f"{shortest}*{longest}(" not in rules["capability"][0]:
        problems.append(f"capability is not {shortest} to {longest} bytes: {rules['capability'][0]}")
    key_length = re.search(r"text\.size\(\) > (\d+)", commands).group(1)
    if not rules["key-name"][0].startswith(f"1*{key_length}("):
        problems.append(f"key-name is not 1 to {key_length} bytes: {rules['key-name'][0]}")
    line_length = re.search(r"kMaxLineLength = (\d+);", agent).group(1)
    if f"at most {line_length} bytes" not in rules["line-end"][1]:
        problems.append(f"line-end's comment does not give the line limit of {line_length} bytes")

    for problem in problems:
        print("FAIL  " + problem)
    print(f"input_grammar_test.py: {len(problems)} failed" if problems else "input_grammar_test.py: all passed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Runs the commands of a guide (docs/integration.md) as written.

    guide.py GUIDE --as root|user    the blocks of that kind, in order, in one bash
    guide.py GUIDE --tree SCRIPT     the tree's blocks must be commands SCRIPT runs (on a line of it)

A block "```sh" is a user's, "```sh root" root's, "```sh tree" a command of
the source tree; a "```text" block after one is what that block prints:
each of its lines must be a line of that block's output.
"""
import re
import subprocess
import sys

FENCE = re.compile(r"^```([a-z]*)(?: ([a-z]+))?\n(.*?)^```$", re.M | re.S)


def blocks(guide):
    """[(kind, text, expected lines)] of the guide's shell blocks."""
    found = []
    for match in FENCE.finditer(open(guide, encoding="utf-8").read()):
        language, kind, text = match.group(1), match.group(2) or "user", match.group(3)
        if language == "sh":
            found.append([kind, text, []])
        elif language == "text" and found:
            found[-1][2].extend(line for line in text.splitlines() if line.strip())
    return found


def run(chosen):
    script = "set -euo pipefail\n"
    for number, (_, text, _) in enumerate(chosen):
        script += "echo '@@@ %d'\n%s\n" % (number, text)
    result = subprocess.run(["bash", "-c", script], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            universal_newlines=True)
    outputs = {}
    current = None
    for line in result.stdout.splitlines():
        marker = re.match(r"^@@@ (\d+)$", line)
        if marker:
            current = int(marker.group(1))
            print("$ " + chosen[current][1].replace("\n", "\n$ ").rstrip("$ "), flush=True)
            outputs[current] = []
        elif current is not None:
            print(line)
            outputs[current].append(line.rstrip())
    if result.returncode != 0:
        print("guide: FAILED: the block above ended with status %d" % result.returncode)
        return 1
    failed = 0
    for number, (_, text, expected) in enumerate(chosen):
        for line in expected:
            if line.rstrip() not in outputs.get(number, []):
                print("guide: FAILED: %r did not print %r" % (text.splitlines()[0], line))
                failed = 1
    return failed


def main(args):
    if len(args) != 3 or args[1] not in ("--as", "--tree"):
        print(__doc__, file=sys.stderr)
        return 2
    guide, mode, value = args
    if mode == "--tree":
        script = [line.strip() for line in open(value, encoding="utf-8")]
        missing = [line for kind, text, _ in blocks(guide) if kind == "tree" for line in text.splitlines()
                   if not any(line.strip() in command for command in script)]
        for line in missing:
            print("guide: FAILED: %s does not run %r" % (value, line))
        return 1 if missing else 0
    chosen = [block for block in blocks(guide) if block[0] == value]
    if not chosen:
        print("guide: FAILED: no blocks for %s" % value)
        return 1
    status = run(chosen)
    print("guide: %d blocks for %s %s" % (len(chosen), value, "passed" if status == 0 else "failed"))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

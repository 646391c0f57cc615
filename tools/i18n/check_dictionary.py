#!/usr/bin/env python3
"""Checks the dictionary tables against the expected shape.

Usage:
    check_dictionary.py [--dictionary PATH] [--inventory PATH] [--other PATH]

Defaults: locales/en.json and locales/inventory/quoted-keys.txt of this
repository.  --other names a second table (for example locales/ar.json) that
must hold exactly the same keys with the same placeholders.

Prints the key count of every family next to the expected count and fails
(exit status 1) on any difference, on a key of an unknown family, on a key
written twice in the JSON text, on an empty text, on a placeholder outside the
closed list, and on an inventory key that the dictionary lacks.

Standard library only.
"""

import argparse
import json
import os
import re
import sys

# Family -> number of keys, in the order of the family table.
EXPECTED_FAMILIES = (
    ("app", 1), ("brand", 2), ("aria", 2), ("title", 2), ("topbar", 2),
    ("page", 4), ("sidebar", 27), ("pageDesc", 27), ("dashboard", 46),
    ("token", 1),
    ("hero", 6), ("overview", 15), ("setup", 30), ("notifications", 12),
    ("runtime", 7), ("core", 12), ("account", 5), ("message", 36),
    ("creatorSetup", 29), ("tiktok", 23),
    ("widgetLinks", 13),
    ("overlays", 25), ("alerts", 20), ("goals", 10), ("effects", 17),
    ("rankings", 36), ("supporters", 23), ("analytics", 19),
    ("sync", 27), ("archive", 35),
    ("comments", 21), ("bot", 18), ("loyalty", 21),
    ("social", 33), ("challenges", 20), ("settingsDesktop", 15),
    ("live", 36), ("event", 14), ("snapshot", 11),
    ("capture", 29), ("liveTest", 12),
    ("engine", 175), ("trigger", 8), ("output", 6), ("filter", 1),
    ("tts", 49),
    ("assets", 38),
    ("obs", 47),
    ("release", 46),
    ("access", 32), ("duration", 3),
)
EXPECTED_TOTAL = 1149

PLACEHOLDERS = frozenset((
    "accepted", "coins", "comment", "count", "current", "date", "done",
    "elapsed", "emote", "gift", "key", "kind", "label", "likes", "logs",
    "name", "number", "path", "reason", "result", "screen", "seconds",
    "sessions", "source", "status", "text", "time", "total", "user",
    "username",
))

PLACEHOLDER_PATTERN = re.compile(r"\{([A-Za-z]+)\}")
KEY_PATTERN = re.compile(r"[A-Za-z][A-Za-z0-9_-]*(?:\.[A-Za-z0-9_-]+)+")

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))


def load_table(path, problems):
    """Reads a flat JSON object, reporting keys that occur twice in the text."""

    def no_duplicates(pairs):
        seen = {}
        for key, value in pairs:
            if key in seen:
                problems.append(f"{path}: key {key} is written twice")
            seen[key] = value
        return seen

    with open(path, encoding="utf-8") as handle:
        table = json.load(handle, object_pairs_hook=no_duplicates)
    if not isinstance(table, dict):
        raise ValueError(f"{path}: the top level is not an object")
    for key, text in table.items():
        if not isinstance(text, str):
            problems.append(f"{path}: {key} has a value that is not text")
    return table


def check_texts(path, table, problems):
    for key, text in table.items():
        if not KEY_PATTERN.fullmatch(key):
            problems.append(f"{path}: {key} is not a dotted key")
        if not isinstance(text, str):
            continue
        if not text.strip():
            problems.append(f"{path}: {key} has an empty text")
        for name in PLACEHOLDER_PATTERN.findall(text):
            if name not in PLACEHOLDERS:
                problems.append(
                    f"{path}: {key} uses the unknown placeholder {{{name}}}")


def family_counts(path, table, problems):
    expected = dict(EXPECTED_FAMILIES)
    counts = {family: 0 for family in expected}
    for key in table:
        family = key.split(".", 1)[0]
        if family in counts:
            counts[family] += 1
        else:
            problems.append(f"{path}: {key} belongs to no known family")
    return counts


def print_counts(counts, problems):
    print(f"{'family':<18}{'expected':>9}{'actual':>8}")
    for family, expected in EXPECTED_FAMILIES:
        actual = counts[family]
        mark = "" if actual == expected else "   <-- differs"
        print(f"{family:<18}{expected:>9}{actual:>8}{mark}")
        if actual != expected:
            problems.append(
                f"family {family}: expected {expected}, found {actual}")
    total = sum(counts.values())
    print(f"{'total':<18}{EXPECTED_TOTAL:>9}{total:>8}")
    if total != EXPECTED_TOTAL:
        problems.append(f"total: expected {EXPECTED_TOTAL}, found {total}")


def compare_tables(main_path, main, other_path, other, problems):
    for key in sorted(set(main) - set(other)):
        problems.append(f"{other_path}: lacks {key}")
    for key in sorted(set(other) - set(main)):
        problems.append(f"{other_path}: has {key}, which {main_path} lacks")
    for key in sorted(set(main) & set(other)):
        if not isinstance(main[key], str) or not isinstance(other[key], str):
            continue
        ours = sorted(PLACEHOLDER_PATTERN.findall(main[key]))
        theirs = sorted(PLACEHOLDER_PATTERN.findall(other[key]))
        if ours != theirs:
            problems.append(
                f"{other_path}: {key} has placeholders {theirs}, "
                f"{main_path} has {ours}")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("--dictionary",
                        default=os.path.join(REPO_ROOT, "locales", "en.json"))
    parser.add_argument("--inventory",
                        default=os.path.join(REPO_ROOT, "locales", "inventory",
                                             "quoted-keys.txt"))
    parser.add_argument("--other", help="a second table with the same keys")
    args = parser.parse_args(argv[1:])

    problems = []
    try:
        table = load_table(args.dictionary, problems)
        with open(args.inventory, encoding="utf-8") as handle:
            inventory = [line.strip() for line in handle if line.strip()]
        other = load_table(args.other, problems) if args.other else None
    except (OSError, ValueError) as error:
        print(f"check_dictionary: {error}", file=sys.stderr)
        return 1

    check_texts(args.dictionary, table, problems)
    print_counts(family_counts(args.dictionary, table, problems), problems)

    missing = [key for key in inventory if key not in table]
    for key in missing:
        problems.append(f"{args.dictionary}: lacks the quoted key {key}")
    print(f"inventory: {len(inventory)} quoted keys, "
          f"{len(inventory) - len(missing)} present")

    if other is not None:
        check_texts(args.other, other, problems)
        compare_tables(args.dictionary, table, args.other, other, problems)

    for problem in problems:
        print(f"problem: {problem}", file=sys.stderr)
    if problems:
        return 1
    print("dictionary ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

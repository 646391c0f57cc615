#!/usr/bin/env python3
"""Lists the dictionary keys that the product reference text quotes.

Usage:
    extract_quoted_keys.py DOCUMENT            one key per line, sorted
    extract_quoted_keys.py --texts DOCUMENT    JSON object key -> English text,
                                               for the keys quoted with their text

A dictionary key is a backticked dotted name ("`obs.connectFailed`") whose first
word is one of the dictionary's families.  The input document also backticks
record fields, function names, storage keys and widget keys; the family test
drops nearly all of them, and NOT_KEYS drops the few that happen to start with
a family word.  Patterns such as `capture.status.<status>` or a bare prefix
such as `sync.status.` are not keys and are skipped by the name pattern.

With --texts, the English text of a key is the straight double-quoted text
written right after it ("`engine.queueFull` "Queue is full. ...""); texts in
curly single quotes are sample input, never dictionary text.  Keys whose text
is given elsewhere (in another table column, or only by its role) are absent
from that output.

Standard library only, so it runs anywhere the repository is checked out.
"""

import json
import re
import sys

USAGE = "usage: extract_quoted_keys.py [--texts] DOCUMENT"

# Families of the dictionary, in the order of the family table.
FAMILIES = (
    "app", "brand", "aria", "title", "topbar", "page", "sidebar", "pageDesc",
    "dashboard", "token", "hero", "overview", "setup", "notifications",
    "runtime", "core", "account", "message", "creatorSetup", "tiktok",
    "widgetLinks", "overlays", "alerts", "goals", "effects", "rankings",
    "supporters", "analytics", "sync", "archive", "comments", "bot", "loyalty",
    "social", "challenges", "settingsDesktop", "live", "event", "snapshot",
    "capture", "liveTest", "engine", "trigger", "output", "filter", "tts",
    "assets", "obs", "release", "access", "duration",
)

# Backticked dotted names that start with a family word but name something
# else: fields of the sync document and the webview bridge's invoke function.
NOT_KEYS = frozenset({
    "core.invoke",
    "runtime.status",
    "setup.account.displayName",
    "setup.account.email",
    "setup.account.tiktokHandle",
})

# Two or more words joined by "."; words may hold "-" and "_"
# (`access.loyalty-bot`, `tiktok.state.needs_login`).
KEY_PATTERN = re.compile(r"[A-Za-z][A-Za-z0-9_-]*(?:\.[A-Za-z0-9_-]+)+")

# A backticked token, optionally followed by one space and a straight
# double-quoted text on the same line.
QUOTED = re.compile(r'`([^`\n]+)`(?: "([^"\n]*)")?')


def is_dictionary_key(token):
    if not KEY_PATTERN.fullmatch(token):
        return False
    if token in NOT_KEYS:
        return False
    return token.split(".", 1)[0] in FAMILIES


def scan(text):
    """Returns (keys, texts): every quoted key, and the first text seen per key.

    Raises ValueError when one key is quoted with two different texts, since
    the dictionary can hold only one of them.
    """
    keys = set()
    texts = {}
    for match in QUOTED.finditer(text):
        token, quoted = match.group(1), match.group(2)
        if not is_dictionary_key(token):
            continue
        keys.add(token)
        if quoted is None:
            continue
        previous = texts.setdefault(token, quoted)
        if previous != quoted:
            raise ValueError(
                f"{token} is quoted with two texts: {previous!r} and {quoted!r}")
    return keys, texts


def main(argv):
    args = argv[1:]
    want_texts = False
    if args and args[0] == "--texts":
        want_texts = True
        args = args[1:]
    if len(args) != 1:
        print(USAGE, file=sys.stderr)
        return 2
    try:
        with open(args[0], encoding="utf-8") as handle:
            document = handle.read()
    except OSError as error:
        print(f"cannot read {args[0]}: {error}", file=sys.stderr)
        return 1
    try:
        keys, texts = scan(document)
    except ValueError as error:
        print(error, file=sys.stderr)
        return 1
    if want_texts:
        ordered = {key: texts[key] for key in sorted(texts)}
        print(json.dumps(ordered, ensure_ascii=False, indent=2))
    else:
        for key in sorted(keys):
            print(key)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

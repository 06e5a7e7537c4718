#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fails when a string literal in src/ that a user can see names another platform.

A literal counts as user-visible unless it is an argument (at any depth) of a logging call:
log lines are diagnostics and keep their wording. Comments, #include lines and identifiers
are not looked at. Where a stored format or key needs such a word, ALLOWED names the file, the
literal's text and the reason.

Usage: check_platform_words.py <src folder>   (no argument: ../../src from this file)
"""
import pathlib
import re
import sys

FORBIDDEN = re.compile(r"⌘|\\u2318|⌥|\\u2325|\bFinder\b|\bMacs?\b|\bMacintosh\b|\bApple\b|\bApp Store\b|iCloud|CloudKit"
                       r"|\bDeveloper ID\b|\biPhones?\b|\biPads?\b|\biOS\b|\bApp Sandbox\b|[Ss]ecurity-scoped")

# Calls whose string arguments end up only in log files or on stderr.
LOG_CALLS = {"VT_LOG", "VT_BLOG", "log", "printDiagnosticLine", "line", "trace", "debugLog"}

# (path relative to src, a piece of the literal) -> why the word must stay.
ALLOWED = {
    ("Sync/Downstream/XMPSyncApplierDocument.cpp", "non e' su questo Mac"):
        "a Skipped outcome's reason, written only to the sync log",
    ("Publish/Store/PublishedGalleryStore.cpp", "\\u2318J"):
        "a removal reason's stored raw value, read back from the gallery store by every copy",
    ("Publish/Store/PublishedGalleryStore.cpp", "rifatta come share iCloud"):
        "a removal reason's stored raw value, read back from the gallery store by every copy",
    ("Publish/PublishValues.cpp", "iCloudShare"):
        "a gallery kind's raw value, stored in the gallery records that every copy reads",
    ("Publish/PublishedGalleryEntry.cpp", "iCloudShare"):
        "a gallery kind's raw value, stored in the gallery records that every copy reads",
    ("Cloud/Client/Container.h", "iCloud.ostrelapp.plumbrook"):
        "the container identifier, the key of every record stored in the cloud store",
    ("Publish/Service/CloudKitPublishService.h", "iCloud.ostrelapp.plumbrook"):
        "the container identifier, the key of every record stored in the cloud store",
    ("Publish/SharedGallery/SharedGalleryService.h", "iCloud.ostrelapp.plumbrook"):
        "the container identifier, the key of every record stored in the cloud store",
    ("App/AppDelegate.cpp", "logCloudKitEnvironment"):
        "the name of a launch step, seen only in the start-up trace",
}

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}


def literals(code):
    """Yields (start, end, text) of each string literal; comments are blanked in `code` copy."""
    out = []
    blanked = list(code)
    i, n = 0, len(code)
    while i < n:
        c = code[i]
        if code.startswith("//", i):
            j = code.find("\n", i)
            j = n if j < 0 else j
            blanked[i:j] = " " * (j - i)
            i = j
        elif code.startswith("/*", i):
            j = code.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blanked[i:j] = [ch if ch == "\n" else " " for ch in code[i:j]]
            i = j
        elif c == "'":
            # A character literal, or a digit separator (1'000) which has no closing quote nearby.
            m = re.match(r"'(\\.|[^'\\\n])+'", code[i:])
            if m and not (i > 0 and code[i - 1].isalnum()):
                i += m.end()
            else:
                i += 1
        elif c == '"':
            raw = re.search(r"(?:u8|u|U|L)?R$", code[max(0, i - 3):i])
            if raw:
                m = re.match(r'"([^(\s]*)\(', code[i:])
                close = ")" + m.group(1) + '"'
                j = code.find(close, i + m.end())
                out.append((i, j + len(close), code[i + m.end():j]))
                i = j + len(close)
                continue
            j = i + 1
            while j < n and code[j] != '"':
                j += 2 if code[j] == "\\" else 1
            out.append((i, j + 1, code[i + 1:j]))
            i = j + 1
        else:
            i += 1
    return out, "".join(blanked)


def in_log_call(code, start):
    """True when the literal at `start` sits inside the parentheses of a logging call."""
    depth = 0
    i = start - 1
    while i >= 0:
        c = code[i]
        if c == ")":
            depth += 1
        elif c == "(":
            if depth == 0:
                m = re.search(r"([A-Za-z_][A-Za-z_0-9]*)\s*$", code[:i])
                if m and m.group(1) in LOG_CALLS:
                    return True
            else:
                depth -= 1
        elif c in ";{}" and depth == 0:
            return False
        elif c == '"':
            # Skip back over an earlier literal so its contents do not count as code.
            k = i - 1
            while k >= 0 and not (code[k] == '"' and code[k - 1] != "\\"):
                k -= 1
            i = k
        i -= 1
    return False


def findings(src):
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES:
            continue
        rel = path.relative_to(src).as_posix()
        code = path.read_text(encoding="utf-8")
        spans, blanked = literals(code)
        for start, end, text in spans:
            if not FORBIDDEN.search(text):
                continue
            line_start = blanked.rfind("\n", 0, start) + 1
            if blanked[line_start:start].lstrip().startswith("#"):
                continue  # #include and other directives
            if in_log_call(blanked, start):
                continue
            if any(rel == f and piece in text for f, piece in ALLOWED):
                continue
            found.append(f"{rel}:{code.count(chr(10), 0, start) + 1}: \"{text}\"")
    return found


def main():
    src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2] / "src"
    if not src.is_dir():
        print(f"no source folder at {src}", file=sys.stderr)
        return 2
    found = findings(src)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} user-visible text(s) name another platform; say what this build does instead, "
              "or add a reasoned entry to ALLOWED.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

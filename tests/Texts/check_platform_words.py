#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fails when a string literal in src/ names another platform or is not in English.

Every literal counts, log lines too: the log panel shows them. Comments, #include lines and
identifiers are not looked at. Where a stored format or key needs such a word, ALLOWED names
the file, the literal's text and the reason.

Usage: check_platform_words.py <src folder>   (no argument: ../../src from this file)
"""
import pathlib
import re
import sys

FORBIDDEN = re.compile(r"⌘|\\u2318|⌥|\\u2325|\bFinder\b|\bMacs?\b|\bmacOS\b|\bMacintosh\b|\bApple\b|\bApp Store\b|iCloud|CloudKit"
                       r"|\bDeveloper ID\b|\biPhones?\b|\biPads?\b|\biOS\b|\bApp Sandbox\b|[Ss]ecurity-scoped")

# Words of the Italian texts this program once had, none of them an English word: a literal
# holding one is not in English.
ITALIAN = re.compile(r"(?<![\w'])(?:della|delle|degli|dello|nella|nelle|negli|nessun|nessuna|nessuno|perch[eé]|"
                     r"gi[aà]|pi[uù]|pu[oò]|cartell[ae]|immagin[ei]|fallit[oaie]|scritt[oaie]|riprovo|tengo|"
                     r"lascio|sono|quest[oaie]|quando|viene|ancora|senza|dopo|condivis[oaie]|anteprim[ae]|"
                     r"miniatur[ae]|livell[oi]|elementi|attesa|ombra|errore|impossibile|sviluppo|originali|"
                     r"cancellazion[ei]|rifiutat[oaie]|accettat[oaie]|dispositiv[oi]|galleri[ae]|utente|"
                     r"illeggibile|leggibile|tolt[oaie]|pannello|elenco|foto|di|da|negat[oaie]|permesso|esaurit[oaie]|memoria|"
                     r"sconosciut[oaie]|assente|rimess[oaie]|spent[oaie]|acces[oaie]|qualcuno|mosaico|impronta|copia|"
                     r"apertura|consegna|rifiuto|installat[oaie]|celle|simbolico|rileggo|originale|richiest[ae]|dimenticat[oaie]|approvat[oaie]|saltat[oaie]|precedent[ei])(?![\w'])|\b(?:non|c)\s?e'",
                     re.I)

# (path relative to src, a piece of the literal) -> why the word must stay.
ALLOWED = {
    ("Publish/Store/PublishedGalleryStore.cpp", "Unpublish dal pannello"):
        "a removal reason's stored raw value, read back from the gallery store by every copy",
    ("Publish/Store/PublishedGalleryStore.cpp", "tolta solo dall'elenco"):
        "a removal reason's stored raw value, read back from the gallery store by every copy",
    ("SharedFolders/Catalog/LocalNames.h", "Condivisa"):
        "the name earlier copies gave to shared files and folders without a usable name, kept on disk",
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
    ("Utils/CloudKit/CloudKitEnvironment.cpp", "icloud-container-environment"):
        "the key of the entitlements file the build writes",
    ("Sync/Engine/SyncEngineController.cpp", "iCloud.ostrelapp.plumbrook"):
        "the container identifier, the key of every record stored in the cloud store",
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


def findings(src):
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES:
            continue
        rel = path.relative_to(src).as_posix()
        code = path.read_text(encoding="utf-8")
        spans, blanked = literals(code)
        for start, end, text in spans:
            if not FORBIDDEN.search(text) and not ITALIAN.search(text):
                continue
            line_start = blanked.rfind("\n", 0, start) + 1
            if blanked[line_start:start].lstrip().startswith("#"):
                continue  # #include and other directives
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
        print(f"{len(found)} text(s) name another platform or are not in English; say what this build does, in "
              "English, or add a reasoned entry to ALLOWED.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

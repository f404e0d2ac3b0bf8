#!/usr/bin/env python3
"""Builds the sentence files of the language-detection test from the
translation catalogues installed on a Debian machine.

Usage: make_sentences.py OUTPUT_DIR [EXTRA_ROOT]

EXTRA_ROOT is a folder into which the packages libreoffice-l10n-zu and
firefox-esr-l10n-ur were unpacked (apt-get download, dpkg-deb -x): the
system catalogues hold almost no Zulu or Urdu sentences.

Each language gets up to PER_LANGUAGE sentences, drawn in turn from its
catalogues, shuffled with a fixed seed and dealt alternately into
tune.tsv and heldout.tsv (language code, package, sentence).
"""
import collections
import gettext
import glob
import os
import random
import re
import sys
import unicodedata
import zipfile

PER_LANGUAGE = 100
LOCALE = "/usr/share/locale"

# Source code -> catalogue locales.
LOCALES = {
    "zh": ["zh_CN", "zh_TW"], "pt": ["pt", "pt_BR"], "no": ["nb"],
}
CODES = ["en", "ru", "zh", "es", "pt", "it", "bn", "fr", "de", "uk", "ar", "hi",
         "ja", "he", "pl", "ko", "no", "da", "sv", "fi", "tr", "nl", "hu", "cs",
         "el", "bg", "mr", "kn", "ro", "sl", "hr", "sr", "lt", "lv", "et", "ta",
         "vi", "ur", "th", "gu", "pa", "id", "te", "fa", "ml", "zu", "sk", "ca"]
# Scripts written without blanks between words: a sentence is twelve
# characters or more instead of six words or more.
UNSPACED = {"zh", "ja", "th"}

# The script that most letters of a sentence must be in.
SCRIPT = {
    "ru": "CYRILLIC", "uk": "CYRILLIC", "bg": "CYRILLIC", "sr": "CYRILLIC",
    "zh": "CJK", "ja": "CJK", "ko": "HANGUL", "ar": "ARABIC", "fa": "ARABIC",
    "ur": "ARABIC", "he": "HEBREW", "el": "GREEK", "hi": "DEVANAGARI",
    "mr": "DEVANAGARI", "bn": "BENGALI", "kn": "KANNADA", "ta": "TAMIL",
    "te": "TELUGU", "ml": "MALAYALAM", "gu": "GUJARATI", "pa": "GURMUKHI",
    "th": "THAI",
}
# Catalogues of names (countries, languages, keyboard layouts), not sentences.
NAME_LISTS = {"iso-codes", "xkb-data", "tzdata"}
# A sentence ends with one of these (Thai marks the end of a sentence with
# a blank, if at all).
FULL_STOPS = ".!?\u2026\u3002\uff01\uff1f\u0964\u06d4\u061f"
REJECT = set("%{}<>\\$_~&|@#=/[]*^`")


def script_of(c):
    name = unicodedata.name(c, "")
    if "CJK" in name or "HIRAGANA" in name or "KATAKANA" in name:
        return "CJK"
    return name.split(" ")[0]


def installed_files():
    """Path -> Debian package, from dpkg's file lists."""
    owner = {}
    for listing in glob.glob("/var/lib/dpkg/info/*.list"):
        package = os.path.basename(listing)[:-5].split(":")[0]
        with open(listing, encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.endswith(".mo\n"):
                    owner[line[:-1]] = package
    return owner


OWNER = installed_files()


def package_of(path):
    return OWNER.get(path, "?")


def catalogue(path):
    """(msgid, msgstr) pairs of a .mo file, plural forms left out."""
    try:
        with open(path, "rb") as f:
            items = gettext.GNUTranslations(f)._catalog.items()
    except Exception:
        return []
    return [(k.split("\x04")[-1], v) for k, v in items if isinstance(k, str) and k]


def is_sentence(code, text, source):
    if not text or "\n" in text or len(text) > 250 or "http" in text:
        return False
    if any(c in REJECT for c in text) or any(w.startswith("-") for w in text.split()):
        return False
    if code in UNSPACED:
        if sum(1 for c in text if not c.isspace()) < 12:
            return False
    elif len(text.split()) < 6:
        return False
    if code != "th" and text.rstrip("\"'\u00bb\u201d\u300d)")[-1:] not in FULL_STOPS:
        return False
    letters = [c for c in text if c.isalpha()]
    if not letters:
        return False
    want = SCRIPT.get(code, "LATIN")
    if sum(1 for c in letters if script_of(c) == want) < 0.8 * len(letters):
        return False
    if code == "ja" and not any(0x3040 <= ord(c) <= 0x30FF for c in text):
        return False
    # An untranslated or half-translated message is not a sentence of the
    # language: most of its words would be those of the English original.
    if source and code != "en" and want == "LATIN":
        english = set(w.lower() for w in re.findall(r"\w+", source))
        words = [w.lower() for w in re.findall(r"\w+", text)]
        if sum(1 for w in words if w in english) * 2 > len(words):
            return False
    return True


def candidates(code, extra):
    """Package -> sentences of one language, each package's in file order."""
    by_package = collections.defaultdict(list)
    if code == "en":
        files = sorted(glob.glob(f"{LOCALE}/de/LC_MESSAGES/*.mo"))
        for path in files:
            for msgid, _ in catalogue(path):
                by_package[package_of(path)].append((msgid, None))
    else:
        for loc in LOCALES.get(code, [code]):
            for path in sorted(glob.glob(f"{LOCALE}/{loc}/LC_MESSAGES/*.mo")):
                for msgid, msgstr in catalogue(path):
                    by_package[package_of(path)].append((msgstr, msgid))
    if extra and code == "zu":
        for path in sorted(glob.glob(f"{extra}/usr/lib/libreoffice/program/resource/zu/LC_MESSAGES/*.mo")):
            for msgid, msgstr in catalogue(path):
                by_package["libreoffice-l10n-zu"].append((msgstr, msgid))
    if extra and code == "ur":
        for xpi in glob.glob(f"{extra}/usr/lib/firefox-esr/browser/extensions/langpack-ur@*.xpi"):
            with zipfile.ZipFile(xpi) as z:
                for name in sorted(n for n in z.namelist() if n.endswith(".ftl")):
                    for line in z.read(name).decode("utf-8").splitlines():
                        m = re.match(r"^[a-z][\w-]* = (.+)$", line)
                        if m:
                            by_package["firefox-esr-l10n-ur"].append((m.group(1), None))
    result = {}
    seen = set()
    for package, pairs in sorted(by_package.items()):
        if package in NAME_LISTS:
            continue
        kept = []
        for text, source in pairs:
            text = " ".join(text.split())
            key = text.lower()
            if key not in seen and is_sentence(code, text, source):
                seen.add(key)
                kept.append(text)
        if kept:
            result[package] = kept
    return result


def pick(by_package, rng):
    """Up to PER_LANGUAGE sentences, taken from the packages in turn."""
    pools = {p: rng.sample(s, len(s)) for p, s in sorted(by_package.items())}
    chosen = []
    while len(chosen) < PER_LANGUAGE and any(pools.values()):
        for package in sorted(pools):
            if pools[package] and len(chosen) < PER_LANGUAGE:
                chosen.append((package, pools[package].pop()))
    return chosen


def main():
    out = sys.argv[1]
    extra = sys.argv[2] if len(sys.argv) > 2 else None
    rng = random.Random(20261215)
    with open(os.path.join(out, "tune.tsv"), "w", encoding="utf-8") as tune, \
         open(os.path.join(out, "heldout.tsv"), "w", encoding="utf-8") as heldout:
        for code in CODES:
            chosen = pick(candidates(code, extra), rng)
            rng.shuffle(chosen)
            for i, (package, text) in enumerate(chosen):
                (tune if i % 2 == 0 else heldout).write(f"{code}\t{package}\t{text}\n")
            print(code, len(chosen), file=sys.stderr)


if __name__ == "__main__":
    main()

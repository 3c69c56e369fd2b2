#!/usr/bin/python3
"""Makes the interface's font folder from Debian's Noto fonts.

Copies the Noto fonts the interface declares, builds the "BaR Paleo 2.0"
stand-in from Noto Sans Phoenician (the Hebrew consonants, maqaf and sof pasuq
mapped to the Phoenician letters), copies the licence and notice files beside
them and writes SOURCES.md with each file's source and SHA-256 digest.

usage: build_fonts.py <noto-folder> <out-folder>
"""

import hashlib
import os
import shutil
import subprocess
import sys

from fontTools.ttLib import TTFont

COPIED = [
    "NotoSans-Regular.ttf",
    "NotoSans-Medium.ttf",
    "NotoSans-SemiBold.ttf",
    "NotoSans-Bold.ttf",
    "NotoSansHebrew-Regular.ttf",
    "NotoSansHebrew-Bold.ttf",
    "NotoSansSyriac-Regular.ttf",
    "NotoSansEthiopic-Regular.ttf",
    "NotoSansSamaritan-Regular.ttf",
    "NotoSansPhoenician-Regular.ttf",
]
NOTICES = ["LICENSE", "NOTICES-script-fonts.txt", "OFL-BaR-Paleo-2.0.txt"]
PALEO = "BaRPaleo2.0-Regular.ttf"
PALEO_FAMILY = "BaR Paleo 2.0"
PACKAGE = "fonts-noto-core"
# Debian 12 ships the medium and semi-bold weights of Noto Sans apart from the
# core fonts.
EXTRA_PACKAGE = "fonts-noto-extra"
EXTRA = {"NotoSans-Medium.ttf", "NotoSans-SemiBold.ttf"}

# Hebrew consonants, in alphabet order with their final forms, to the
# Phoenician letter that each continues.
HEBREW_TO_PHOENICIAN = {
    0x05D0: 0x10900,  # alef
    0x05D1: 0x10901,  # bet
    0x05D2: 0x10902,  # gimel
    0x05D3: 0x10903,  # dalet
    0x05D4: 0x10904,  # he
    0x05D5: 0x10905,  # vav
    0x05D6: 0x10906,  # zayin
    0x05D7: 0x10907,  # het
    0x05D8: 0x10908,  # tet
    0x05D9: 0x10909,  # yod
    0x05DA: 0x1090A,  # final kaf
    0x05DB: 0x1090A,  # kaf
    0x05DC: 0x1090B,  # lamed
    0x05DD: 0x1090C,  # final mem
    0x05DE: 0x1090C,  # mem
    0x05DF: 0x1090D,  # final nun
    0x05E0: 0x1090D,  # nun
    0x05E1: 0x1090E,  # samekh
    0x05E2: 0x1090F,  # ayin
    0x05E3: 0x10910,  # final pe
    0x05E4: 0x10910,  # pe
    0x05E5: 0x10911,  # final tsadi
    0x05E6: 0x10911,  # tsadi
    0x05E7: 0x10912,  # qof
    0x05E8: 0x10913,  # resh
    0x05E9: 0x10914,  # shin
    0x05EA: 0x10915,  # tav
    0x05BE: 0x1091F,  # maqaf: the word separator
    0x05C3: 0x1091F,  # sof pasuq: the word separator
}


def build_paleo(source, target):
    font = TTFont(source)
    phoenician = font.getBestCmap()
    mapping = {hebrew: phoenician[letter] for hebrew, letter in HEBREW_TO_PHOENICIAN.items()}
    mapping[0x0020] = phoenician[0x0020]
    for table in font["cmap"].tables:
        if table.isUnicode():
            table.cmap = {code: glyph for code, glyph in mapping.items() if code <= 0xFFFF or table.format in (12, 13)}
    font["cmap"].tables = [t for t in font["cmap"].tables if t.isUnicode()]
    names = {
        1: PALEO_FAMILY,
        3: "2.000;BaRPaleo2.0-Regular (stand-in made from Noto Sans Phoenician)",
        4: PALEO_FAMILY + " Regular",
        6: "BaRPaleo2.0-Regular",
        7: "",
        10: "A stand-in for BaR Paleo 2.0, made from Noto Sans Phoenician.",
    }
    name_table = font["name"]
    for record in list(name_table.names):
        if record.nameID in (16, 17, 21, 22):
            name_table.removeNames(nameID=record.nameID)
    for name_id, text in names.items():
        if text:
            name_table.setName(text, name_id, 3, 1, 0x409)
            name_table.setName(text, name_id, 1, 0, 0)
        else:
            name_table.removeNames(nameID=name_id)
    if "DSIG" in font:
        del font["DSIG"]  # the signature no longer matches
    font["OS/2"].recalcUnicodeRanges(font)
    font["OS/2"].usFirstCharIndex = min(mapping)
    font["OS/2"].usLastCharIndex = max(c for c in mapping if c <= 0xFFFF)
    font.recalcTimestamp = False  # the same input gives the same file
    font.save(target)


def digest(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def package_version(package=PACKAGE):
    try:
        return subprocess.run(
            ["dpkg-query", "-W", "-f=${Version}", package],
            check=True, capture_output=True, text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown version"


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    noto, out = argv[1], argv[2]
    here = os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out, exist_ok=True)
    for name in COPIED:
        shutil.copyfile(os.path.join(noto, name), os.path.join(out, name))
    build_paleo(os.path.join(noto, "NotoSansPhoenician-Regular.ttf"), os.path.join(out, PALEO))
    for name in NOTICES:
        shutil.copyfile(os.path.join(here, name), os.path.join(out, name))

    version = package_version()
    extra_version = package_version(EXTRA_PACKAGE)
    lines = [
        "# Fonts",
        "",
        "| File | Source | SHA-256 |",
        "|---|---|---|",
    ]
    for name in COPIED:
        source = f"{EXTRA_PACKAGE} {extra_version}" if name in EXTRA else f"{PACKAGE} {version}"
        lines.append(f"| {name} | Debian {source}, unchanged | {digest(os.path.join(out, name))} |")
    lines.append(
        f"| {PALEO} | made at build time from NotoSansPhoenician-Regular.ttf of Debian {PACKAGE} "
        f"{version} with python3-fonttools (see OFL-BaR-Paleo-2.0.txt) | {digest(os.path.join(out, PALEO))} |")
    lines.append(f"| LICENSE | the SIL Open Font License 1.1 as Debian {PACKAGE} carries it "
                 f"(/usr/share/doc/{PACKAGE}/copyright) | {digest(os.path.join(out, 'LICENSE'))} |")
    for name in NOTICES[1:]:
        lines.append(f"| {name} | written for this program | {digest(os.path.join(out, name))} |")
    lines.append("")
    with open(os.path.join(out, "SOURCES.md"), "w", encoding="utf-8") as file:
        file.write("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv)

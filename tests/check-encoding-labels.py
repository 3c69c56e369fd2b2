#!/usr/bin/python3
# Compares the import's table of encoding labels (label_table in
# engine/src/import/encoding.cpp) with python3-webencodings, Debian's copy
# of the WHATWG Encoding Standard's labels:
#   - every label webencodings knows is in the table, naming the same
#     encoding (case aside), except those the standard has since made
#     "replacement" (webencodings 0.5 still lists iso-2022-kr and
#     hz-gb-2312 as encodings of their own);
#   - the table's other labels are exactly those the standard added since.
#
#   check-encoding-labels.py SOURCE-ROOT
import re
import sys

import webencodings.labels

NOW_REPLACEMENT = {"iso-2022-kr", "hz-gb-2312"}
ADDED = {
    "unicode11utf8": "utf-8", "unicode20utf8": "utf-8", "x-unicode20utf8": "utf-8",
    "koi8-ru": "koi8-u", "unicodefffe": "utf-16be", "csunicode": "utf-16le",
    "iso-10646-ucs-2": "utf-16le", "ucs-2": "utf-16le", "unicode": "utf-16le",
    "unicodefeff": "utf-16le", "iso-2022-cn": "replacement",
    "iso-2022-cn-ext": "replacement", "replacement": "replacement",
}

source = open(sys.argv[1] + "/engine/src/import/encoding.cpp", encoding="utf-8").read()
block = re.search(r"label_table\[\] = \{(.*?)\n\};", source, re.S)
if not block:
    sys.exit("check-encoding-labels: no label_table in encoding.cpp")
table = {}
for label, name in re.findall(r'\{"([^"]*)", "([^"]*)"\}', block.group(1)):
    if label in table:
        sys.exit(f"check-encoding-labels: {label} is listed twice")
    table[label] = name.lower()

problems = []
for label, name in webencodings.labels.LABELS.items():
    expected = "replacement" if name in NOW_REPLACEMENT else name
    if table.get(label) != expected:
        problems.append(f"{label}: table says {table.get(label)}, standard says {expected}")
for label, name in table.items():
    if label not in webencodings.labels.LABELS and ADDED.get(label) != name:
        problems.append(f"{label}: not a label of the standard")
for label in ADDED:
    if label not in table:
        problems.append(f"{label}: missing")
if problems:
    sys.exit("check-encoding-labels:\n  " + "\n  ".join(problems))
print(f"check-encoding-labels: {len(table)} labels agree with webencodings "
      f"{webencodings.VERSION}")

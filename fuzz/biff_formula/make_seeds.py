#!/usr/bin/python3
# Writes the seeds of fuzz/biff_formula/corpus: the tokens of every FORMULA, SHRFMLA and ARRAY record of
# tests/platform/workbook/fixtures/xls/libreoffice_formulas.xls, each behind the fuzzer's header (origin,
# row, column, token length). Needs python3-xlrd. Run from this folder: /usr/bin/python3 make_seeds.py
import os
import struct

import xlrd.compdoc

FIXTURES = "../../tests/platform/workbook/fixtures/xls"
# Record type: where the token length stands, and the origin (0 cell, 1 shared formula).
KINDS = {0x0006: (20, 0), 0x04BC: (8, 1), 0x0221: (12, 0)}

seeds = set()
for name in ["libreoffice_formulas.xls"]:
    data = open(os.path.join(FIXTURES, name), "rb").read()
    stream = xlrd.compdoc.CompDoc(data, logfile=open(os.devnull, "w")).get_named_stream("Workbook")
    pos = 0
    while pos + 4 <= len(stream):
        kind, size = struct.unpack("<HH", stream[pos:pos + 4])
        body = stream[pos + 4:pos + 4 + size]
        pos += 4 + size
        if kind in KINDS:
            at, origin = KINDS[kind]
            row = struct.unpack("<H", body[:2])[0]
            column = struct.unpack("<H", body[2:4])[0] if kind == 0x0006 else body[4]
            cce = struct.unpack("<H", body[at:at + 2])[0]
            seeds.add(struct.pack("<BHBH", origin, row, column & 0xFF, cce) + body[at + 2:])
os.makedirs("corpus", exist_ok=True)
for i, seed in enumerate(sorted(seeds)):
    with open(os.path.join("corpus", "formula_%03d" % i), "wb") as f:
        f.write(seed)

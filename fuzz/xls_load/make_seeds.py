#!/usr/bin/python3
# Writes the seeds of fuzz/xls_load/corpus that are bare Workbook streams: one small workbook per record
# type that the reader decodes, each record sound, so that mutation starts inside every decoder.
# Run from this folder: /usr/bin/python3 make_seeds.py
import os
import struct


def rec(kind, body=b""):
    return struct.pack("<HH", kind, len(body)) + body


def bof(kind):
    return rec(0x0809, struct.pack("<HHHHII", 0x0600, kind, 0x0DBB, 0x07CC, 0, 6))


EOF_ = rec(0x000A)


def cell(row, col, xf=15):
    return struct.pack("<HHH", row, col, xf)


def ustr(text, wide=False, count16=True):
    chars = text.encode("utf-16-le" if wide else "latin-1")
    head = struct.pack("<H", len(text)) if count16 else struct.pack("<B", len(text))
    return head + bytes([1 if wide else 0]) + chars


def workbook(globals_=b"", cells=b""):
    """A stream of the globals, one worksheet "S" holding `cells`, and EOF records."""
    head = bof(0x0005) + globals_
    sheet = rec(0x0085, struct.pack("<IBB", 0, 0, 0) + ustr("S", count16=False))
    offset = len(head) + len(sheet) + 4
    sheet = rec(0x0085, struct.pack("<IBB", offset, 0, 0) + ustr("S", count16=False))
    return head + sheet + EOF_ + bof(0x0010) + cells + EOF_


def sst(strings_bytes, count):
    return rec(0x00FC, struct.pack("<II", count, count) + strings_bytes)


XF = rec(0x00E0, struct.pack("<HHH", 0, 164, 1) + bytes(14))
seeds = {
    "globals_datemode": workbook(rec(0x0022, struct.pack("<H", 1))),
    "globals_window1": workbook(rec(0x003D, struct.pack("<HHHHHHHHH", 0, 0, 0x4000, 0x2000, 0x38, 0, 0, 1, 0x258))),
    "globals_format_xf": workbook(rec(0x041E, struct.pack("<H", 164) + ustr("d/m/yyyy")) + XF * 17,
                                  rec(0x0203, cell(0, 0, 16) + struct.pack("<d", 44362))),
    "globals_boundsheet_chart": workbook(rec(0x0085, struct.pack("<IBB", 0, 0, 2) + ustr("C", count16=False))
                                         + rec(0x003D, struct.pack("<HHHHHHHHH", 0, 0, 1, 1, 0x38, 1, 0, 1, 0x258))),
    "globals_filepass": workbook(rec(0x002F, struct.pack("<HHH", 1, 1, 1))),
    "globals_sst": workbook(sst(ustr("ab") + ustr("\u0e01\u0e02", True)
                                + struct.pack("<HBH", 1, 0x08, 1) + b"r" + bytes(4)
                                + struct.pack("<HBI", 1, 0x04, 2) + b"p" + bytes(2), 4),
                            rec(0x00FD, cell(0, 0) + struct.pack("<I", 1))),
    "globals_sst_continue": workbook(sst(struct.pack("<HB", 6, 0) + b"abc", 2)
                                     + rec(0x003C, b"\x01" + "def".encode("utf-16-le") + ustr("g")),
                                     rec(0x00FD, cell(0, 0) + struct.pack("<I", 0))),
    "sheet_row": workbook(cells=rec(0x0208, struct.pack("<HHHHHHI", 3, 0, 1, 255, 0, 0, 0x000F0100))),
    "sheet_number": workbook(cells=rec(0x0203, cell(0, 0) + struct.pack("<d", 1234567890123))),
    "sheet_rk": workbook(cells=b"".join(rec(0x027E, cell(0, i) + struct.pack("<I", v))
                                        for i, v in enumerate([0x3FF00000, 0x3FF00001, (42 << 2) | 2, (4242 << 2) | 3]))),
    "sheet_mulrk": workbook(cells=rec(0x00BD, struct.pack("<HH", 1, 2) + struct.pack("<HI", 15, (5 << 2) | 2)
                                      + struct.pack("<HI", 15, 0x3FF00000) + struct.pack("<H", 3))),
    "sheet_blank": workbook(cells=rec(0x0201, cell(2, 2))),
    "sheet_mulblank": workbook(cells=rec(0x00BE, struct.pack("<HHHHH", 1, 5, 15, 15, 6))),
    "sheet_labelsst": workbook(sst(ustr("x"), 1), rec(0x00FD, cell(0, 0) + struct.pack("<I", 0))),
    "sheet_label": workbook(cells=rec(0x0204, cell(0, 0) + ustr("abc")) + rec(0x0204, cell(0, 1) + ustr("\u0e44", True))),
    "sheet_rstring": workbook(cells=rec(0x00D6, cell(0, 0) + ustr("ab") + struct.pack("<H", 1) + bytes(4))),
    "sheet_boolerr": workbook(cells=rec(0x0205, cell(0, 0) + bytes([1, 0])) + rec(0x0205, cell(0, 1) + bytes([7, 1]))),
    "sheet_formula": workbook(cells=b"".join(
        rec(0x0006, cell(0, i) + value + struct.pack("<HI", 0, 0) + struct.pack("<H", 0))
        for i, value in enumerate([struct.pack("<d", 3), bytes([1, 0, 1, 0, 0, 0, 0xFF, 0xFF]),
                                   bytes([2, 0, 7, 0, 0, 0, 0xFF, 0xFF]), bytes([3, 0, 0, 0, 0, 0, 0xFF, 0xFF])]))),
    "sheet_formula_string": workbook(cells=rec(0x0006, cell(0, 0) + bytes(6) + b"\xFF\xFF" + bytes(6) + b"\x00\x00")
                                     + rec(0x0207, struct.pack("<HB", 4, 0) + b"ab")
                                     + rec(0x003C, b"\x01" + "cd".encode("utf-16-le"))),
    "sheet_embedded_chart": workbook(cells=rec(0x0203, cell(0, 0) + struct.pack("<d", 1))
                                     + bof(0x0020) + rec(0x0203, cell(9, 9) + struct.pack("<d", 2)) + EOF_),
    # A BOOLERR cut to its header as the stream's last bytes (61 in all): read before its size was checked.
    "sheet_boolerr_cut": workbook()[:-4] + rec(0x0205),
}


def font(name, twips=200, options=0, colour=0x7FFF, weight=400, underline=0, wide=False):
    return rec(0x0031, struct.pack("<HHHHHBBBB", twips, options, colour, weight, 1, underline, 2, 222, 0)
               + ustr(name, wide, count16=False))


def xf(font_=0, fmt=0, kind=0x0001, align=0x20, rotation=0, indent=0, used=0, sides=0, more=0, colours=0x20C0):
    return rec(0x00E0, struct.pack("<HHHBBBBIIH", font_, fmt, kind, align, rotation, indent, used, sides, more,
                                   colours))


# Cell formats: 0-14 style, 15 the default cell format, 16 a style of the file's own, 17 a cell format with
# every field set, based on it.
XFS = (xf(kind=0xFFF5) * 15 + xf() + xf(font_=5, kind=0xFFF5, more=1 << 26, colours=0x2021)
       + xf(font_=6, fmt=164, kind=16 << 4 | 1, align=0x3F, rotation=255, indent=0x13,
            sides=7 | 2 << 4 | 5 << 8 | 13 << 12 | 12 << 16 | 11 << 23 | 1 << 30,
            more=8 | 9 << 7 | 10 << 14 | 11 << 21 | 10 << 26, colours=10 | 64 << 7))
FORMATTED = (font("Arial") * 4 + font("Tahoma", 270, 0x0B, 0x0C, 700, 0x22) + font("\u0e01", 240, 0, 0x40, 400, 2, True)
             + rec(0x041E, struct.pack("<H", 164) + ustr("0.000")) + XFS
             + rec(0x0293, struct.pack("<HBB", 0x8000, 0, 0xFF)) + rec(0x0293, struct.pack("<H", 16) + ustr("Booking"))
             + rec(0x0293, struct.pack("<HBB", 0x8001, 1, 1))
             + rec(0x0092, struct.pack("<H", 56) + b"".join(struct.pack("<BBBB", i, 255 - i, i * 4 % 256, 0)
                                                             for i in range(56))))
seeds.update({
    "globals_font_xf_style_palette": workbook(FORMATTED, rec(0x0201, cell(0, 0, 17)) + rec(0x0201, cell(0, 1, 16))),
    "sheet_defaults": workbook(FORMATTED, rec(0x0225, struct.pack("<HH", 3, 300)) + rec(0x0055, struct.pack("<H", 10))
                               + rec(0x0099, struct.pack("<H", 2560))),
    "sheet_colinfo": workbook(FORMATTED, rec(0x007D, struct.pack("<HHHHHH", 0, 0, 2560, 15, 0, 0))
                              + rec(0x007D, struct.pack("<HHHHHH", 2, 300, 4000, 17, 3, 0))),
    "sheet_row_formatted": workbook(FORMATTED, rec(0x0208, struct.pack("<HHHHHHHH", 1, 0, 1, 600, 0, 0, 0x01E0, 17))
                                    + rec(0x0208, struct.pack("<HHHHHHHH", 2, 0, 1, 0x8000 | 200, 0, 0, 0x0100, 15))),
    "sheet_mergedcells": workbook(cells=rec(0x00E5, struct.pack("<H", 3) + struct.pack("<HHHH", 0, 1, 0, 1)
                                            + struct.pack("<HHHH", 5, 5, 0, 999) + struct.pack("<HHHH", 6, 6, 300, 400))),
    "sheet_window2_pane": workbook(cells=rec(0x023E, struct.pack("<HHHIHHI", 0x02BE, 0, 0, 64, 0, 0, 0))
                                   + rec(0x0041, struct.pack("<HHHHBB", 1, 2, 5, 1, 0, 0))),
})



# Excel 5.0/95 (BIFF5) streams: 8-bit strings in the CODEPAGE record's code page, with a one-byte count in
# sheet names and formats and a two-byte one in cells and STRING, and no options byte.
def bof5(kind):
    return rec(0x0809, struct.pack("<HHHH", 0x0500, kind, 0x0DBB, 0x07CC))


def str5(data, count16=True):
    return (struct.pack("<H", len(data)) if count16 else struct.pack("<B", len(data))) + data


def workbook5(globals_=b"", cells=b""):
    head = bof5(0x0005) + rec(0x0042, struct.pack("<H", 874)) + globals_
    sheet = rec(0x0085, struct.pack("<IBB", 0, 0, 0) + str5(b"\xca\xd2\xa2\xd2", False))
    offset = len(head) + len(sheet) + 4
    sheet = rec(0x0085, struct.pack("<IBB", offset, 0, 0) + str5(b"\xca\xd2\xa2\xd2", False))
    return head + sheet + EOF_ + bof5(0x0010) + cells + EOF_


BOOKED = b"\xa8\xcd\xa7\xca\xd3\xe0\xc3\xe7\xa8"  # Thai, in Windows-874
seeds.update({
    "biff5_globals_codepage_1252": workbook5(rec(0x0042, struct.pack("<H", 1252)),
                                             rec(0x0204, cell(0, 0) + str5(b"caf\xe9"))),
    "biff5_globals_format_xf": workbook5(rec(0x041E, struct.pack("<H", 164) + str5(b"d/m/yyyy", False))
                                         + rec(0x00E0, struct.pack("<HHH", 0, 164, 1) + bytes(10)) * 17,
                                         rec(0x0203, cell(0, 0, 16) + struct.pack("<d", 44362))),
    "biff5_sheet_label": workbook5(cells=rec(0x0204, cell(0, 0) + str5(BOOKED))),
    # Fonts with 8-bit names, the 16-byte cell format of Excel 5.0/95 and a style named in 8 bits.
    "biff5_globals_font_xf_style": workbook5(
        rec(0x0031, struct.pack("<HHHHHBBBB", 200, 0, 0x7FFF, 400, 0, 0, 0, 222, 0) + str5(b"Arial", False)) * 4
        + rec(0x0031, struct.pack("<HHHHHBBBB", 220, 2, 10, 700, 0, 1, 0, 222, 0) + str5(BOOKED, False))
        + rec(0x00E0, struct.pack("<HHHBBII", 0, 0, 0xFFF5, 0x20, 0, 0, 0)) * 15
        + rec(0x00E0, struct.pack("<HHHBBII", 0, 0, 0x0001, 0x20, 0, 0x20C0, 0))
        + rec(0x00E0, struct.pack("<HHHBBII", 5, 0, 0xFFF5, 0x20, 0, 0x20C0, 0))
        + rec(0x00E0, struct.pack("<HHHBBII", 5, 0, 16 << 4 | 1, 0x2A, 0x02, 0x1141043F, 1 | 2 << 3 | 3 << 6 | 8 << 9))
        + rec(0x0293, struct.pack("<H", 16) + str5(BOOKED, False)),
        rec(0x0201, cell(0, 0, 17))),
    "biff5_sheet_rstring": workbook5(cells=rec(0x00D6, cell(0, 0) + str5(BOOKED) + b"\x01" + bytes(2))),
    "biff5_sheet_formula_string": workbook5(cells=rec(0x0006, cell(0, 0) + bytes(6) + b"\xff\xff" + bytes(6)
                                                      + b"\x00\x00")
                                            + rec(0x0207, struct.pack("<H", len(BOOKED) + 2) + BOOKED)
                                            + rec(0x003C, b"42")),
})

# The sheet records again as the stream's last bytes, without the sheet's EOF: there a decoder that reads
# past its record's end leaves the stream, which the sanitizer sees.
for name in [n for n in seeds if n.startswith(("sheet_", "biff5_sheet_")) and seeds[n].endswith(EOF_)]:
    seeds[name + "_open"] = seeds[name][:-4]

here = os.path.dirname(os.path.abspath(__file__))
for name, data in seeds.items():
    with open(os.path.join(here, "corpus", "rec_" + name), "wb") as f:
        f.write(data)

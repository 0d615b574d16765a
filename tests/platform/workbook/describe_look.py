# Prints how independent readers see the look of workbooks: xlrd (Debian's python3-xlrd, with its
# formatting information) for .xls files and openpyxl (python3-openpyxl) for .xlsx files, in the same
# words for both, so that one table of expected properties serves every format. One JSON object: each
# path given to keys such as "A2.font.b", "col E.width", "row 5.height", "merged", "freeze".
# Colours are RRGGBB as the file's palette gives them, or "auto".
import json
import sys

HORIZONTAL = ["general", "left", "center", "right", "fill", "justify", "centerContinuous", "distributed"]
VERTICAL = ["top", "center", "bottom", "justify", "distributed"]
BORDERS = ["none", "thin", "medium", "dashed", "dotted", "thick", "double", "hair", "mediumDashed",
           "dashDot", "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantDashDot"]
PATTERNS = ["none", "solid", "mediumGray", "darkGray", "lightGray", "darkHorizontal", "darkVertical",
            "darkDown", "darkUp", "darkGrid", "darkTrellis", "lightHorizontal", "lightVertical", "lightDown",
            "lightUp", "lightGrid", "lightTrellis", "gray125", "gray0625"]
UNDERLINES = {0: "none", 1: "single", 2: "double", 0x21: "singleAccounting", 0x22: "doubleAccounting"}


def column_name(index):
    name = ""
    index += 1
    while index:
        index, rest = divmod(index - 1, 26)
        name = chr(65 + rest) + name
    return name


def cell_name(row, column):
    return "%s%d" % (column_name(column), row + 1)


def put_cell(out, name, font, fill, borders, align, number_format):
    """font: (name, size, bold, italic, underline, strike, colour); fill: (pattern, colour);
    borders: {side: (style, colour)}; align: (horizontal, vertical, wrap, indent, rotation)."""
    k = name + "."
    out[k + "format"] = number_format
    out[k + "font"] = "%s %g" % (font[0], font[1])
    for key, value in zip(("b", "i", "u", "strike"), font[2:6]):
        out[k + "font." + key] = str(value)
    out[k + "font.color"] = font[6]
    out[k + "fill"] = fill[0] if fill[0] == "none" else "%s %s" % fill
    for side, (style, colour) in borders.items():
        out[k + "border." + side] = style if style == "none" else "%s %s" % (style, colour)
    out[k + "align"] = "%s %s" % align[:2]
    out[k + "wrap"] = str(align[2])
    out[k + "indent"] = str(align[3])
    out[k + "rotation"] = str(align[4])


def describe_xls(path):
    import xlrd

    book = xlrd.open_workbook(path, formatting_info=True)

    def colour(index):
        rgb = book.colour_map.get(index)
        return "auto" if rgb is None else "%02X%02X%02X" % rgb

    out = {}
    sheet = book.sheet_by_index(0)
    out["freeze"] = ("rows %d columns %d" % (sheet.horz_split_pos, sheet.vert_split_pos)
                     if sheet.panes_are_frozen else "none")
    out["merged"] = " ".join(sorted("%s:%s" % (cell_name(r0, c0), cell_name(r1 - 1, c1 - 1))
                                    for r0, r1, c0, c1 in sheet.merged_cells))
    for column, info in sheet.colinfo_map.items():
        out["col %s.width" % column_name(column)] = "%.2f" % (info.width / 256)
        out["col %s.hidden" % column_name(column)] = str(bool(info.hidden))
    for row, info in sheet.rowinfo_map.items():
        out["row %d.height" % (row + 1)] = "%.2f" % (info.height / 20)
        out["row %d.hidden" % (row + 1)] = str(bool(info.hidden))
    for row in range(sheet.nrows):
        for column in range(sheet.ncols):
            xf = book.xf_list[sheet.cell_xf_index(row, column)]
            f = book.font_list[xf.font_index]
            b = xf.border
            a = xf.alignment
            pattern = PATTERNS[xf.background.fill_pattern]
            put_cell(out, cell_name(row, column),
                     (f.name, f.height / 20, bool(f.bold), bool(f.italic),
                      UNDERLINES.get(f.underline_type, "?"), bool(f.struck_out), colour(f.colour_index)),
                     (pattern, colour(xf.background.pattern_colour_index)),
                     {side: (BORDERS[getattr(b, side + "_line_style")], colour(getattr(b, side + "_colour_index")))
                      for side in ("left", "right", "top", "bottom")},
                     (HORIZONTAL[a.hor_align], VERTICAL[a.vert_align], bool(a.text_wrapped), a.indent_level,
                      a.rotation),
                     book.format_map[xf.format_key].format_str)
    return out


def describe_xlsx(path):
    from openpyxl import load_workbook
    from openpyxl.styles.colors import COLOR_INDEX

    book = load_workbook(path)
    palette = book._colors or list(COLOR_INDEX)

    def colour(c):
        if c is None or c.type == "auto":
            return "auto"
        if c.type == "rgb":
            return c.rgb[2:]
        if c.type == "indexed":
            return palette[c.indexed][2:] if c.indexed < 64 and c.indexed < len(palette) else "auto"
        return "theme %d tint %.2f" % (c.theme, c.tint)

    out = {}
    sheet = book.worksheets[0]
    frozen = sheet.freeze_panes
    if frozen:
        from openpyxl.utils.cell import coordinate_from_string, column_index_from_string
        letters, row = coordinate_from_string(frozen)
        out["freeze"] = "rows %d columns %d" % (row - 1, column_index_from_string(letters) - 1)
    else:
        out["freeze"] = "none"
    out["merged"] = " ".join(sorted(str(r) for r in sheet.merged_cells.ranges))
    for dim in sheet.column_dimensions.values():
        for column in range(dim.min, dim.max + 1):
            out["col %s.width" % column_name(column - 1)] = "%.2f" % dim.width
            out["col %s.hidden" % column_name(column - 1)] = str(bool(dim.hidden))
    for row, dim in sheet.row_dimensions.items():
        if dim.ht is not None:
            out["row %d.height" % row] = "%.2f" % dim.ht
        out["row %d.hidden" % row] = str(bool(dim.hidden))
    for row in sheet.iter_rows():
        for c in row:
            f, fill, b, a = c.font, c.fill, c.border, c.alignment
            borders = {}
            for side in ("left", "right", "top", "bottom"):
                s = getattr(b, side)
                borders[side] = (s.style or "none", colour(s.color)) if s else ("none", "auto")
            put_cell(out, c.coordinate,
                     (f.name, f.sz, bool(f.b), bool(f.i), f.u or "none", bool(f.strike), colour(f.color)),
                     (fill.fill_type or "none", colour(fill.fgColor)), borders,
                     (a.horizontal or "general", a.vertical or "bottom", bool(a.wrap_text), int(a.indent or 0),
                      int(a.text_rotation or 0)),
                     c.number_format)
    return out


sys.stdout.write(json.dumps({path: describe_xls(path) if path.lower().endswith(".xls") else describe_xlsx(path)
                             for path in sys.argv[1:]}, ensure_ascii=False, sort_keys=True))

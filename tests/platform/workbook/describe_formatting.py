# Prints what openpyxl (Debian's python3-openpyxl), an independent reader, sees of a workbook's values
# and formatting: one JSON object of "Sheet!A1.font.b"-like keys to the text of each value.
import hashlib
import json
import sys

from openpyxl import load_workbook


def color(c):
    if c is None:
        return "none"
    value = {"rgb": c.rgb, "theme": c.theme, "indexed": c.indexed, "auto": c.auto}.get(c.type)
    return "%s:%s%s" % (c.type, value, " tint %.6f" % c.tint if c.tint else "")


wb = load_workbook(sys.argv[1])
out = {"theme": hashlib.sha1(wb.loaded_theme).hexdigest() if wb.loaded_theme else "none"}
for ws in wb.worksheets:
    p = ws.title + "!"
    out[p + "freeze"] = str(ws.freeze_panes)
    out[p + "merged"] = " ".join(sorted(str(r) for r in ws.merged_cells.ranges))
    out[p + "default row height"] = str(ws.sheet_format.defaultRowHeight)
    for key, dim in ws.column_dimensions.items():
        out[p + "col " + key] = "%s-%s width %s%s%s" % (
            dim.min, dim.max, dim.width, " custom" if dim.customWidth else "", " hidden" if dim.hidden else "")
    for index, dim in ws.row_dimensions.items():
        out[p + "row %d" % index] = "height %s%s%s" % (
            dim.ht, " custom" if dim.customHeight else "", " hidden" if dim.hidden else "")
    for row in ws.iter_rows():
        for c in row:
            if c.value is None and not c.has_style:
                continue
            k = p + c.coordinate + "."
            f, fill, b, a = c.font, c.fill, c.border, c.alignment
            out[k + "value"] = str(c.value)
            out[k + "format"] = c.number_format
            out[k + "font"] = "%s %s" % (f.name, f.sz)
            out[k + "font.b"] = str(bool(f.b))
            out[k + "font.i"] = str(bool(f.i))
            out[k + "font.u"] = str(f.u)
            out[k + "font.strike"] = str(bool(f.strike))
            out[k + "font.color"] = color(f.color)
            out[k + "fill"] = "%s fg %s bg %s" % (fill.fill_type, color(fill.fgColor), color(fill.bgColor))
            for side in ("left", "right", "top", "bottom"):
                s = getattr(b, side)  # an absent side is no line
                out[k + "border." + side] = "%s %s" % (s.style, color(s.color)) if s else "None none"
            out[k + "align"] = "%s %s" % (a.horizontal, a.vertical)
            out[k + "wrap"] = str(bool(a.wrap_text))
            out[k + "indent"] = str(a.indent)
            out[k + "rotation"] = str(a.text_rotation)
sys.stdout.write(json.dumps(out, ensure_ascii=False, sort_keys=True))

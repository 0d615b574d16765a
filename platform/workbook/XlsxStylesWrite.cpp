// Writes the styles part from the workbook's style table. Cell style n is cell format n, so cells carry
// their style id as it is. Number formats that have a built-in id are written by that id (as Excel itself
// writes them); the others get ids from 164 on.

#include "platform/workbook/CellText.h"
#include "platform/workbook/XlsxStyles.h"
#include "platform/workbook/XlsxWriteXml.h"

#include <QHash>

#include <cstdio>

namespace sabrel::workbook::xlsx {

namespace {

// numFmtId hands these ids out in order of first use, so custom id 164 + i belongs to
// customCodes_[i] and the <numFmts> loop can rebuild each id from its index.
constexpr int kFirstCustomFormat = 164;

// Writes nothing for an unset color; otherwise one empty element whose attribute depends on the
// kind, so an RGB value 0xFF336699 becomes <color rgb="FF336699"/> and theme 4 becomes <color
// theme="4"/>.
void appendColor(std::string& out, const char* element, const Color& color) {
    if (!color.isSet())
        return;
    out += '<';
    out += element;
    switch (color.kind) {
    case Color::Kind::None:
        break;
    case Color::Kind::Auto:
        out += " auto=\"1\"";
        break;
    case Color::Kind::Rgb: {
        char hex[9];
        // Eight uppercase hex digits with leading zeros, the top byte first; the ninth byte of the
        // buffer takes the terminating null.
        std::snprintf(hex, sizeof hex, "%08X", unsigned(color.value));
        out += " rgb=\"";
        out += hex;
        out += '"';
        break;
    }
    case Color::Kind::Indexed:
        appendAttribute(out, "indexed", color.value);
        break;
    case Color::Kind::Theme:
        appendAttribute(out, "theme", color.value);
        break;
    }
    // Tint is left out when it is zero, and it is never written on an automatic color.
    if (color.tint != 0 && color.kind != Color::Kind::Auto)
        appendNumberAttribute(out, "tint", color.tint);
    out += "/>";
}

// Writes <element val="value"/>; the value goes in as it is, without escaping.
void appendValue(std::string& out, const char* element, const char* value) {
    out += '<';
    out += element;
    out += " val=\"";
    out += value;
    out += "\"/>";
}

// Writes one <font>, with each property only when it differs from its default: size only when
// positive, family only when non-zero, charset whenever it is zero or more, and underline as a
// bare <u/> for single (the default of u) or by name for the other kinds.
void appendFont(std::string& out, const Font& f) {
    out += "<font>";
    if (f.bold)
        out += "<b/>";
    if (f.italic)
        out += "<i/>";
    if (f.strike)
        out += "<strike/>";
    if (f.underline == Underline::Single)
        out += "<u/>";
    else if (f.underline != Underline::None)
        appendValue(out, "u", kUnderlines[int(f.underline)]);
    if (f.script != FontScript::Baseline)
        appendValue(out, "vertAlign", kScripts[int(f.script)]);
    if (f.size > 0) {
        out += "<sz";
        appendNumberAttribute(out, "val", f.size);
        out += "/>";
    }
    appendColor(out, "color", f.color);
    if (!f.name.isEmpty()) {
        out += "<name val=\"";
        appendEscaped(out, f.name, true);
        out += "\"/>";
    }
    if (f.family != 0) {
        out += "<family";
        appendAttribute(out, "val", f.family);
        out += "/>";
    }
    if (f.charset >= 0) {
        out += "<charset";
        appendAttribute(out, "val", f.charset);
        out += "/>";
    }
    if (f.scheme != FontScheme::None)
        appendValue(out, "scheme", kSchemes[int(f.scheme)]);
    out += "</font>";
}

// The pattern type is written for every fill; when neither color is set, patternFill closes at
// once and the fill holds no color children.
void appendFill(std::string& out, const Fill& f) {
    out += "<fill><patternFill patternType=\"";
    out += kPatterns[int(f.pattern)];
    if (!f.foreground.isSet() && !f.background.isSet()) {
        out += "\"/></fill>";
        return;
    }
    out += "\">";
    appendColor(out, "fgColor", f.foreground);
    appendColor(out, "bgColor", f.background);
    out += "</patternFill></fill>";
}

// Every side is written even when it has no line: a side with style None and no color comes out as
// <left/>, and a color child is added only when the color is set.
void appendLine(std::string& out, const char* element, const BorderLine& line) {
    out += '<';
    out += element;
    if (line.style != BorderStyle::None) {
        out += " style=\"";
        out += kBorderStyles[int(line.style)];
        out += '"';
    }
    if (!line.color.isSet()) {
        out += "/>";
        return;
    }
    out += '>';
    appendColor(out, "color", line.color);
    out += "</";
    out += element;
    out += '>';
}

// The diagonal flags go on the border element itself; all five sides follow in the fixed order
// left, right, top, bottom, diagonal.
void appendBorder(std::string& out, const Border& b) {
    out += "<border";
    if (b.diagonalUp)
        out += " diagonalUp=\"1\"";
    if (b.diagonalDown)
        out += " diagonalDown=\"1\"";
    out += '>';
    appendLine(out, "left", b.left);
    appendLine(out, "right", b.right);
    appendLine(out, "top", b.top);
    appendLine(out, "bottom", b.bottom);
    appendLine(out, "diagonal", b.diagonal);
    out += "</border>";
}

// Writes nothing for a default alignment; otherwise only the non-default attributes, so an
// alignment that only wraps becomes <alignment wrapText="1"/>.
void appendAlignment(std::string& out, const Alignment& a) {
    if (a == Alignment{})
        return;
    out += "<alignment";
    if (a.horizontal != HorizontalAlignment::General) {
        out += " horizontal=\"";
        out += kHorizontal[int(a.horizontal)];
        out += '"';
    }
    if (a.vertical != VerticalAlignment::Bottom) {
        out += " vertical=\"";
        out += kVertical[int(a.vertical)];
        out += '"';
    }
    if (a.rotation != 0)
        appendAttribute(out, "textRotation", a.rotation);
    if (a.wrap)
        out += " wrapText=\"1\"";
    if (a.indent != 0)
        appendAttribute(out, "indent", a.indent);
    if (a.shrinkToFit)
        out += " shrinkToFit=\"1\"";
    out += "/>";
}

// Assigns number-format ids lazily while it writes the cell formats, which is why xml() builds the
// xf lists before the <numFmts> part that must come first in the file; an instance serves one call
// of xml().
class StylesWriter {
public:
    // Maps the code of each built-in format 1 to 49 to its id, leaving out General, which numFmtId
    // maps to 0 on its own; where two ids share one code, insert keeps the later id. Every
    // FormatId starts at -1, meaning it has no id yet.
    explicit StylesWriter(const StyleTable& table) : table_(table) {
        for (int id = 1; id <= 49; ++id) {
            const QString code = builtInNumberFormat(id);
            if (code != QLatin1String("General"))
                builtIns_.insert(code, id);
        }
        numFmtIds_.assign(std::size_t(table.numberFormatCount()), -1);
    }

    std::string xml() {
        // The formats in use get their ids first, so that <numFmts> can lead.
        std::string xfs = "<cellStyleXfs count=\"" + std::to_string(table_.namedStyles().size()) + "\">";
        for (const NamedStyle& named : table_.namedStyles())
            appendXf(xfs, named.look, nullptr);
        xfs += "</cellStyleXfs><cellXfs count=\"" + std::to_string(table_.styleCount()) + "\">";
        for (int i = 0; i < table_.styleCount(); ++i) {
            const CellStyle& s = table_.style(StyleId(i));
            // A named-style index outside the table falls back to the first named style, the same
            // choice appendXf makes for xfId, so the apply flags are compared against the style
            // that the file names.
            const std::size_t parent = s.namedStyle < table_.namedStyles().size() ? s.namedStyle : 0;
            appendXf(xfs, s, &table_.namedStyles()[parent]);
        }
        xfs += "</cellXfs>";

        std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<styleSheet "
                        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
        // The part is left out when every format in use is General or built in.
        if (!customCodes_.empty()) {
            x += "<numFmts count=\"" + std::to_string(customCodes_.size()) + "\">";
            for (std::size_t i = 0; i < customCodes_.size(); ++i) {
                x += "<numFmt numFmtId=\"" + std::to_string(kFirstCustomFormat + int(i)) + "\" formatCode=\"";
                appendEscaped(x, table_.numberFormat(customCodes_[i]), true);
                x += "\"/>";
            }
            x += "</numFmts>";
        }
        // Fonts, fills and borders are written in id order, so the ids stored in a CellStyle index
        // them directly.
        x += "<fonts count=\"" + std::to_string(table_.fontCount()) + "\">";
        for (int i = 0; i < table_.fontCount(); ++i)
            appendFont(x, table_.font(FontId(i)));
        x += "</fonts><fills count=\"" + std::to_string(table_.fillCount()) + "\">";
        for (int i = 0; i < table_.fillCount(); ++i)
            appendFill(x, table_.fill(FillId(i)));
        x += "</fills><borders count=\"" + std::to_string(table_.borderCount()) + "\">";
        for (int i = 0; i < table_.borderCount(); ++i)
            appendBorder(x, table_.border(BorderId(i)));
        x += "</borders>";
        x += xfs;
        // cellStyle i points at cellStyleXfs entry i; builtinId is written only when the named
        // style's value is zero or more.
        x += "<cellStyles count=\"" + std::to_string(table_.namedStyles().size()) + "\">";
        for (std::size_t i = 0; i < table_.namedStyles().size(); ++i) {
            const NamedStyle& named = table_.namedStyles()[i];
            x += "<cellStyle name=\"";
            appendEscaped(x, named.name, true);
            x += '"';
            appendAttribute(x, "xfId", static_cast<long long>(i));
            if (named.builtInId >= 0)
                appendAttribute(x, "builtinId", named.builtInId);
            if (named.hidden)
                x += " hidden=\"1\"";
            x += "/>";
        }
        x += "</cellStyles>";
        // With its own palette, the table's colors follow eight fixed entries, so palette entry k
        // is written at indexed position k + 8.
        if (table_.hasOwnPalette()) {
            static const Argb fixed[8] = {0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00,
                                          0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF};
            x += "<colors><indexedColors>";
            for (Argb c : fixed)
                appendColor(x, "rgbColor", Color::rgb(c));
            for (Argb c : table_.palette())
                appendColor(x, "rgbColor", Color::rgb(c));
            x += "</indexedColors></colors>";
        }
        return x + "</styleSheet>";
    }

private:
    // Memoized per FormatId: General gives 0, a code found in builtIns_ gives its built-in id, and
    // any other code gets the next custom id. For example, the first two custom formats requested
    // get 164 and 165, and asking again for either returns the stored id without adding to
    // customCodes_.
    int numFmtId(FormatId format) {
        int& id = numFmtIds_[format];
        if (id < 0) {
            const QString& code = table_.numberFormat(format);
            id = code == QLatin1String("General") ? 0 : builtIns_.value(code, -1);
            if (id < 0) {
                id = kFirstCustomFormat + int(customCodes_.size());
                customCodes_.push_back(format);
            }
        }
        return id;
    }

    // A cell format; for one based on a named style, the apply flags say where it differs from that style.
    void appendXf(std::string& out, const CellStyle& s, const NamedStyle* parent) {
        // Calling numFmtId here is what fills customCodes_ during the xf pass.
        out += "<xf";
        appendAttribute(out, "numFmtId", numFmtId(s.numberFormat));
        appendAttribute(out, "fontId", s.font);
        appendAttribute(out, "fillId", s.fill);
        appendAttribute(out, "borderId", s.border);
        // Only cellXfs entries have a parent; the entries of cellStyleXfs carry no xfId and no
        // apply flags.
        if (parent) {
            const CellStyle& p = parent->look;
            appendAttribute(out, "xfId", s.namedStyle < table_.namedStyles().size() ? s.namedStyle : 0);
            // A flag is set only where the cell format differs; a format that changes only the
            // font of its named style gets applyFont="1" alone.
            if (s.numberFormat != p.numberFormat)
                out += " applyNumberFormat=\"1\"";
            if (s.font != p.font)
                out += " applyFont=\"1\"";
            if (s.fill != p.fill)
                out += " applyFill=\"1\"";
            if (s.border != p.border)
                out += " applyBorder=\"1\"";
            if (s.alignment != p.alignment)
                out += " applyAlignment=\"1\"";
        }
        // With no alignment to write, the xf closes at once.
        if (s.alignment == Alignment{}) {
            out += "/>";
            return;
        }
        out += '>';
        appendAlignment(out, s.alignment);
        out += "</xf>";
    }

    // Only read; the table outlives the writer because stylesXml uses the writer within one call.
    const StyleTable& table_;
    // Built-in format code text, mapped to its id.
    QHash<QString, int> builtIns_;
    // Per FormatId: its numFmtId, or -1 before its first use.
    std::vector<int> numFmtIds_;
    // FormatIds of the custom formats, each at index id - 164.
    std::vector<FormatId> customCodes_;
};

} // namespace

// A fresh writer per call, since the custom ids it assigns depend on the order in which formats
// are first met.
std::string stylesXml(const StyleTable& styles) {
    return StylesWriter(styles).xml();
}

} // namespace sabrel::workbook::xlsx

#pragma once
// Pieces of XML text for the .xlsx writer. Internal to it.

#include <QStringView>

#include <charconv>
#include <string>

namespace sabrel::workbook::xlsx {

// Called for every cell: kept inline.
inline void appendInt(std::string& out, long long v) {
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, std::size_t(end - buf));
}

// "A" for 0, "AB" for 27.
inline void appendColumnName(std::string& out, int column) {
    char letters[4];
    int n = 0;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters[n++] = char('A' + (c - 1) % 26);
    while (n > 0)
        out += letters[--n];
}

// "B2" for row 1, column 1.
inline void appendCellReference(std::string& out, int row, int column) {
    appendColumnName(out, column);
    appendInt(out, row + 1);
}

// XML text of a string value: markup characters as entities, characters XML cannot carry (controls, a
// carriage return that parsers would turn into a line feed, U+FFFE/U+FFFF) as _xHHHH_, and a literal
// _xHHHH_ with its underscore escaped so that readers do not decode it. In an attribute, quotes, tabs and
// line feeds are escaped too.
void appendEscaped(std::string& out, QStringView s, bool attribute = false);
// Text with a blank at either end, which needs xml:space="preserve".
bool needsPreserve(QStringView s);

// Whole numbers as integers, others in the shortest form that reads back exactly, with Excel's 'E'.
void appendNumber(std::string& out, double v);

// ` name="value"`.
void appendAttribute(std::string& out, const char* name, long long value);
void appendNumberAttribute(std::string& out, const char* name, double value);

} // namespace sabrel::workbook::xlsx

#pragma once
// Small helpers for tests that build workbook files by hand and compare workbooks.

#include "platform/workbook/Workbook.h"

#include <QByteArray>
#include <QString>

#include <ostream>

#include <string>
#include <utility>
#include <vector>

namespace sabrel::workbook {

// Readable failure messages for the model's values.
void PrintTo(const Color& color, std::ostream* out);
void PrintTo(const Font& font, std::ostream* out);
void PrintTo(const Fill& fill, std::ostream* out);
void PrintTo(const Border& border, std::ostream* out);
void PrintTo(const Alignment& alignment, std::ostream* out);
void PrintTo(const CellStyle& style, std::ostream* out);
void PrintTo(const FrozenPane& pane, std::ostream* out);
void PrintTo(const CellRange& range, std::ostream* out);

} // namespace sabrel::workbook

namespace sabrel::workbook::testing {

using Parts = std::vector<std::pair<std::string, std::string>>;

// A zip archive holding `parts` (deflated, or stored when `store`), as a file.
void writeZip(const QString& path, const Parts& parts, bool store = false);
// The usual package of one workbook part "xl/workbook.xml" with its relationships, `sheetsXml` inside
// <sheets>, `rels` inside the workbook's <Relationships>, plus the extra parts.
Parts package(const std::string& sheetsXml, const std::string& rels, Parts extra);
// A package with a single sheet whose <sheetData> holds `sheetData`, and the given shared strings.
Parts oneSheet(const std::string& sheetData, const std::vector<std::string>& sharedStrings = {});
// The package with a styles part holding `styleSheet` inside <styleSheet>.
Parts withStyles(Parts parts, const std::string& styleSheet);

QByteArray readBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);

// Runs the system's Python (Debian's, with python3-xlrd and python3-openpyxl from scripts/setup) with
// `arguments`; its standard output. When it fails, the test fails with Python's message, naming `reader`.
QByteArray runPython(const QStringList& arguments, const char* reader);

// Names of the files in a folder, sorted.
QStringList filesIn(const QString& dir);

enum class Formulas { Compare, Ignore };
// Asserts that two workbooks hold the same sheets (names, order, the active one), date system, rows and
// cells: type, text, number to the bit, number format by its code, and the formula text unless `formulas` is
// Ignore
// (.xls keeps only a formula's cached value).
void expectSameWorkbook(const Workbook& expected, const Workbook& actual,
                        Formulas formulas = Formulas::Compare);
// Asserts that two workbooks look the same: each cell's style by value (number format code, font, fill,
// border, alignment and the name of its named style), each sheet's layout, the named styles, the palette
// and the theme.
void expectSameLook(const Workbook& expected, const Workbook& actual);
// Saves `workbook` as .xls at `path` and asserts that it reads back the same, and looking the same.
void expectSameAfterXlsSave(const Workbook& workbook, const QString& path);

} // namespace sabrel::workbook::testing

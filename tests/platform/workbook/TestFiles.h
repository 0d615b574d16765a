#pragma once
// Small helpers for tests that build workbook files by hand and compare workbooks.

#include "platform/workbook/Workbook.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace sabrel::workbook::testing {

using Parts = std::vector<std::pair<std::string, std::string>>;

// A zip archive holding `parts` (deflated, or stored when `store`), as a file.
void writeZip(const QString& path, const Parts& parts, bool store = false);
// The usual package of one workbook part "xl/workbook.xml" with its relationships, `sheetsXml` inside
// <sheets>, `rels` inside the workbook's <Relationships>, plus the extra parts.
Parts package(const std::string& sheetsXml, const std::string& rels, Parts extra);
// A package with a single sheet whose <sheetData> holds `sheetData`, and the given shared strings.
Parts oneSheet(const std::string& sheetData, const std::vector<std::string>& sharedStrings = {});

QByteArray readBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);

// Names of the files in a folder, sorted.
QStringList filesIn(const QString& dir);

enum class Formulas { Compare, Ignore };
// Asserts that two workbooks hold the same sheets (names, order, the active one), date system, rows and
// cells: type, text, number to the bit, number format by its code, and the formula text unless `formulas` is
// Ignore
// (.xls keeps only a formula's cached value).
void expectSameWorkbook(const Workbook& expected, const Workbook& actual,
                        Formulas formulas = Formulas::Compare);

} // namespace sabrel::workbook::testing

#pragma once
// Web pages whose tables are the data, as "Export to Excel" buttons of web systems save them under an
// .xls name, and as spreadsheet programs save a sheet "as a web page". Read-only.
//
// Each <table> with at least one cell becomes a sheet, in the order the tables begin; a table inside
// another's cell is a sheet of its own and adds nothing to that cell. The rows are the table's <tr>
// elements; <td> and <th> are cells, and colspan and rowspan take the columns they cover (the next cell
// comes after them), the text standing in the first. A cell's text is what a browser shows, as typed:
// runs of blanks and line ends are one blank, <br> a line break, and nothing is read as a number or a date,
// so IDs of 13 digits and codes with leading zeros stay as they are. Scripts, styles and the text outside
// tables are left out.
//
// Encoding: a byte order mark; else the charset the page declares in <meta> (UTF-8, Windows-874 and its
// Thai relatives TIS-620 and ISO-8859-11, and whatever else Qt decodes); else UTF-8 when the page is valid
// UTF-8, and Windows-874 when not.

#include "platform/workbook/ReadLimits.h"
#include "platform/workbook/Workbook.h"

#include <QByteArrayView>

namespace sabrel::workbook {

// A page with one table gives one sheet named `sheetName`; with several, "Table 1", "Table 2", ...
// Throws UnsupportedFormat for a page without a table; WorkbookError for elements nested beyond 256
// levels, a tag of more than 1,000 attributes, a cell of more than 1 MB of text, a table beyond 1,048,576
// rows or 16,384 columns, far more markup than cells, or more than the memory limit.
Workbook readHtmlTables(QByteArrayView bytes, const QString& sheetName, const ReadLimits& limits = {});

} // namespace sabrel::workbook

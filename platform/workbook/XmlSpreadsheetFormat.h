#pragma once
// XML Spreadsheet 2003 (Excel 2002/2003 "XML Spreadsheet", also written by LibreOffice and by web
// exports): the Workbook element of the urn:schemas-microsoft-com:office:spreadsheet namespace. Read-only.
//
// Read: worksheets and their names, the active sheet, rows and cells with their ss:Index gaps, merged
// cells (ss:MergeAcross and ss:MergeDown take the columns they cover, so the next cell without an index
// comes after them), values of ss:Type String, Number, DateTime, Boolean and Error, and each cell's number
// format from its style (its own ss:StyleID, else its row's), following ss:Parent, with the named formats
// ("General Date", "Short Date", "Fixed", "Percent", ...) as their codes. Not read: formulas (the cell
// keeps the value the file stores), column styles, comments, fonts and other formatting.
//
// A value its type cannot hold (a Number cell of "12 kg") is kept as the text it is; a number that is not
// finite is the error #NUM!.

#include "platform/workbook/ReadLimits.h"
#include "platform/workbook/Workbook.h"

#include <QByteArrayView>

namespace sabrel::workbook {

// Throws UnsupportedFormat when the document's root is not a Workbook, WorkbookError when it is malformed
// XML, nests beyond 64 levels, declares a document type, goes beyond 1,048,576 rows or 16,384 columns, holds
// far more markup than cells, or needs more than the memory limit.
Workbook readXmlSpreadsheet(QByteArrayView bytes, const ReadLimits& limits = {});

} // namespace sabrel::workbook

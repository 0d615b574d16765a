#pragma once
// Delimited text (.csv, .txt): comma, semicolon or tab separated, as database and web exports and
// "Save as CSV / Unicode Text" write it. Read-only.
//
// The delimiter is the one of the three that splits the first records into the same number of fields
// most consistently; text that none splits is one column. Fields may be quoted ("..."), holding
// delimiters, line breaks (CR LF in a field becomes LF) and doubled quotes. Line ends are CR LF, LF or CR.
// Encoding: a byte order mark (UTF-8, UTF-16 LE or BE); without one, UTF-8 when the whole file is valid
// UTF-8, else Windows-874. Every non-empty field is a text cell exactly as typed, so IDs of 13 digits
// and codes with leading zeros stay as they are; an empty field leaves its cell absent.

#include "platform/workbook/ReadLimits.h"
#include "platform/workbook/Workbook.h"

#include <QByteArrayView>

namespace sabrel::workbook {

// One sheet named `sheetName`. Throws WorkbookError for a field longer than 1 MB (a quote left open),
// a sheet beyond 1,048,576 rows or 16,384 columns, far more text than cells (padding), or more than the
// memory limit.
Workbook readDelimitedText(QByteArrayView bytes, const QString& sheetName, const ReadLimits& limits = {});

} // namespace sabrel::workbook

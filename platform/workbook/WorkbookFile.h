#pragma once
// Loading and saving whole workbooks by file name.

#include "platform/workbook/Workbook.h"

#include <QString>

namespace sabrel::workbook {

// Content that no known format reads, or a name whose extension selects no format for saving.
struct UnsupportedFormat : WorkbookError {
    UnsupportedFormat() : WorkbookError("Unsupported document format") {}
    // Names the file and what it looks like: Unsupported document format: "path" is a PDF document
    UnsupportedFormat(const QString& path, const QString& looksLike)
        : WorkbookError(QStringLiteral("Unsupported document format: \"%1\" is %2")
                            .arg(path, looksLike)
                            .toStdString()) {}
};

// Reads the file in the format its content shows, whatever its name: .xlsx, .xls, XML Spreadsheet 2003, a
// web page's tables, or delimited text (any other text). Throws UnsupportedFormat, naming the file and what
// it looks like, when the content is none of these; WorkbookError naming the file when it cannot be opened
// or is damaged.
Workbook loadWorkbook(const QString& path);

// Writes the workbook in the format the name's extension selects, to a temporary file beside the target
// that then replaces it; a failure leaves an existing file untouched. Throws UnsupportedFormat for any
// other extension (before a file is created) and WorkbookError for anything the format cannot hold or a
// failed write; no temporary file outlives a failure. Each save sets SIGXFSZ to be ignored for the whole
// process, so that a file size limit fails the write ("File too large") instead of ending the process.
void saveWorkbook(const Workbook& workbook, const QString& path);

} // namespace sabrel::workbook

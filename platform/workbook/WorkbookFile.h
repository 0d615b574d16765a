#pragma once
// Loading and saving whole workbooks by file name.

#include "platform/workbook/Workbook.h"

namespace sabrel::workbook {

// Content that no known format reads, or a name whose extension selects no format for saving.
struct UnsupportedFormat : WorkbookError {
    UnsupportedFormat() : WorkbookError("Unsupported document format") {}
};

// Reads the file in the format its extension names (".xlsx", ".xls", any letter case); when no format has
// that extension, or the content is not that format's, every format is tried on the content. Throws
// UnsupportedFormat when none reads it, WorkbookError when the file cannot be opened or is damaged.
Workbook loadWorkbook(const QString& path);

// Writes the workbook in the format the name's extension selects, to a temporary file beside the target
// that then replaces it; a failure leaves an existing file untouched. Throws UnsupportedFormat for any
// other extension (before a file is created) and WorkbookError for anything the format cannot hold or a
// failed write; no temporary file outlives a failure. Each save sets SIGXFSZ to be ignored for the whole
// process, so that a file size limit fails the write ("File too large") instead of ending the process.
void saveWorkbook(const Workbook& workbook, const QString& path);

} // namespace sabrel::workbook

#pragma once
// Office Open XML workbooks (.xlsx).

#include "platform/workbook/Workbook.h"

namespace sabrel::workbook {

// Throws UnsupportedFormat when the file is not an Office Open XML workbook, WorkbookError when it is
// damaged or cannot be read.
Workbook readXlsx(const QString& path);
// Writes exactly `path` (no temporary file; saveWorkbook takes care of replacing).
void writeXlsx(const Workbook& workbook, const QString& path);

} // namespace sabrel::workbook

#pragma once
// Office Open XML workbooks (.xlsx).
//
// Built-in number formats: a cell style that names a built-in format id without a code of its own gets
// the code that builtInNumberFormat (CellText.h) gives for the id, so that a cell of id 14 or 71 reads as a
// date and is written back with an equivalent code.

#include "platform/workbook/MemoryBudget.h"
#include "platform/workbook/Workbook.h"

#include <QByteArrayView>

namespace sabrel::workbook {

// Throws UnsupportedFormat when the file is not an Office Open XML workbook, WorkbookError when it is
// damaged or cannot be read, when what it holds would take more than `memoryLimit` bytes, or when its XML
// is far larger than the cells it yields.
Workbook readXlsx(const QString& path, std::uint64_t memoryLimit = MemoryBudget::kDefaultLimit);
// The same for a workbook file held in memory.
Workbook readXlsxData(QByteArrayView bytes, std::uint64_t memoryLimit = MemoryBudget::kDefaultLimit);
// Writes exactly `path` (no temporary file; saveWorkbook takes care of replacing).
void writeXlsx(const Workbook& workbook, const QString& path);

} // namespace sabrel::workbook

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

// What one load may take. The defaults suit any workbook this program is meant for; tests pass less.
struct XlsxReadLimits {
    // Bytes the workbook and what the reader holds beside it may take.
    std::uint64_t memory = MemoryBudget::kDefaultLimit;
    // Parsing work allowed beyond what the cells loaded earn (a unit is an inflated byte, about 1.5 ns of
    // parsing; an element or attribute counts 40): ends padded files early.
    std::uint64_t freeWork = std::uint64_t(384) << 20;
};

// Throws UnsupportedFormat when the file is not an Office Open XML workbook, WorkbookError when it is
// damaged or cannot be read, when what it holds would pass the memory limit ("The workbook is too large to
// load"), or when its XML is far larger than the cells it yields.
Workbook readXlsx(const QString& path, const XlsxReadLimits& limits = {});
// The same for a workbook file held in memory.
Workbook readXlsxData(QByteArrayView bytes, const XlsxReadLimits& limits = {});
// Writes exactly `path` (no temporary file; saveWorkbook takes care of replacing).
void writeXlsx(const Workbook& workbook, const QString& path);

} // namespace sabrel::workbook

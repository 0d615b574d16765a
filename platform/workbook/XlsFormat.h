#pragma once
// Excel 97-2003 binary workbooks (.xls, BIFF8 inside an OLE2 compound file); read also in the Excel 5.0/95
// form (BIFF5), whose 8-bit text is in the code page that the workbook names.

#include "platform/workbook/Workbook.h"

#include <cstdint>
#include <vector>

namespace sabrel::workbook {

class MemoryBudget;

// Throws UnsupportedFormat when the file is not a BIFF8 or BIFF5 workbook, WorkbookError when it is damaged
// or cannot be read, or would take more memory than MemoryBudget's default limit ("The workbook "<path>" is
// too large to load"). Of a compound file holding both, the BIFF8 records ("Workbook" stream) are read.
// Formula cells come back as their cached values; the formula text is not recovered. Chart and macro sheets
// are left out. The formatting comes into the style table (colours as palette indexes, the file's palette
// kept) and each sheet's layout.
Workbook readXls(const QString& path);
// The same, charging what the load allocates to `budget`; throws WorkbookError naming the file once it is
// spent.
Workbook readXls(const QString& path, MemoryBudget& budget);
// The records of a workbook stream already taken out of its compound file; its errors name no file.
Workbook readXlsStream(const std::vector<std::uint8_t>& stream, MemoryBudget& budget);
// Writes exactly `path` (no temporary file; saveWorkbook takes care of replacing). Throws WorkbookError,
// before anything is written, for a workbook beyond the format's limits (65,536 rows, 256 columns,
// 31-character sheet names; also 32,767-character texts and 255-character number formats). Formula cells are
// written as their cached values. Formatting that the format cannot hold is brought within its limits:
// RGB and theme colours go into the palette (the nearest colour once its 56 are taken), styles beyond
// 4,050 cell formats and fonts beyond 512 take the nearest written one, and layout entries past the
// sheet's edge are cut there.
void writeXls(const Workbook& workbook, const QString& path);

} // namespace sabrel::workbook

#pragma once
// Workbooks the benchmarks share.

#include "platform/workbook/Workbook.h"

namespace sabrel::bench {

inline constexpr int kColumns = 13;

// A sheet of `rows` x kColumns as the booking run reads it: CIDs, names, dates, times, unit codes, amounts,
// outcomes.
workbook::Workbook makeWorkbook(int rows);
// The same workbook formatted as people format theirs: every column widened, a bold header row, fills on
// a tenth of the cells, borders on every cell of the result column, the header row frozen.
workbook::Workbook makeFormattedWorkbook(int rows);

} // namespace sabrel::bench

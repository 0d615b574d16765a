#pragma once
// A sheet as the grid of its cell texts, for tests that state whole tables.

#include "platform/workbook/CellText.h"
#include "platform/workbook/WorkbookFile.h"

#include <gmock/gmock.h>

#include <QString>
#include <initializer_list>
#include <vector>

namespace sabrel::workbook::testing {

// Each row from 0 to the last, each cell from column 0 to the row's last cell: its text, or "<absent>".
inline std::vector<std::vector<QString>> textGrid(const Workbook& book, const Sheet& sheet) {
    std::vector<std::vector<QString>> grid(std::size_t(sheet.rowCount()));
    for (const Row& row : sheet.rows()) {
        auto& out = grid[std::size_t(row.index())];
        for (const Cell& cell : row.cells()) {
            out.resize(std::size_t(cell.column()) + 1, QStringLiteral("<absent>"));
            out[std::size_t(cell.column())] = cellText(book, cell);
        }
    }
    return grid;
}

// The same from UTF-8 literals; nullptr stands for an absent cell (only between cells, not at a row's end).
inline std::vector<std::vector<QString>>
grid(std::initializer_list<std::initializer_list<const char*>> rows) {
    std::vector<std::vector<QString>> out;
    for (const auto& row : rows) {
        out.emplace_back();
        for (const char* text : row)
            out.back().push_back(text ? QString::fromUtf8(text) : QStringLiteral("<absent>"));
    }
    return out;
}

// Asserts that `read()` fails with a WorkbookError other than UnsupportedFormat whose message holds
// `fragment`.
template <typename Read> void expectRefused(Read read, const char* fragment) {
    try {
        read();
        ADD_FAILURE() << "loaded";
    } catch (const UnsupportedFormat&) {
        ADD_FAILURE() << "reported as unsupported";
    } catch (const WorkbookError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr(fragment));
    }
}

} // namespace sabrel::workbook::testing

#pragma once
// Shared by the fuzz targets of the text-based formats: sniff the bytes as a file's start, read them with
// one reader, and show every cell. Any outcome but a workbook or a WorkbookError is a bug.

#include "platform/workbook/CellText.h"
#include "platform/workbook/ContentSniff.h"
#include "platform/workbook/ReadLimits.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

namespace sabrel::fuzz {

template <typename Read> int loadAndShow(const std::uint8_t* data, std::size_t size, Read read) {
    using namespace sabrel::workbook;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)sniffContent(bytes);
    try {
        const Workbook wb = read(bytes, ReadLimits{std::uint64_t(256) << 20, std::uint64_t(64) << 20});
        for (int s = 0; s < wb.sheetCount(); ++s) {
            for (const Row& row : wb.sheet(s).rows()) {
                for (const Cell& cell : row.cells())
                    (void)cellText(wb, cell);
            }
        }
    } catch (const WorkbookError&) {
    }
    return 0;
}

} // namespace sabrel::fuzz

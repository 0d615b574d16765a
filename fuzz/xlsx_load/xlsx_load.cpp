// Feeds arbitrary bytes to the .xlsx reader: any outcome but a clean workbook or a WorkbookError is a bug.
#include "platform/workbook/CellText.h"
#include "platform/workbook/XlsxFormat.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sabrel::workbook;
    try {
        const Workbook wb =
            readXlsxData(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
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

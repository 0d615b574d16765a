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
        // Every style a cell, column or row names must resolve (an id outside its table throws
        // std::out_of_range, which is not a WorkbookError).
        const StyleTable& styles = wb.styles();
        const auto parts = [&](const CellStyle& s) {
            (void)styles.numberFormat(s.numberFormat);
            (void)styles.resolveColor(styles.font(s.font).color);
            (void)styles.resolveColor(styles.fill(s.fill).foreground);
            (void)styles.resolveColor(styles.border(s.border).diagonal.color);
            (void)styles.namedStyles().at(s.namedStyle);
        };
        const auto look = [&](StyleId id) { parts(styles.style(id)); };
        for (const NamedStyle& named : styles.namedStyles())
            parts(named.look);
        for (int s = 0; s < wb.sheetCount(); ++s) {
            const Sheet& sheet = wb.sheet(s);
            for (const ColumnFormat& c : sheet.layout().columns())
                look(c.style);
            for (const RowFormat& r : sheet.layout().rows())
                look(sheet.styleForNewCell(r.row, 0));
            for (const Row& row : sheet.rows()) {
                for (const Cell& cell : row.cells()) {
                    (void)cellText(wb, cell);
                    look(cell.style());
                }
            }
        }
    } catch (const WorkbookError&) {
    }
    return 0;
}

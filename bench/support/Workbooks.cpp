/*
 * Builds the workbooks the benchmarks share. makeWorkbook fills one sheet with kColumns cells per
 * row, mixing text, numbers, booleans and three number-format styles. makeFormattedWorkbook starts
 * from that workbook and adds column widths, a bold header row, fills, borders and a frozen header
 * row. Its styling goes through a memo, so each distinct pair of base style and addition creates
 * one new style in the style table, however many rows share it.
 */
#include "bench/support/Workbooks.h"

#include <map>
#include <vector>

namespace sabrel::bench {

using namespace workbook;

Workbook makeWorkbook(int rows) {
    // Rows pick a name with r % 7, so this array must keep exactly seven entries unless that
    // modulus changes with it.
    static const char16_t* const names[] = {u"สมชาย", u"สมหญิง", u"วิชัย", u"มาลี", u"ประเสริฐ", u"John", u"Anna"};
    Workbook wb;
    const StyleId date = wb.numberFormatStyle(QStringLiteral("d/m/yyyy"));
    const StyleId time = wb.numberFormatStyle(QStringLiteral("h:mm"));
    const StyleId money = wb.numberFormatStyle(QStringLiteral("#,##0.00"));
    Sheet& sheet = wb.addSheet(QStringLiteral("Sheet1"));
    for (int r = 0; r < rows; ++r) {
        Row& row = sheet.createRow(r);
        // A fixed stride per row keeps the numbers distinct, e.g. row 2 holds 1100000015838.
        row.createCell(0).setNumber(1100000000000.0 + r * 7919.0);
        row.createCell(1).setText(QString::fromUtf16(names[r % 7]) + QString::number(r));
        row.createCell(2).setText(QStringLiteral("นามสกุล %1").arg(r * 31 % 50000));
        Cell& d = row.createCell(3);
        d.setNumber(44362 + r % 400);
        d.setStyle(date);
        Cell& t = row.createCell(4);
        // Hours 8 to 19 as a fraction of a day: row 5 gives 13/24 ≈ 0.5417, which the h:mm style
        // shows as 13:00.
        t.setNumber((8 + r % 12) / 24.0);
        t.setStyle(time);
        row.createCell(5).setText(QString::number(10000 + r % 900));
        // Rows whose index is divisible by 3 get the second text; the other two rows in three get
        // the first.
        row.createCell(6).setText(r % 3 ? QStringLiteral("จองสำเร็จ : %1").arg(r)
                                        : QStringLiteral("ไม่พบข้อมูล"));
        Cell& m = row.createCell(7);
        m.setNumber(r * 1.25);
        m.setStyle(money);
        row.createCell(8).setNumber(r % 97);
        row.createCell(9).setText(QStringLiteral("หมู่ %1 ตำบลบ้านใหม่").arg(r % 20));
        Cell& born = row.createCell(10);
        // The added half puts a fraction of a day on a date-styled cell.
        born.setNumber(20000 + r % 20000 + 0.5);
        born.setStyle(date);
        // r % 2 becomes a boolean, so odd rows hold true.
        row.createCell(11).setBoolean(r % 2);
        row.createCell(12).setText(QStringLiteral("0%1").arg(800000000 + r));
    }
    return wb;
}

Workbook makeFormattedWorkbook(int rows) {
    Workbook wb = makeWorkbook(rows);
    StyleTable& styles = wb.styles();
    Sheet& sheet = wb.sheet(0);
    std::vector<ColumnFormat> columns;
    for (int c = 0; c < kColumns; ++c) {
        ColumnFormat f;
        f.first = f.last = c;
        // The product binds before the sum, so widths cycle 12, 16, 20, 24, 28; column 6 gets 12 +
        // 1 * 4 = 16.
        f.width = 12 + c % 5 * 4;
        f.customWidth = true;
        columns.push_back(f);
    }
    sheet.layout().setColumns(columns);
    Font bold;
    bold.bold = true;
    const FontId boldFont = styles.addFont(bold);
    const FillId fill = styles.addFill({FillPattern::Solid, Color::theme(5, 0.7999816888943144), {}});
    Border box;
    box.left = box.right = box.top = box.bottom = {BorderStyle::Thin, Color::indexed(kSystemForeground)};
    const BorderId border = styles.addBorder(box);
    std::map<std::uint32_t, StyleId> made; // (style, what is added) -> style
    const auto with = [&](StyleId base, int what) {
        // The key puts the base style above two low bits holding the addition (1 fill, 2 border, 3
        // bold), e.g. base 5 with a border gives 22. The placeholder 0 is replaced only on first
        // insertion.
        const auto [it, added] = made.try_emplace(std::uint32_t(base) << 2 | std::uint32_t(what), 0);
        if (added) {
            // A copy of the base style with one attribute replaced, so the number format and the
            // other attributes survive.
            CellStyle s = styles.style(base);
            if (what == 1)
                s.fill = fill;
            else if (what == 2)
                s.border = border;
            else
                s.font = boldFont;
            it->second = styles.addStyle(s);
        }
        return it->second;
    };
    for (const Row& constRow : sheet.rows()) {
        // rows() and cells() yield const items; the mutable row and cell are fetched again by
        // index so setStyle can be called on them.
        Row& row = *sheet.row(constRow.index());
        for (const Cell& constCell : row.cells()) {
            Cell& cell = *row.cell(constCell.column());
            // The additions chain: a cell can get up to three, each built on the style the
            // previous one left. Row 0, column 0 gets bold and then a fill, since 0 % 10 == 0.
            if (row.index() == 0)
                cell.setStyle(with(cell.style(), 3));
            if (cell.column() == 6)
                cell.setStyle(with(cell.style(), 2));
            // Selects about one cell in ten by its position in reading order: row 1 picks column 7
            // (13 + 7 = 20), row 10 picks column 0 (130).
            if ((row.index() * kColumns + cell.column()) % 10 == 0)
                cell.setStyle(with(cell.style(), 1));
        }
    }
    // One frozen row, with the scrollable part starting at row 1.
    sheet.layout().frozenPane.rows = 1;
    sheet.layout().frozenPane.topRow = 1;
    return wb;
}

} // namespace sabrel::bench

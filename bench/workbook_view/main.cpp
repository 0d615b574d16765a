// How fluid the workbook view is on a large sheet, inside the real main window.
//
//   workbook_view [ROWS]   (100,000 by default; the platform is offscreen unless QT_QPA_PLATFORM says else)
//
// A ROWS x 13 .xlsx is written and loaded as "Load Excel" loads it. Printed: the load itself, the time from
// the loaded workbook to the first painted view, and the frames of a scroll from the top to the bottom of the
// sheet, a page at a time (each frame: scroll, then paint the view at once), with a cell written by the run
// on every tenth frame.

#include "app/MainFormUnit.h"
#include "app/WorkbookView.h"
#include "platform/workbook/WorkbookFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace sabrel;

namespace {

workbook::Workbook makeWorkbook(int rows) {
    workbook::Workbook book;
    const workbook::StyleId date = book.numberFormatStyle(QStringLiteral("d/m/yyyy"));
    workbook::Sheet& sheet = book.addSheet(QStringLiteral("Sheet1"));
    for (int r = 0; r < rows; ++r) {
        workbook::Row& row = sheet.createRow(r);
        row.createCell(0).setText(QString::number(1100000000000LL + r));
        row.createCell(1).setNumber(44362 + r % 30);
        row.cell(1)->setStyle(date);
        row.createCell(2).setText(QStringLiteral("10670"));
        row.createCell(3).setText(QStringLiteral("13:00"));
        for (int c = 4; c < 13; ++c)
            row.createCell(c).setText(QStringLiteral("ข้อมูล %1").arg(r * 13 + c));
    }
    book.setActiveSheetIndex(0);
    return book;
}

double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("people.xlsx"));
    workbook::saveWorkbook(makeWorkbook(rows), file);

    app::TMainForm form(dir.filePath(QStringLiteral("storage.ini")));
    form.show();
    QApplication::processEvents();
    app::WorkbookView& view = *form.dxSpreadSheet1;
    QTableView& table = *view.table();

    QElapsedTimer timer;
    timer.start();
    workbook::Workbook loaded = workbook::loadWorkbook(file);
    const double loadMs = ms(timer);

    timer.restart();
    view.setWorkbook(std::move(loaded));
    table.viewport()->repaint();
    const double firstPaintMs = ms(timer);

    std::vector<double> frames;
    QScrollBar& bar = *table.verticalScrollBar();
    for (int value = 0, step = std::max(1, bar.pageStep()); value <= bar.maximum(); value += step) {
        timer.restart();
        bar.setValue(value);
        if (frames.size() % 10 == 0)
            view.setCellText({0, std::min(value, rows - 1), 4}, QStringLiteral("จองสำเร็จ : 1234"));
        table.viewport()->repaint();
        frames.push_back(ms(timer));
    }
    std::sort(frames.begin(), frames.end());
    std::printf("rows: %d x 13\n", rows);
    std::printf("load (.xlsx, not part of the view): %.1f ms\n", loadMs);
    std::printf("loaded workbook to first painted view: %.2f ms (goal: under 100 ms)\n", firstPaintMs);
    std::printf(
        "scroll frames: %zu, median %.2f ms, 99th percentile %.2f ms, slowest %.2f ms (goal: under 16 ms)\n",
        frames.size(), frames[frames.size() / 2], frames[frames.size() * 99 / 100], frames.back());
    return 0;
}

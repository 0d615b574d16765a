// Workbooks of many sheets: .xlsx and .xls save and load, and the workbook view taking the loaded workbook
// (a tab per sheet), as "Load Excel" shows it.
//
//   many_sheets [SHEETS...]   (1,000 10,000 100,000 200,000 by default; the platform is offscreen unless
//                              QT_QPA_PLATFORM says else)
//
// Each workbook holds SHEETS sheets "Sheet1", "Sheet2", ... with one cell each. Printed per size: the time of
// each step, or the error that ended it. A step over a minute is not run for larger sizes.

#include "app/WorkbookView.h"
#include "platform/workbook/WorkbookFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace sabrel;

namespace {

workbook::Workbook makeWorkbook(int sheets) {
    workbook::Workbook book;
    for (int i = 1; i <= sheets; ++i)
        book.addSheet(QStringLiteral("Sheet%1").arg(i)).createRow(0).createCell(0).setNumber(i);
    book.setActiveSheetIndex(0);
    return book;
}

constexpr double kGiveUpSeconds = 60;

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {1000, 10000, 100000, 200000};

    QTemporaryDir dir;
    app::WorkbookView view;
    view.show();
    std::map<std::string, bool> tooSlow;
    for (int sheets : sizes) {
        std::printf("%d sheets\n", sheets);
        const workbook::Workbook book = makeWorkbook(sheets);
        workbook::Workbook loaded;
        const auto step = [&](const std::string& name, const std::function<void()>& work) {
            if (tooSlow[name]) {
                std::printf("  %-22s skipped (over %.0f s at a smaller size)\n", name.c_str(),
                            kGiveUpSeconds);
                return;
            }
            QElapsedTimer timer;
            timer.start();
            try {
                work();
                const double s = double(timer.nsecsElapsed()) / 1e9;
                std::printf("  %-22s %8.3f s\n", name.c_str(), s);
                tooSlow[name] = s > kGiveUpSeconds;
            } catch (const workbook::WorkbookError& e) {
                std::printf("  %-22s %8.3f s  failed: %.120s\n", name.c_str(),
                            double(timer.nsecsElapsed()) / 1e9, e.what());
            }
            std::fflush(stdout);
        };
        for (const char* format : {"xlsx", "xls"}) {
            const QString file = dir.filePath(QStringLiteral("sheets.%1").arg(QLatin1String(format)));
            step(std::string("save .") + format, [&] { workbook::saveWorkbook(book, file); });
            step(std::string("load .") + format, [&] { loaded = workbook::loadWorkbook(file); });
        }
        if (loaded.sheetCount() == 0)
            loaded = makeWorkbook(sheets);
        step("view: show workbook", [&] {
            view.setWorkbook(std::move(loaded));
            QApplication::processEvents();
        });
        step("view: choose last tab", [&] {
            view.setActiveSheet(sheets - 1);
            QApplication::processEvents();
        });
        step("view: back to one sheet", [&] {
            view.setWorkbook(workbook::Workbook::withEmptySheet());
            QApplication::processEvents();
        });
    }
    return 0;
}

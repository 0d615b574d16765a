// How fluid the workbook view is on a large sheet, inside the real main window.
//
//   workbook_view [ROWS] [BUSY]   (100,000 rows; BUSY as many as the machine has processors, at least 4;
//                                  the platform is offscreen unless QT_QPA_PLATFORM says else)
//
// Two ROWS x 13 .xlsx files are written and each loaded as "Load Excel" loads it: the plain sheet the run
// reads, and the same formatted as people format theirs (widths, a bold header, fills on a tenth of the
// cells, borders on every cell of one column). For each, printed: the time from the loaded workbook to
// the first painted view, and the frames of a scroll from the top to the bottom of the sheet, a page at a
// time (each frame: scroll, then paint at once what it changed), with a cell written by the run on every
// tenth frame; once on an idle machine and once while BUSY other processes spin on the processors.

#include "app/MainFormUnit.h"
#include "app/WorkbookView.h"
#include "bench/support/Workbooks.h"
#include "platform/workbook/WorkbookFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace sabrel;

namespace {

// The sheet the booking run reads, plain.
workbook::Workbook makePlainWorkbook(int rows) {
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

// Processes that spin until killed, stopped until wanted. Made before any thread of ours.
class BusyProcesses {
public:
    explicit BusyProcesses(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                std::atomic<unsigned long> spins{0};
                for (;;)
                    spins.fetch_add(1, std::memory_order_relaxed);
            }
            if (pid > 0) {
                kill(pid, SIGSTOP);
                pids_.push_back(pid);
            }
        }
    }
    ~BusyProcesses() {
        for (pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    void run(bool on) {
        for (pid_t pid : pids_)
            kill(pid, on ? SIGCONT : SIGSTOP);
    }
    int count() const { return int(pids_.size()); }

private:
    std::vector<pid_t> pids_;
};

void measure(app::TMainForm& form, const QString& file, const char* label, int busy) {
    app::WorkbookView& view = *form.dxSpreadSheet1;
    QTableView& table = *view.table();
    view.setWorkbook(workbook::Workbook::withEmptySheet());
    QApplication::processEvents();
    workbook::Workbook loaded = workbook::loadWorkbook(file);
    const int rows = loaded.sheet(0).rowCount();

    QElapsedTimer timer;
    timer.start();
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
        // Paints at once what the scroll made stale: the cells, the row numbers, the scroll bar.
        table.viewport()->repaint();
        frames.push_back(ms(timer));
    }
    std::sort(frames.begin(), frames.end());
    std::printf("%s, %s:\n", label,
                busy ? qPrintable(QStringLiteral("%1 busy processes").arg(busy)) : "idle");
    std::printf("  loaded workbook to first painted view: %.2f ms (goal: under 100 ms)\n", firstPaintMs);
    std::printf("  scroll frames: %zu, median %.2f ms, 99th percentile %.2f ms, slowest %.2f ms (goal: under "
                "16 ms)\n",
                frames.size(), frames[frames.size() / 2], frames[frames.size() * 99 / 100], frames.back());
}

} // namespace

int main(int argc, char* argv[]) {
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    // Every processor busy: a frame that waits for another thread of ours then waits for a processor.
    BusyProcesses busy(argc > 2 ? std::max(0, std::atoi(argv[2]))
                                : std::max(4, int(std::thread::hardware_concurrency())));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("people.xlsx"));
    const QString formatted = dir.filePath(QStringLiteral("people-formatted.xlsx"));
    workbook::saveWorkbook(makePlainWorkbook(rows), plain);
    workbook::saveWorkbook(bench::makeFormattedWorkbook(rows), formatted);

    app::TMainForm form(dir.filePath(QStringLiteral("storage.ini")));
    form.show();
    QApplication::processEvents();

    std::printf("rows: %d x 13\n", rows);
    for (const auto& [file, label] :
         {std::pair{plain, "plain sheet"}, std::pair{formatted, "formatted sheet"}}) {
        measure(form, file, label, 0);
        if (busy.count() > 0) {
            busy.run(true);
            measure(form, file, label, busy.count());
            busy.run(false);
        }
    }
    return 0;
}

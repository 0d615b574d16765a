// Load and save times and peak memory of large workbooks.
//
//   workbook_io [RUNS] [FOLDER]   generates the files in FOLDER (a temporary folder by default) and runs
//                                   every step RUNS times (5), each in a fresh process, printing the median
//
// Files: a 100,000-row x 13-column .xlsx as we write it, the same through libxlsxwriter (another writer's
// layout), and a 65,000-row x 13-column .xls.

#include "platform/workbook/CellText.h"
#include "platform/workbook/WorkbookFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <xlsxwriter.h>

using namespace sabrel::workbook;

namespace {

constexpr int kRows = 100000;
constexpr int kColumns = 13;

// A sheet as the booking run reads it: CIDs, names, dates, times, unit codes, amounts, outcomes.
Workbook makeWorkbook(int rows) {
    static const char16_t* const names[] = {u"สมชาย", u"สมหญิง", u"วิชัย", u"มาลี", u"ประเสริฐ", u"John", u"Anna"};
    Workbook wb;
    const FormatId date = wb.addNumberFormat(QStringLiteral("d/m/yyyy"));
    const FormatId time = wb.addNumberFormat(QStringLiteral("h:mm"));
    const FormatId money = wb.addNumberFormat(QStringLiteral("#,##0.00"));
    Sheet& sheet = wb.addSheet(QStringLiteral("Sheet1"));
    for (int r = 0; r < rows; ++r) {
        Row& row = sheet.createRow(r);
        row.createCell(0).setNumber(1100000000000.0 + r * 7919.0);
        row.createCell(1).setText(QString::fromUtf16(names[r % 7]) + QString::number(r));
        row.createCell(2).setText(QStringLiteral("นามสกุล %1").arg(r * 31 % 50000));
        Cell& d = row.createCell(3);
        d.setNumber(44362 + r % 400);
        d.setNumberFormat(date);
        Cell& t = row.createCell(4);
        t.setNumber((8 + r % 12) / 24.0);
        t.setNumberFormat(time);
        row.createCell(5).setText(QString::number(10000 + r % 900));
        row.createCell(6).setText(r % 3 ? QStringLiteral("จองสำเร็จ : %1").arg(r)
                                        : QStringLiteral("ไม่พบข้อมูล"));
        Cell& m = row.createCell(7);
        m.setNumber(r * 1.25);
        m.setNumberFormat(money);
        row.createCell(8).setNumber(r % 97);
        row.createCell(9).setText(QStringLiteral("หมู่ %1 ตำบลบ้านใหม่").arg(r % 20));
        Cell& born = row.createCell(10);
        born.setNumber(20000 + r % 20000 + 0.5);
        born.setNumberFormat(date);
        row.createCell(11).setBoolean(r % 2);
        row.createCell(12).setText(QStringLiteral("0%1").arg(800000000 + r));
    }
    return wb;
}

// The same content through a shared string table, as Excel and most writers store text.
void writeSharedStringCopy(const Workbook& wb, const QString& path) {
    lxw_workbook* book = workbook_new(path.toUtf8().constData());
    std::vector<lxw_format*> formats(std::size_t(wb.numberFormatCount()), nullptr);
    for (int i = 1; i < wb.numberFormatCount(); ++i) {
        formats[std::size_t(i)] = workbook_add_format(book);
        format_set_num_format(formats[std::size_t(i)], wb.numberFormat(FormatId(i)).toUtf8().constData());
    }
    lxw_worksheet* ws = workbook_add_worksheet(book, "Sheet1");
    for (const Row& row : wb.sheet(0).rows()) {
        for (const Cell& c : row.cells()) {
            lxw_format* f = formats[c.numberFormat()];
            if (c.type() == ValueType::Text)
                worksheet_write_string(ws, lxw_row_t(row.index()), lxw_col_t(c.column()),
                                       c.text().toUtf8().constData(), f);
            else if (c.type() == ValueType::Boolean)
                worksheet_write_boolean(ws, lxw_row_t(row.index()), lxw_col_t(c.column()), c.boolean(), f);
            else
                worksheet_write_number(ws, lxw_row_t(row.index()), lxw_col_t(c.column()), c.number(), f);
        }
    }
    if (workbook_close(book) != LXW_NO_ERROR)
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

long peakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// One measured step in this process; prints "seconds peak_KiB cells".
int child(const QString& step, const QString& file) {
    if (step == QLatin1String("--load")) {
        QElapsedTimer t;
        t.start();
        const Workbook wb = loadWorkbook(file);
        const double s = t.nsecsElapsed() / 1e9;
        long cells = 0;
        for (const Row& r : wb.sheet(0).rows())
            cells += long(r.cells().size());
        std::printf("%f %ld %ld\n", s, peakKiB(), cells);
        return 0;
    }
    if (step == QLatin1String("--save")) {
        const int rows = file.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive) ? 65000 : kRows;
        const Workbook wb = makeWorkbook(rows);
        const long before = peakKiB();
        QElapsedTimer t;
        t.start();
        saveWorkbook(wb, file);
        const double s = t.nsecsElapsed() / 1e9;
        std::printf("%f %ld %ld\n", s, peakKiB(), before);
        return 0;
    }
    return 2;
}

struct Figures {
    double seconds;
    long peakKiB;
    long extra;
};

Figures runChild(const QString& self, const QString& step, const QString& file) {
    const std::string cmd =
        '"' + self.toStdString() + "\" " + step.toStdString() + " \"" + file.toStdString() + '"';
    FILE* p = popen(cmd.c_str(), "r");
    Figures f{-1, 0, 0};
    if (p) {
        if (std::fscanf(p, "%lf %ld %ld", &f.seconds, &f.peakKiB, &f.extra) != 3)
            f.seconds = -1;
        pclose(p);
    }
    return f;
}

void measure(const QString& self, const char* label, const QString& step, const QString& file, int runs) {
    std::vector<double> secs;
    std::vector<long> peaks;
    Figures last{};
    for (int i = 0; i < runs; ++i) {
        last = runChild(self, step, file);
        if (last.seconds < 0) {
            std::printf("%-44s failed\n", label);
            return;
        }
        secs.push_back(last.seconds);
        peaks.push_back(last.peakKiB);
    }
    std::sort(secs.begin(), secs.end());
    std::sort(peaks.begin(), peaks.end());
    std::printf("%-44s median %.3f s (min %.3f, max %.3f), peak %.0f MiB", label, secs[secs.size() / 2],
                secs.front(), secs.back(), peaks[peaks.size() / 2] / 1024.0);
    if (step == QLatin1String("--save"))
        std::printf(" (model alone %.0f MiB)", last.extra / 1024.0);
    else
        std::printf(", %ld cells", last.extra);
    std::printf(", %.1f MiB file\n", QFileInfo(file).size() / 1048576.0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1].startsWith(QLatin1String("--")))
        return child(args[1], args[2]);

    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 5;
    QTemporaryDir temp;
    const QString dir = args.size() > 2 ? args[2] : temp.path();
    QDir().mkpath(dir);
    const QString self = QCoreApplication::applicationFilePath();
    const QString ours = dir + QStringLiteral("/rows100k.xlsx");
    const QString shared = dir + QStringLiteral("/rows100k-other.xlsx");
    const QString xls = dir + QStringLiteral("/rows65k.xls");

    std::printf("%d runs each, files in %s\n", runs, qPrintable(dir));
    measure(self, "save .xlsx 100,000 x 13", QStringLiteral("--save"), ours, runs);
    writeSharedStringCopy(makeWorkbook(kRows), shared);
    measure(self, "load .xlsx 100,000 x 13 (ours)", QStringLiteral("--load"), ours, runs);
    measure(self, "load .xlsx 100,000 x 13 (libxlsxwriter's)", QStringLiteral("--load"), shared, runs);
    measure(self, "save .xls 65,000 x 13", QStringLiteral("--save"), xls, runs);
    measure(self, "load .xls 65,000 x 13", QStringLiteral("--load"), xls, runs);
    return 0;
}

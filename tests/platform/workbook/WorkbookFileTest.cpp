/*
 * Tests loading and saving workbooks by file name: round trips through .xlsx and .xls, the choice
 * of reader by extension and then by content, the errors for content no format reads, damaged
 * files and files that cannot be opened, and saves that fail without touching the file already
 * there. richWorkbook builds one workbook with every kind of value, and most tests save it, load
 * it back and compare the two with expectSameWorkbook. Each WorkbookFile test works in its own
 * temporary folder, so filesIn can prove that a failed save leaves no extra file. Two tests lower
 * RLIMIT_FSIZE to make a write fail partway: one restores the limit and the SIGXFSZ handler
 * itself, the other sets them only in a forked child.
 */
#include "platform/workbook/WorkbookFile.h"
#include "TestFiles.h"
#include "platform/workbook/CellText.h"
#include "platform/workbook/XlsxFormat.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace sabrel::workbook;
using namespace sabrel::workbook::testing;

namespace {

// Everything a workbook can hold, on three sheets, the last one active.
// `lastRow` and `lastColumn` take a cell to the edge of the format.
Workbook richWorkbook(DateSystem system, int lastRow = 1048575, int lastColumn = 16383) {
    // The defaults 1048575 and 16383 are the last row and column an .xlsx save accepts; the limits
    // test refuses 1048576 and 16384. The .xls tests pass 65535 and 255, since an .xls save
    // refuses row 65536 and column 256.
    Workbook wb;
    wb.setDateSystem(system);
    // Each numberFormatStyle call returns a StyleId that the cells below take with setStyle, so
    // the formats must exist before the sheets use them.
    const StyleId date = wb.numberFormatStyle(QStringLiteral("d/m/yyyy"));
    const StyleId dateTime = wb.numberFormatStyle(QStringLiteral("d/m/yyyy h:mm:ss"));
    const StyleId time = wb.numberFormatStyle(QStringLiteral("h:mm"));
    const StyleId money = wb.numberFormatStyle(QStringLiteral("#,##0.00 [$฿-41E]"));
    const StyleId builtIn = wb.numberFormatStyle(QStringLiteral("m/d/yy"));

    Sheet& people = wb.addSheet(QStringLiteral("รายชื่อ"));
    Row& head = people.createRow(0);
    head.createCell(0).setText(QStringLiteral("CID"));
    head.createCell(1).setText(QStringLiteral("วันที่ต้องการนัด"));
    head.createCell(4).setText(QStringLiteral("ผล"));
    Row& r1 = people.createRow(1);
    r1.createCell(0).setNumber(1234567890123);
    Cell& d = r1.createCell(1);
    // Under From1900 the round-trip test expects this serial to read as "15/6/2564", and under
    // From1904 as "16/6/2568", because the same number counts from a later starting day.
    d.setNumber(44362);
    d.setStyle(date);
    Cell& dt = r1.createCell(2);
    // The fraction .4375 of a day is 10.5 hours, so the cell is 10:30:00 on the same day as the
    // date cell beside it.
    dt.setNumber(44362.4375);
    dt.setStyle(dateTime);
    Cell& t = r1.createCell(3);
    // 0.375 of a day is 9 hours, shown through the "h:mm" style as 9:00.
    t.setNumber(0.375);
    t.setStyle(time);
    r1.createCell(4).setText(QStringLiteral("จองสำเร็จ : 123"));
    r1.createCell(5).setBoolean(true);
    r1.createCell(6).setBoolean(false);
    r1.createCell(7).setError(QStringLiteral("#DIV/0!"));
    Cell& m = r1.createCell(8);
    m.setNumber(-1234.5);
    m.setStyle(money);
    Cell& b = r1.createCell(9);
    b.setNumber(44000);
    b.setStyle(builtIn);
    Row& r2 = people.createRow(2);
    Cell& f1 = r2.createCell(0);
    // A formula cell keeps both its formula and its cached result; 1234567890123 * 2 =
    // 2469135780246, the value A2*2 gives.
    f1.setFormula(QStringLiteral("A2*2"));
    f1.setNumber(2469135780246);
    Cell& f2 = r2.createCell(1);
    f2.setFormula(QStringLiteral("E1&\"!\""));
    f2.setText(QStringLiteral("ผล!"));
    Cell& f3 = r2.createCell(2);
    f3.setFormula(QStringLiteral("1/0"));
    f3.setError(QStringLiteral("#DIV/0!"));
    Cell& f4 = r2.createCell(3);
    f4.setFormula(QStringLiteral("B2+1"));
    // B2 holds 44362, so B2+1 caches 44363, and the cell takes the date style like its source.
    f4.setNumber(44363);
    f4.setStyle(date);
    // Two kinds of empty cell: this one has only a style, and the one in column 6 has neither a
    // value nor a style; both must survive a round trip.
    Cell& blank = r2.createCell(5);
    blank.setStyle(date);
    r2.createCell(6);
    r2.createCell(7).setText(QStringLiteral(" spaces and\nlines\t"));
    // Holds a control character and a text shaped like the _xHHHH_ escapes of the xlsx format;
    // both must read back exactly as written, not decoded.
    r2.createCell(8).setText(QStringLiteral("ctrl\x01 and _x0041_ literally"));
    r2.createCell(9).setNumber(1.0 / 3);
    // A tiny negative number and 1/3 check that numbers keep their full double precision.
    r2.createCell(10).setNumber(-1e-300);
    r2.createCell(lastColumn).setNumber(5);
    // A row with no cells must still be kept as a row.
    people.createRow(9); // a row without cells
    people.createRow(lastRow).createCell(0).setText(QStringLiteral("last row"));

    wb.addSheet(QStringLiteral("ว่าง"));
    Sheet& third = wb.addSheet(QStringLiteral("Third 3"));
    third.createRow(4).createCell(2).setText(QStringLiteral("x"));
    // The third sheet is made active so that a round trip shows whether the active index is kept
    // rather than reset to 0.
    wb.setActiveSheetIndex(2);
    return wb;
}

// Clears every formula and keeps each cached value, which is what an .xls save is expected to
// keep. rows() gives const rows, so each cell is looked up again through the sheet by row index
// and column before it is changed.
void dropFormulas(Workbook& wb) {
    for (int s = 0; s < wb.sheetCount(); ++s) {
        Sheet& sheet = wb.sheet(s);
        for (const Row& row : sheet.rows()) {
            for (const Cell& cell : row.cells())
                sheet.row(row.index())->cell(cell.column())->setFormula({});
        }
    }
}

QString fixture(const char* name) {
    return QStringLiteral(XLS_FIXTURES "/") + QString::fromUtf8(name);
}

class WorkbookFile : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    // Writes a minimal .xlsx whose A1 refers to shared string 0, "hello", under any given name, so
    // the tests can vary only the name.
    QString xlsxFile(const QString& name) {
        const QString p = path(name);
        writeZip(p, oneSheet("<row><c t=\"s\"><v>0</v></c></row>", {"hello"}));
        return p;
    }
    // Reads from the active sheet and returns "<absent>" when the row or the cell does not exist.
    static QString textAt(const Workbook& wb, int row, int col) {
        const Row* r = wb.activeSheet()->row(row);
        const Cell* c = r ? r->cell(col) : nullptr;
        return c ? cellText(wb, *c) : QStringLiteral("<absent>");
    }
    QTemporaryDir dir;
};

} // namespace

// Runs under both date systems, since the date texts depend on which one is set.
TEST_F(WorkbookFile, XlsxRoundTripKeepsEverything) {
    for (DateSystem system : {DateSystem::From1900, DateSystem::From1904}) {
        SCOPED_TRACE(system == DateSystem::From1900 ? "1900" : "1904");
        const Workbook wb = richWorkbook(system);
        const QString file = path(QStringLiteral("round.xlsx"));
        saveWorkbook(wb, file);
        const Workbook back = loadWorkbook(file);
        expectSameWorkbook(wb, back);
        EXPECT_EQ(cellText(back, *back.sheet(0).row(1)->cell(1)),
                  system == DateSystem::From1900 ? QStringLiteral("15/6/2564") : QStringLiteral("16/6/2568"));
        // And once more: a file of our own reads back the same.
        saveWorkbook(back, file);
        expectSameWorkbook(wb, loadWorkbook(file));
    }
}

// Forms some writers lose: an empty text, a Boolean or error formula result, an unknown error value.
TEST_F(WorkbookFile, XlsxRoundTripOfUnusualValues) {
    Workbook wb = Workbook::withEmptySheet();
    Row& row = wb.sheet(0).createRow(0);
    row.createCell(0).setText(QString());
    Cell& f = row.createCell(1);
    f.setFormula(QStringLiteral("1=1"));
    f.setBoolean(true);
    Cell& e = row.createCell(2);
    e.setFormula(QStringLiteral("NA()"));
    e.setError(QStringLiteral("#N/A"));
    Cell& b = row.createCell(3);
    // A formula with no value set stays Blank, and after loading it must still be Blank with its
    // formula kept.
    b.setFormula(QStringLiteral("A1"));
    // Error text that is not an error value reads back as a Blank cell, as checked below.
    row.createCell(4).setError(QStringLiteral("not an error value"));
    const QString file = path(QStringLiteral("forms.xlsx"));
    saveWorkbook(wb, file);
    const Workbook back = loadWorkbook(file);
    const Row& r = back.sheet(0).rows().at(0);
    ASSERT_EQ(r.cells().size(), 5u);
    EXPECT_EQ(r.cell(0)->type(), ValueType::Text);
    EXPECT_EQ(r.cell(1)->type(), ValueType::Boolean);
    EXPECT_EQ(r.cell(1)->formula(), QStringLiteral("1=1"));
    EXPECT_EQ(r.cell(2)->type(), ValueType::Error);
    EXPECT_EQ(r.cell(2)->text(), QStringLiteral("#N/A"));
    EXPECT_EQ(r.cell(2)->formula(), QStringLiteral("NA()"));
    EXPECT_EQ(r.cell(3)->type(), ValueType::Blank);
    EXPECT_EQ(r.cell(3)->formula(), QStringLiteral("A1"));
    EXPECT_EQ(r.cell(4)->type(), ValueType::Blank);
}

// Mixed case, no extension, a foreign extension, .xls, .txt and a name that is only ".xlsx": each
// holds .xlsx content and must load as .xlsx.
TEST_F(WorkbookFile, LoadPicksTheFormatByExtensionThenByContent) {
    for (const char* name : {"a.xlsx", "b.XLSX", "c.XlSx", "d.dat", "e", "f.xls", "g.txt", ".xlsx"}) {
        SCOPED_TRACE(name);
        const Workbook wb = loadWorkbook(xlsxFile(QString::fromUtf8(name)));
        EXPECT_EQ(textAt(wb, 0, 0), QStringLiteral("hello"));
    }
}

TEST_F(WorkbookFile, ContentNoFormatReadsIsUnsupported) {
    const QString rnd = path(QStringLiteral("random.xlsx"));
    writeBytes(rnd, QByteArray("\x00\x01garbage bytes that are no workbook", 36));
    const QString empty = path(QStringLiteral("empty.xlsx"));
    writeBytes(empty, {});
    // A zip archive, but no workbook inside.
    const QString docx = path(QStringLiteral("letter.xlsx"));
    writeZip(docx, {{"word/document.xml", "<document/>"}});
    for (const QString& f : {rnd, empty, docx}) {
        SCOPED_TRACE(f.toStdString());
        try {
            loadWorkbook(f);
            ADD_FAILURE() << "loaded";
        } catch (const UnsupportedFormat& e) {
            // rfind with a start position of 0 matches only at the start, so this checks just the
            // fixed prefix and the file name; the words that follow differ from case to case.
            EXPECT_EQ(std::string(e.what()).rfind(
                          "Unsupported document format: \"" + f.toStdString() + "\" is ", 0),
                      0u)
                << e.what();
        }
    }
}

TEST_F(WorkbookFile, DamagedFileOfAKnownFormatReportsItsDamage) {
    // The first 200 bytes of a real .xlsx are still recognised as that format, so the load must
    // report damage and name the file, not call it unsupported, both with the .xlsx name and with
    // no extension.
    const QString cut = xlsxFile(QStringLiteral("cut.xlsx"));
    writeBytes(cut, readBytes(cut).left(200));
    const QString cutNoName = path(QStringLiteral("cut"));
    writeBytes(cutNoName, readBytes(cut));
    for (const QString& f : {cut, cutNoName}) {
        SCOPED_TRACE(f.toStdString());
        try {
            loadWorkbook(f);
            ADD_FAILURE() << "loaded";
        } catch (const UnsupportedFormat&) {
            ADD_FAILURE() << "reported as unsupported";
        } catch (const WorkbookError& e) {
            EXPECT_NE(std::string(e.what()).find("Damaged"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(f.toStdString()), std::string::npos) << e.what();
        }
    }
}

TEST_F(WorkbookFile, FileThatCannotBeOpenedIsNamed) {
    // Both a file that does not exist and the folder itself must fail with an error that names the
    // path.
    for (const QString& f : {path(QStringLiteral("missing.xlsx")), dir.path()}) {
        SCOPED_TRACE(f.toStdString());
        try {
            loadWorkbook(f);
            ADD_FAILURE() << "loaded";
        } catch (const UnsupportedFormat&) {
            ADD_FAILURE() << "reported as unsupported";
        } catch (const WorkbookError& e) {
            EXPECT_NE(std::string(e.what()).find(f.toStdString()), std::string::npos) << e.what();
        }
    }
}

TEST_F(WorkbookFile, SaveUnderANameOfNoFormatCreatesNoFile) {
    const Workbook wb = Workbook::withEmptySheet();
    // None of these names ends in an extension a save handles, so the error is the bare message
    // with no path and the folder stays empty.
    for (const char* name : {"out", "out.txt", "out.xlsx.bak", "out.xlsm", "out."}) {
        SCOPED_TRACE(name);
        try {
            saveWorkbook(wb, path(QString::fromUtf8(name)));
            ADD_FAILURE() << "saved";
        } catch (const UnsupportedFormat& e) {
            EXPECT_STREQ(e.what(), "Unsupported document format");
        }
    }
    EXPECT_EQ(filesIn(dir.path()), QStringList());
}

TEST_F(WorkbookFile, SaveByExtensionAnyCaseReplacingAnExistingFile) {
    const QString file = path(QStringLiteral("OUT.XLSX"));
    writeBytes(file, "an older file");
    Workbook wb = Workbook::withEmptySheet();
    wb.sheet(0).createRow(0).createCell(0).setText(QStringLiteral("new"));
    saveWorkbook(wb, file);
    EXPECT_EQ(textAt(loadWorkbook(file), 0, 0), QStringLiteral("new"));
    // The upper-case .XLSX name is honoured, and the folder ends with only that one file.
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("OUT.XLSX")});
}

TEST_F(WorkbookFile, FailedSaveLeavesTheOldFileByteForByte) {
    const QString file = path(QStringLiteral("keep.xlsx"));
    saveWorkbook(richWorkbook(DateSystem::From1900), file);
    const QByteArray before = readBytes(file);

    // Refused before writing: a sheet name the format cannot hold.
    Workbook badName = Workbook::withEmptySheet();
    // A "/" in a sheet name is refused before anything is written.
    badName.sheet(0).setName(QStringLiteral("a/b"));
    EXPECT_THROW(saveWorkbook(badName, file), WorkbookError);
    EXPECT_EQ(readBytes(file), before);

    // Failing while writing: the disk is full after 64 KiB.
    Workbook big = Workbook::withEmptySheet();
    // 20000 rows of text are far more than the 64 KiB limit set below.
    for (int r = 0; r < 20000; ++r)
        big.sheet(0).createRow(r).createCell(0).setText(QStringLiteral("row %1 of a file too big").arg(r));
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored here so that the write crossing the limit fails with an error instead of
    // ending the test process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // 64 << 10 = 65536 bytes; only the soft limit changes, so the old value can be set again
    // below.
    small.rlim_cur = 64 << 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool failed = false;
    try {
        saveWorkbook(big, file);
    } catch (const WorkbookError& e) {
        failed = true;
        EXPECT_NE(std::string(e.what()).find(file.toStdString()), std::string::npos) << e.what();
    }
    // The limit and the handler are restored before any check, so later tests write with the limit
    // they had before.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(failed);
    EXPECT_EQ(readBytes(file), before);
    // Only keep.xlsx remains, so the failed save left no partial file beside it.
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("keep.xlsx")});

    // A folder that does not exist.
    const QString nowhere = path(QStringLiteral("no/such/folder/x.xlsx"));
    try {
        // The path passes through three folders that do not exist, and the error must name it.
        saveWorkbook(big, nowhere);
        ADD_FAILURE() << "saved";
    } catch (const WorkbookError& e) {
        EXPECT_NE(std::string(e.what()).find(nowhere.toStdString()), std::string::npos) << e.what();
    }
}

#ifndef _WIN32
// A file size limit (ulimit -f) raises SIGXFSZ at the write that passes it, which by default ends the
// process. The save runs in a child process left with the default action: it must fail with an error, in
// both formats, and leave the old file and nothing else.
TEST_F(WorkbookFile, SaveBeyondTheFileSizeLimitFailsWithoutDyingOrLeftovers) {
    Workbook big = Workbook::withEmptySheet();
    for (int r = 0; r < 20000; ++r)
        big.sheet(0).createRow(r).createCell(0).setText(QStringLiteral("row %1 of a file too big").arg(r));
    for (const char* name : {"limited.xlsx", "limited.xls"}) {
        SCOPED_TRACE(name);
        QTemporaryDir folder;
        const QString file = folder.filePath(QString::fromUtf8(name));
        writeBytes(file, "old content");
        // The pipe carries the child's outcome, either "saved" or the error message, back to the
        // parent.
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeFds[0]);
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            // 32 << 10 = 32768 bytes, well below what the 20000 rows need in either format.
            limit.rlim_cur = 32 << 10;
            setrlimit(RLIMIT_FSIZE, &limit);
            std::string outcome = "saved";
            try {
                saveWorkbook(big, file);
            } catch (const WorkbookError& e) {
                outcome = e.what();
            }
            const ssize_t written = write(pipeFds[1], outcome.data(), outcome.size());
            // _exit ends the child without running the test framework's exit handlers; exit code 1
            // marks a short write to the pipe.
            _exit(written == ssize_t(outcome.size()) ? 0 : 1);
        }
        // The parent closes its own write end, or the read loop below would never see end of file
        // after the child exits.
        close(pipeFds[1]);
        std::string outcome;
        char buffer[4096];
        for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            outcome.append(buffer, std::size_t(n));
        close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // If the child was ended by SIGXFSZ, WIFEXITED is false and the signal number is reported.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_NE(outcome.find("File too large"), std::string::npos) << outcome;
        EXPECT_NE(outcome.find(file.toStdString()), std::string::npos) << outcome;
        EXPECT_EQ(readBytes(file), QByteArray("old content"));
        EXPECT_EQ(filesIn(folder.path()), QStringList{QString::fromUtf8(name)});
    }
}
#endif

// Each case breaks one .xlsx limit on a fresh workbook; the save must throw before any file
// appears in the folder.
TEST_F(WorkbookFile, XlsxLimitsAreCheckedBeforeWriting) {
    struct Case {
        const char* what;
        std::function<void(Workbook&)> make;
    } cases[] = {
        {"long sheet name", [](Workbook& wb) { wb.sheet(0).setName(QString(32, u'x')); }},
        {"empty sheet name", [](Workbook& wb) { wb.sheet(0).setName(QString()); }},
        {"quote at the start", [](Workbook& wb) { wb.sheet(0).setName(QStringLiteral("'a")); }},
        {"same name twice", [](Workbook& wb) { wb.addSheet(QStringLiteral("SHEET1")); }},
        {"same name twice in Greek letters of the other case",
         [](Workbook& wb) {
             // The two names differ only in the case of Greek letters, so the duplicate check must
             // fold case beyond ASCII.
             wb.sheet(0).setName(QStringLiteral("ΦΎΛΛΟ"));
             wb.addSheet(QStringLiteral("φύλλο"));
         }},
        {"row beyond the last", [](Workbook& wb) { wb.sheet(0).createRow(1048576); }},
        {"column beyond the last", [](Workbook& wb) { wb.sheet(0).createRow(0).createCell(16384); }},
        {"text too long",
         [](Workbook& wb) { wb.sheet(0).createRow(0).createCell(0).setText(QString(32768, u'x')); }},
        {"no finite number",
         [](Workbook& wb) { wb.sheet(0).createRow(0).createCell(0).setNumber(INFINITY); }},
        {"merge beyond the last row",
         [](Workbook& wb) {
             // This merge reaches row 1048576, one past the last row the format holds.
             wb.sheet(0).layout().merges.push_back({1048575, 0, 1048576, 1});
         }},
        {"row entry beyond the last row", [](Workbook& wb) { wb.sheet(0).layout().createRow(1048576); }},
        {"column range beyond the last column",
         [](Workbook& wb) {
             // The range starts on the last column, 16383, and ends one past it.
             ColumnFormat columns;
             columns.first = 16383;
             columns.last = 16384;
             wb.sheet(0).layout().setColumns({columns});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workbook wb = Workbook::withEmptySheet();
        c.make(wb);
        EXPECT_THROW(saveWorkbook(wb, path(QStringLiteral("limits.xlsx"))), WorkbookError);
        EXPECT_EQ(filesIn(dir.path()), QStringList());
    }
}

// What Sabrel writes, Sabrel reads: a save of thousands of sheets loads again (beyond some 6,200 sheets it
// was refused as "far more XML than the cells it holds").
TEST_F(WorkbookFile, XlsxOfManySheetsLoadsAgain) {
    // 7000 sheets, with a single cell on every thousandth, and the last one made active.
    Workbook wb;
    for (int i = 1; i <= 7000; ++i) {
        Sheet& sheet = wb.addSheet(QStringLiteral("Sheet%1").arg(i));
        if (i % 1000 == 0)
            sheet.createRow(0).createCell(0).setNumber(i);
    }
    wb.setActiveSheetIndex(6999);
    const QString file = path(QStringLiteral("many.xlsx"));
    saveWorkbook(wb, file);
    expectSameWorkbook(wb, loadWorkbook(file));
}

// .xls keeps formulas as their cached values only; everything else crosses both ways unchanged.
TEST_F(WorkbookFile, XlsxToXlsAndBack) {
    for (DateSystem system : {DateSystem::From1900, DateSystem::From1904}) {
        SCOPED_TRACE(system == DateSystem::From1900 ? "1900" : "1904");
        const QString xlsx = path(QStringLiteral("a.xlsx"));
        const QString xls = path(QStringLiteral("b.xls"));
        // The .xls row and column limits are passed so that the same workbook fits both formats.
        saveWorkbook(richWorkbook(system, 65535, 255), xlsx);
        saveWorkbook(loadWorkbook(xlsx), xls);
        Workbook expected = richWorkbook(system, 65535, 255);
        // The expected workbook has no formulas, since the .xls leg keeps only their cached
        // values.
        dropFormulas(expected);
        const Workbook fromXls = loadWorkbook(xls);
        expectSameWorkbook(expected, fromXls);

        // Saving the .xls result as .xlsx again must change nothing further.
        const QString again = path(QStringLiteral("c.xlsx"));
        saveWorkbook(fromXls, again);
        expectSameWorkbook(expected, loadWorkbook(again));
    }
}

TEST_F(WorkbookFile, FilesOfOtherXlsWritersToXlsx) {
    for (const char* name :
         {"writeexcel_types.xls", "writeexcel_1904.xls", "writeexcel_longsst.xls", "xlwt_flags.xls"}) {
        SCOPED_TRACE(name);
        const Workbook xls = loadWorkbook(fixture(name));
        const QString xlsx = path(QStringLiteral("converted.xlsx"));
        saveWorkbook(xls, xlsx);
        expectSameWorkbook(xls, loadWorkbook(xlsx));
    }
    // This writer's file has its second sheet active, and loading must keep that choice.
    const Workbook types = loadWorkbook(fixture("writeexcel_types.xls"));
    EXPECT_EQ(types.activeSheet()->name(), QStringLiteral("ชีตสอง"));
}

TEST_F(WorkbookFile, XlsByExtensionAnyCaseOrByContent) {
    const QByteArray bytes = readBytes(fixture("xlwt_flags.xls"));
    const Workbook reference = loadWorkbook(fixture("xlwt_flags.xls"));
    // The same .xls bytes under a different case, an .xlsx name, no extension and a foreign
    // extension must all load like the original file.
    for (const char* name : {"a.XLS", "b.xlsx", "c", "d.bin"}) {
        SCOPED_TRACE(name);
        const QString file = path(QString::fromUtf8(name));
        writeBytes(file, bytes);
        expectSameWorkbook(reference, loadWorkbook(file));
    }
    // And .xlsx content under an .xls name.
    EXPECT_EQ(textAt(loadWorkbook(xlsxFile(QStringLiteral("e.xls"))), 0, 0), QStringLiteral("hello"));
}

TEST_F(WorkbookFile, XlsSaveBeyondItsLimitsLeavesTheOldFile) {
    const QString file = path(QStringLiteral("old.XLS"));
    saveWorkbook(richWorkbook(DateSystem::From1900, 65535, 255), file);
    const QByteArray before = readBytes(file);
    // The unary + turns each captureless lambda into a plain function pointer, so the list has one
    // element type. The three cases are row 65536, column 256 and a 32-character sheet name.
    for (auto make : {+[](Workbook& wb) { wb.sheet(0).createRow(65536); },
                      +[](Workbook& wb) { wb.sheet(0).createRow(0).createCell(256); },
                      +[](Workbook& wb) { wb.sheet(0).setName(QString(32, u'x')); }}) {
        Workbook wb = Workbook::withEmptySheet();
        make(wb);
        EXPECT_THROW(saveWorkbook(wb, file), WorkbookError);
        EXPECT_EQ(readBytes(file), before);
        // Only old.XLS remains after each refused save.
        EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("old.XLS")});
    }
}

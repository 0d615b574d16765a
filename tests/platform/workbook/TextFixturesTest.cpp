// Files of other writers in the read-only formats, loaded by content whatever their names, and what a
// file that no format reads is called.

#include "TestFiles.h"
#include "TextGrid.h"

#include "platform/workbook/DelimitedTextFormat.h"
#include "platform/workbook/HtmlTableFormat.h"
#include "platform/workbook/WorkbookFile.h"
#include "platform/workbook/XmlSpreadsheetFormat.h"

#include <QFile>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>

#include <functional>

namespace sabrel::workbook {
namespace {

using testing::grid;
using ::testing::HasSubstr;
using testing::readBytes;
using ::testing::StartsWith;
using testing::textGrid;
using testing::writeBytes;

QString fixture(const char* name) {
    return QStringLiteral(TEXT_FIXTURES "/") + QString::fromUtf8(name);
}

// Every fixture holds this table (fixtures/text/README.md).
const auto kBookings = grid({
    {"CID", "ชื่อ", "รหัส", "จำนวน", "วันที่นัด", "ยืนยัน", "หมายเหตุ", "ผล"},
    {"1234567890123", "กรุงเทพ", "01234", "42", "15/6/2564", "TRUE", nullptr, "จองสำเร็จ"},
    {"3100501234567", "เชียงใหม่", "00070", "3.5", "1/1/2565", "FALSE", "ว่า \"สวัสดี\", สองครั้ง\nบรรทัดสอง"},
});

TEST(TextFixtures, EveryWriterGivesTheSameTable) {
    struct Case {
        const char* file;
        std::vector<const char*> sheets;
    } cases[] = {
        {"libreoffice.xml", {"Bookings", "ชีตสอง"}},
        {"sheetjs.xml", {"Bookings", "ชีตสอง"}},
        {"libreoffice.html", {"Table 1", "Table 2"}},
        {"php_windows874.xls", {"php_windows874"}},
        {"libreoffice.csv", {"libreoffice"}},
        {"python_semicolon_bom.csv", {"python_semicolon_bom"}},
        {"python_unicode_text.txt", {"python_unicode_text"}},
        {"python_windows874.csv", {"python_windows874"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Workbook book = loadWorkbook(fixture(c.file));
        ASSERT_EQ(book.sheetCount(), int(c.sheets.size()));
        for (int i = 0; i < book.sheetCount(); ++i)
            EXPECT_EQ(book.sheet(i).name(), QString::fromUtf8(c.sheets[std::size_t(i)]));
        EXPECT_EQ(book.activeSheetIndex(), 0);
        EXPECT_EQ(textGrid(book, book.sheet(0)), kBookings);
        if (book.sheetCount() == 2) {
            EXPECT_EQ(textGrid(book, book.sheet(1)), grid({{"อื่น"}}));
        }
    }
}

// The typed formats keep their types: the numbers, dates and Booleans are values, not texts.
TEST(TextFixtures, XmlSpreadsheetCellsKeepTheirTypes) {
    for (const char* file : {"libreoffice.xml", "sheetjs.xml"}) {
        SCOPED_TRACE(file);
        const Workbook book = loadWorkbook(fixture(file));
        const Row& row = *book.sheet(0).row(1);
        EXPECT_EQ(row.cell(0)->type(), ValueType::Text);
        EXPECT_EQ(row.cell(3)->type(), ValueType::Number);
        EXPECT_EQ(row.cell(4)->number(), 44362); // 15 June 2021
        EXPECT_EQ(classifyNumberFormat(book.numberFormat(book.style(row.cell(4)->style()).numberFormat)),
                  FormatKind::Date);
        EXPECT_EQ(row.cell(5)->type(), ValueType::Boolean);
    }
}

// Whatever the name: a web page named .xls, delimited text named .xlsx, XML Spreadsheet named .xls.
TEST(TextFixtures, ReadByContentWhateverTheName) {
    QTemporaryDir dir;
    for (const auto& [from, to] : {std::pair{"libreoffice.xml", "export.xls"},
                                   {"libreoffice.html", "export.xlsx"},
                                   {"libreoffice.csv", "export"},
                                   {"python_unicode_text.txt", "export.XLS"}}) {
        SCOPED_TRACE(to);
        const QString file = dir.filePath(QString::fromUtf8(to));
        writeBytes(file, readBytes(fixture(from)));
        const Workbook book = loadWorkbook(file);
        EXPECT_EQ(textGrid(book, book.sheet(0)), kBookings);
    }
}

// The message keeps its fixed start, then names the file and what its first bytes look like.
TEST(TextFixtures, UnsupportedContentIsNamed) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* looksLike;
    } cases[] = {
        {"empty.xls", {}, "an empty file"},
        {"scan.xls", QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj"), "a PDF document"},
        {"photo.xlsx", QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "a PNG image"},
        {"junk.xls", QByteArray("\x00\x01garbage\x02\x03\x04 bytes\x05\x06", 20),
         "binary data of no known kind (it begins 00 01 67 61 72 62 61 67)"},
        {"feed.xls", QByteArray("<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel/></rss>"),
         "an XML document that is not a spreadsheet"},
        {"page.xls", QByteArray("<html><body><p>No data for this month</p></body></html>"),
         "a web page without a table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QString::fromUtf8(c.name));
        writeBytes(file, c.bytes);
        try {
            loadWorkbook(file);
            ADD_FAILURE() << "loaded";
        } catch (const UnsupportedFormat& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Unsupported document format: \"" + file.toStdString() + "\" is " + c.looksLike);
        }
    }
    // A ZIP package that holds no workbook.
    const QString docx = dir.filePath(QStringLiteral("letter.xls"));
    testing::writeZip(docx, {{"word/document.xml", "<document/>"}});
    EXPECT_THROW(
        try { loadWorkbook(docx); } catch (const UnsupportedFormat& e) {
            EXPECT_THAT(e.what(), HasSubstr("is a ZIP package without a workbook"));
            throw;
        },
        UnsupportedFormat);
}

// An OLE2 compound file of another kind, such as a Word document, has no workbook inside.
TEST(TextFixtures, CompoundDocumentWithoutAWorkbookIsNamed) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("letter.xls"));
    GsfOutput* sink = gsf_output_stdio_new(QFile::encodeName(file).constData(), nullptr);
    ASSERT_NE(sink, nullptr);
    GsfOutfile* ole = gsf_outfile_msole_new(sink);
    GsfOutput* stream = gsf_outfile_new_child(ole, "WordDocument", FALSE);
    gsf_output_write(stream, 5, reinterpret_cast<const guint8*>("hello"));
    gsf_output_close(stream);
    g_object_unref(stream);
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    g_object_unref(sink);
    try {
        loadWorkbook(file);
        ADD_FAILURE() << "loaded";
    } catch (const UnsupportedFormat& e) {
        EXPECT_EQ(std::string(e.what()), "Unsupported document format: \"" + file.toStdString() +
                                             "\" is an Office document without a workbook");
    }
}

// Text is read as text even when nothing delimits it: a one-column export is a real table.
TEST(TextFixtures, PlainTextIsOneColumn) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ids.xls"));
    writeBytes(file, "1234567890123\n0012345678901\n");
    const Workbook book = loadWorkbook(file);
    EXPECT_EQ(textGrid(book, book.sheet(0)), grid({{"1234567890123"}, {"0012345678901"}}));
}

// The one sheet of a text file is named after the file within the rules of sheet names, so that the
// workbook can be saved as .xls and .xlsx again.
TEST(TextFixtures, SheetNamedAfterTheFileCanBeSavedAgain) {
    QTemporaryDir dir;
    struct Case {
        const char* file;
        const char* sheet;
    } cases[] = {
        {"รายชื่อผู้รับวัคซีน [ครั้งที่ 2] ประจำเดือนมิถุนายน.csv", "รายชื่อผู้รับวัคซีน _ครั้งที่ 2"},
        {"a:b*c?.txt", "a_b_c_"},
        {"'quoted'.csv", "_quoted_"},
        {".csv", "Sheet1"},
        {"report.2021.csv", "report.2021"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = dir.filePath(QString::fromUtf8(c.file));
        writeBytes(file, "x\n");
        const Workbook book = loadWorkbook(file);
        EXPECT_EQ(book.sheet(0).name(), QString::fromUtf8(c.sheet));
        for (const char* saved : {"again.xls", "again.xlsx"})
            EXPECT_NO_THROW(saveWorkbook(book, dir.filePath(QString::fromUtf8(saved)))) << saved;
    }
}

// A load past its memory budget ends in the budget's own error, not wrapped in the reader's context, so
// that loading by file name can say which file was too large ("The workbook "<path>" is too large to
// load"), as it does for .xls and .xlsx.
TEST(TextFixtures, TooLargeIsTheBudgetsOwnErrorInEveryReader) {
    const ReadLimits tiny{1024};
    const std::vector<std::pair<const char*, std::function<Workbook()>>> readers = {
        {"XML Spreadsheet",
         [&] {
             return readXmlSpreadsheet(
                 "<?xml version=\"1.0\"?><Workbook "
                 "xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet><Table>"
                 "<Row><Cell><Data ss:Type=\"String\">a</Data></Cell></Row>"
                 "</Table></Worksheet></Workbook>",
                 tiny);
         }},
        {"web page", [&] { return readHtmlTables("<table><tr><td>a</td></tr></table>", "S", tiny); }},
        {"delimited text", [&] { return readDelimitedText("a,b\n", "S", tiny); }},
    };
    for (const auto& [name, read] : readers) {
        SCOPED_TRACE(name);
        try {
            read();
            ADD_FAILURE() << "loaded";
        } catch (const TooLarge& e) {
            EXPECT_STREQ(e.what(), "The workbook is too large to load");
        } catch (const WorkbookError& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

} // namespace
} // namespace sabrel::workbook

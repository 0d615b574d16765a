// Formatting in .xls files and across formats: what other programs wrote survives a save as .xls and as
// .xlsx, as independent readers (xlrd, openpyxl) see the saved copies, and an .xls saved again reads back
// into the same model.
#include "TestFiles.h"
#include "platform/workbook/WorkbookFile.h"
#include "platform/workbook/XlsFormat.h"
#include "platform/workbook/XlsxFormat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <map>

#include <gtest/gtest.h>

using namespace sabrel::workbook;
using namespace sabrel::workbook::testing;

namespace {

QString xlsFixture(const char* name) {
    return QStringLiteral(XLS_FIXTURES "/") + QString::fromLatin1(name);
}

using Look = std::map<std::string, std::string>;

// What xlrd (for .xls) and openpyxl (for .xlsx) see of each file, in the same words (describe_look.py).
std::map<QString, Look> independentLooks(const QStringList& paths) {
    const QByteArray out = runPython(QStringList{QStringLiteral(LOOK_SCRIPT)} + paths, "xlrd or openpyxl");
    std::map<QString, Look> looks;
    const QJsonObject files = QJsonDocument::fromJson(out).object();
    for (auto file = files.begin(); file != files.end(); ++file) {
        const QJsonObject keys = file.value().toObject();
        Look& look = looks[file.key()];
        for (auto it = keys.begin(); it != keys.end(); ++it)
            look[it.key().toStdString()] = it.value().toString().toStdString();
    }
    return looks;
}

// The booking list as every fixture holds it (see fixtures/xlsx/README.md for formatted.xlsx, and
// fixtures/xls/README.md for the .xls files made from it or like it).
const Look kBookingListLook = {
    {"merged", "A1:E1"},          {"freeze", "rows 2 columns 0"}, {"A1.font", "Tahoma 14"},
    {"A1.font.b", "True"},        {"A1.align", "center center"},  {"row 1.height", "30.00"},
    {"A2.font", "Tahoma 11"},     {"A2.font.b", "True"},          {"A2.font.color", "FFFFFF"},
    {"A2.fill", "solid 1F4E78"},  {"E2.fill", "solid 1F4E78"},    {"E2.border.bottom", "thick 000000"},
    {"E2.border.top", "none"},    {"A3.font.b", "False"},         {"A3.fill", "none"},
    {"A3.border.bottom", "none"}, {"B3.format", "d/m/yyyy"},      {"B4.font.i", "True"},
    {"B4.font.color", "FF0000"},  {"C4.fill", "solid FFFF00"},    {"D4.fill", "solid B8CCE4"},
    {"A5.wrap", "True"},          {"A5.align", "general top"},    {"B5.align", "left bottom"},
    {"B5.indent", "2"},           {"C5.align", "center center"},  {"D5.rotation", "45"},
    {"row 5.height", "40.00"},    {"row 6.hidden", "True"},       {"col A.width", "18.00"},
    {"col E.width", "30.00"},     {"col F.hidden", "True"},
};

struct Source {
    const char* name;
    QString path;
    Look differs; // where the file itself is not as the table says
};

} // namespace

// Each file, loaded and saved as .xls and as .xlsx, shows the properties it was made to show.
TEST(XlsFormatting, FilesOfOtherProgramsKeepTheirLookInEitherFormat) {
    const Source sources[] = {
        {"xlwt", xlsFixture("xlwt_formatted.xls"), {}},
        // LibreOffice's conversion drops the frozen pane; it tints and rounds in its own way.
        {"libreoffice",
         xlsFixture("libreoffice_formatted.xls"),
         {{"freeze", "none"}, {"D4.fill", "solid B9CDE5"}, {"row 5.height", "39.75"}}},
        // Excel 5.0/95 has no indent and turns text only by 90 degrees; Gnumeric fills every cell with the
        // window's background colour, and measures and tints in its own way.
        {"gnumeric_biff5",
         xlsFixture("gnumeric_formatted_biff7.xls"),
         {{"A3.fill", "solid auto"},
          {"B5.indent", "0"},
          {"D5.rotation", "0"},
          {"D4.fill", "solid B8E1E4"},
          {"col A.width", "17.98"},
          {"col E.width", "29.96"}}},
        {"openpyxl", QStringLiteral(XLSX_FIXTURES "/formatted.xlsx"), {}},
    };
    QTemporaryDir dir;
    QStringList copies;
    std::map<QString, const Source*> sourceOf;
    for (const Source& s : sources) {
        const Workbook book = loadWorkbook(s.path);
        for (const char* extension : {".xls", ".xlsx"}) {
            const QString copy = dir.filePath(QString::fromLatin1(s.name) + QString::fromLatin1(extension));
            if (copy.endsWith(QLatin1String(".xlsx")) && s.path.endsWith(QLatin1String(".xlsx")))
                continue; // .xlsx to .xlsx has its own tests
            saveWorkbook(book, copy);
            copies.append(copy);
            sourceOf[copy] = &s;
        }
    }
    const std::map<QString, Look> looks = independentLooks(copies);
    ASSERT_EQ(looks.size(), std::size_t(copies.size()));
    for (const auto& [copy, look] : looks) {
        const Source& source = *sourceOf.at(copy);
        for (auto [key, expected] : kBookingListLook) {
            if (const auto d = source.differs.find(key); d != source.differs.end())
                expected = d->second;
            const auto found = look.find(key);
            EXPECT_EQ(found == look.end() ? "<missing>" : found->second, expected)
                << source.name << " saved as " << copy.section(u'.', -1).toStdString() << ": " << key;
        }
    }
}

// An .xls saved as .xls again reads back into the same model: values, number formats, fonts, colours as
// the same palette indexes, fills, borders, alignment, named styles, the palette and the layout.
TEST(XlsFormatting, XlsSavedAsXlsReadsBackTheSame) {
    QTemporaryDir dir;
    for (const char* name : {"xlwt_formatted.xls", "libreoffice_formatted.xls",
                             "gnumeric_formatted_biff7.xls", "writeexcel_types.xls", "xlwt_flags.xls"}) {
        SCOPED_TRACE(name);
        expectSameAfterXlsSave(readXls(xlsFixture(name)), dir.filePath(QString::fromLatin1(name)));
    }
}

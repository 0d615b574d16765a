// Damaged and hostile .xlsx files end in a clear error: never a crash, a hang or unbounded memory.
#include "TestFiles.h"
#include "platform/workbook/WorkbookFile.h"
#include "platform/workbook/XlsxFormat.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sabrel::workbook;
using namespace sabrel::workbook::testing;

namespace {

class XlsxDamage : public ::testing::Test {
protected:
    QString file(const Parts& parts, bool store = false) {
        const QString path = dir.filePath(QStringLiteral("f%1.xlsx").arg(++count));
        writeZip(path, parts, store);
        return path;
    }
    // Asserts that reading fails with a WorkbookError (not "Unsupported") naming `fragment`.
    void expectDamaged(const QString& path, const std::string& fragment) {
        try {
            readXlsx(path);
            ADD_FAILURE() << "no error; expected " << fragment;
        } catch (const UnsupportedFormat&) {
            ADD_FAILURE() << "unsupported; expected " << fragment;
        } catch (const WorkbookError& e) {
            EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
        }
    }
    QTemporaryDir dir;
    int count = 0;
};

} // namespace

TEST_F(XlsxDamage, BadCellContent) {
    struct Case {
        const char* sheetData;
        const char* error;
    } cases[] = {
        {"<row><c t=\"s\"><v>1</v></c></row>", "shared string index out of range"},
        {"<row><c t=\"s\"><v>-1</v></c></row>", "shared string index out of range"},
        {"<row><c t=\"s\"><v>x</v></c></row>", "shared string index out of range"},
        {"<row><c r=\"AAAA1\"><v>1</v></c></row>", "bad cell reference"},
        {"<row><c r=\"XFE1\"><v>1</v></c></row>", "column out of range"},
        {"<row><c r=\"1\"><v>1</v></c></row>", "bad cell reference"},
        {"<row r=\"0\"/>", "row number out of range"},
        {"<row r=\"1048577\"/>", "row number out of range"},
        {"<row r=\"x\"/>", "row number out of range"},
        {"<row r=\"1048576\"/><row/>", "too many rows"},
        {"<row><c><v>abc</v></c></row>", "bad number"},
        {"<row><c><v>1e999</v></c></row>", "bad number"},
        {"<row><c><v>nan</v></c></row>", "bad number"},
        {"<row><c t=\"b\"><v>2</v></c></row>", "bad Boolean"},
        {"<row><c t=\"d\"><v>2021-13-01</v></c></row>", "bad date"},
        {"<row><c t=\"d\"><v>yesterday</v></c></row>", "bad date"},
        {"<row><c t=\"q\"><v>1</v></c></row>", "unknown cell type"},
        {"<row><c><v>1</c></row>", "mismatched tag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheetData);
        expectDamaged(file(oneSheet(c.sheetData, {"only"})), c.error);
    }
}

TEST_F(XlsxDamage, BrokenPackage) {
    const std::string r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // The workbook names a sheet part the archive lacks.
    expectDamaged(
        file(package(
            "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>",
            "<Relationship Id=\"rId1\" Type=\"" + r + "/worksheet\" Target=\"worksheets/gone.xml\"/>", {})),
        "missing part \"xl/worksheets/gone.xml\"");
    // Not XML at all.
    Parts parts = oneSheet("");
    parts[2].second = "\x01\x02 not xml";
    expectDamaged(file(parts), "xl/workbook.xml");
    // A part whose bytes do not match their checksum.
    const QString stored = file(oneSheet("<row><c><v>12345</v></c></row>"), true);
    QByteArray bytes = readBytes(stored);
    const qsizetype at = bytes.indexOf("12345");
    ASSERT_GE(at, 0);
    bytes[at] = '9';
    writeBytes(stored, bytes);
    expectDamaged(stored, "CRC");
    // The end of the archive is missing.
    const QString cut = file(oneSheet("<row><c><v>1</v></c></row>"));
    writeBytes(cut, readBytes(cut).left(100));
    expectDamaged(cut, "Damaged .xlsx workbook");
}

TEST_F(XlsxDamage, HostileXml) {
    // Entity expansion: refused before anything expands.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\">";
    for (char e = 'b'; e <= 'j'; ++e)
        laughs += std::string("<!ENTITY ") + e + " \"" + std::string(10, '&') + "\">";
    laughs += "]><worksheet><sheetData/></worksheet>";
    Parts parts = oneSheet("");
    parts[4].second = laughs;
    expectDamaged(file(parts), "document type");

    // Nesting without end.
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += "<a>";
    expectDamaged(file(oneSheet(deep)), "nested too deeply");

    // A single token (here a comment) of 24 MiB: expat would buffer it whole; stopped at 16 MiB.
    expectDamaged(file(oneSheet("<!--" + std::string(24 << 20, 'x') + "-->")), "element without end");

    // A cell value of 2 MiB.
    expectDamaged(
        file(oneSheet("<row><c t=\"inlineStr\"><is><t>" + std::string(2 << 20, 'x') + "</t></is></c></row>")),
        "too long");
}

// Many cells, in any order, repeated: sorted once, never an insertion each.
TEST_F(XlsxDamage, ReversedAndRepeatedCellsStaySortedAndFast) {
    const auto columnName = [](int col) {
        std::string name;
        for (int c = col + 1; c > 0; c = (c - 1) / 26)
            name.insert(name.begin(), char('A' + (c - 1) % 26));
        return name;
    };
    std::string data;
    for (int row = 2000; row >= 1; --row) {
        data += "<row r=\"" + std::to_string(row % 1000 + 1) + "\">";
        for (int col = 60; col >= 0; --col)
            data += "<c r=\"" + columnName(col) + "1\"><v>" + std::to_string(row) + "</v></c>";
        data += "</row>";
    }
    const Workbook wb = readXlsx(file(oneSheet(data)));
    const Sheet& s = wb.sheet(0);
    ASSERT_EQ(s.rows().size(), 1000u);
    int last = -1;
    for (const Row& row : s.rows()) {
        EXPECT_GT(row.index(), last);
        last = row.index();
        for (std::size_t i = 1; i < row.cells().size(); ++i)
            ASSERT_LT(row.cells()[i - 1].column(), row.cells()[i].column());
    }
    // Row 1 came from the row elements 2000 and 1000; the later one wins each cell.
    EXPECT_EQ(s.row(0)->cells().front().number(), 1000);
}

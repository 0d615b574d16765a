// Damaged and hostile .xlsx files end in a clear error: never a crash, a hang or unbounded memory.
#include "TestFiles.h"
#include "platform/workbook/WorkbookFile.h"
#include "platform/workbook/XlsxFormat.h"

#include <QTemporaryDir>

#include <cstdint>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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
        {"<row><c><v>NaNa</v></c></row>", "bad number"},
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

// A bad value of megabytes is quoted by a short prefix, not echoed whole.
TEST_F(XlsxDamage, BadValuesAreQuotedShort) {
    const std::string huge(512 << 10, '7');
    struct Case {
        std::string sheetData;
        const char* error;
    } cases[] = {
        {"<row r=\"" + huge + "\"/>", "row number out of range: \"7777"},
        {"<row><c r=\"" + huge + "\"/></row>", "bad cell reference: \"7777"},
        {"<row><c t=\"" + huge + "\"/></row>", "unknown cell type: \"7777"},
        {"<row><c><v>x" + huge + "</v></c></row>", "bad number: \"x777"},
        {"<row><c t=\"d\"><v>" + huge + "</v></c></row>", "bad date: \"7777"},
        {"<row><c t=\"b\"><v>" + huge + "</v></c></row>", "bad Boolean value: \"7777"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        try {
            readXlsx(file(oneSheet(c.sheetData)));
            ADD_FAILURE() << "no error";
        } catch (const WorkbookError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.error), std::string::npos) << what.substr(0, 300);
            EXPECT_LT(what.size(), 300u);
        }
    }
    // A part name from a relationship is quoted the same way.
    const std::string r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string longName = "worksheets/" + std::string(1 << 20, 'n') + ".xml";
    try {
        readXlsx(file(package(
            "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>",
            "<Relationship Id=\"rId1\" Type=\"" + r + "/worksheet\" Target=\"" + longName + "\"/>", {})));
        ADD_FAILURE() << "no error";
    } catch (const WorkbookError& e) {
        EXPECT_NE(std::string(e.what()).find("missing part \"xl/worksheets/nnn"), std::string::npos);
        EXPECT_LT(std::string(e.what()).size(), 300u);
    }
}

// Work is bounded by what the file yields: padding of any kind ends the load with a clear error once it
// passes the free allowance, while real cells earn their own parsing. The allowance here is small (the
// default is hundreds of times larger), so the files stay small.
TEST_F(XlsxDamage, PaddingBeyondWhatTheCellsEarnIsRefused) {
    const auto times = [](const std::string& unit, int n) {
        std::string s;
        s.reserve(unit.size() * std::size_t(n));
        for (int i = 0; i < n; ++i)
            s += unit;
        return s;
    };
    std::string cells; // 20,000 cells: enough to earn far more than the padding below costs
    for (int r = 1; r <= 2000; ++r) {
        cells += "<row r=\"" + std::to_string(r) + "\">";
        for (int c = 0; c < 10; ++c)
            cells += "<c r=\"" + std::string(1, char('A' + c)) + std::to_string(r) + "\"><v>" +
                     std::to_string(r * c) + "</v></c>";
        cells += "</row>";
    }
    const std::string padding = times("<x/>", 100000); // about 4.4 million units
    std::vector<std::string> manyStrings(60000, "s");  // about 120 units of markup and making each
    // Formatting that nothing uses, about 5 million units each.
    std::string hiddenRows, merges;
    for (int r = 1; r <= 40000; ++r) {
        hiddenRows += "<row r=\"" + std::to_string(r) + "\" hidden=\"1\"/>";
        merges += "<mergeCell ref=\"A" + std::to_string(r) + ":B" + std::to_string(r) + "\"/>";
    }
    struct Case {
        const char* name;
        Parts parts;
        bool loads;
    } cases[] = {
        {"unknown elements in sheetData", oneSheet(padding), false},
        {"unknown elements outside sheetData", oneSheet("</sheetData>" + padding + "<sheetData>"), false},
        {"one row repeated", oneSheet(times("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", 100000)), false},
        {"empty rows repeated", oneSheet(times("<row r=\"1\"/>", 100000)), false},
        {"shared strings that no cell uses", oneSheet("", manyStrings), false},
        {"fonts that no cell uses",
         withStyles(oneSheet(""), "<fonts>" + times("<font><b/></font>", 60000) + "</fonts>"), false},
        {"hidden rows without cells", oneSheet(hiddenRows), false},
        {"merged ranges", oneSheet("</sheetData><mergeCells>" + merges + "</mergeCells><sheetData>"), false},
        {"as much padding beside many cells", oneSheet(cells + padding), true},
        {"cells alone", oneSheet(cells), true},
    };
    XlsxReadLimits limits;
    limits.freeWork = 2 << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(c.parts);
        if (c.loads) {
            EXPECT_EQ(readXlsx(path, limits).sheet(0).rows().size(), 2000u);
            continue;
        }
        try {
            readXlsx(path, limits);
            ADD_FAILURE() << "loaded";
        } catch (const WorkbookError& e) {
            EXPECT_NE(std::string(e.what()).find("far more XML than the cells it holds"), std::string::npos)
                << e.what();
        }
        // The default allowance reads these small files.
        EXPECT_NO_THROW(readXlsx(path));
    }
}

// Each sheet earns the opening of its part and the markup every sheet part carries, so that workbooks of
// many sheets load; a part read again for another sheet earns nothing, and padding beyond that markup is
// refused as any padding is.
TEST_F(XlsxDamage, SheetsEarnTheirOwnPartsOnly) {
    const std::string r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const auto sheets = [&](int count, bool sharedPart, const std::string& body) {
        std::string list, rels;
        Parts parts;
        for (int i = 1; i <= count; ++i) {
            const std::string n = std::to_string(i);
            const std::string target = "worksheets/sheet" + (sharedPart ? std::string("1") : n) + ".xml";
            list += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
            rels +=
                "<Relationship Id=\"rId" + n + "\" Type=\"" + r + "/worksheet\" Target=\"" + target + "\"/>";
            if (!sharedPart || i == 1)
                parts.push_back({"xl/" + target, "<worksheet>" + body + "</worksheet>"});
        }
        return package(list, rels, parts);
    };
    // The markup of a sheet part as spreadsheet programs write it, around no cells.
    const std::string usual =
        "<dimension ref=\"A1\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/>"
        "</sheetViews><sheetFormatPr defaultRowHeight=\"15\" x14ac:dyDescent=\"0.25\"/><sheetData/>"
        "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
        "<pageSetup paperSize=\"9\" orientation=\"portrait\" horizontalDpi=\"300\" verticalDpi=\"300\"/>";
    std::string padding;
    for (int i = 0; i < 2000; ++i)
        padding += "<x/>";
    struct Case {
        const char* name;
        Parts parts;
        bool loads;
    } cases[] = {
        {"200 sheets, a part each", sheets(200, false, "<sheetData/>"), true},
        {"200 sheets, a part each in the usual markup", sheets(200, false, usual), true},
        {"200 sheets naming one part", sheets(200, true, "<sheetData/>"), false},
        {"200 sheets, a padded part each", sheets(200, false, "<sheetData/>" + padding), false},
    };
    XlsxReadLimits limits;
    limits.freeWork = 2 << 20; // some thirty parts
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(c.parts);
        try {
            EXPECT_EQ(readXlsx(path, limits).sheetCount(), 200);
            EXPECT_TRUE(c.loads) << "loaded";
        } catch (const WorkbookError& e) {
            EXPECT_FALSE(c.loads) << e.what();
            EXPECT_NE(std::string(e.what()).find("far more XML than the cells it holds"), std::string::npos)
                << e.what();
        }
    }
}

// The memory limit is a real ceiling: whatever a file is made of, a limit below what its workbook really
// takes on the heap refuses it, and one a little above lets it load.
TEST_F(XlsxDamage, MemoryLimitCountsWhatTheWorkbookReallyHolds) {
#if defined(__GLIBC__)
    const auto heapInUse = [] {
        const auto info = mallinfo2();
        return std::uint64_t(info.uordblks + info.hblkhd); // small blocks and mapped ones
    };
    {
        const std::uint64_t before = heapInUse();
        const std::vector<char> probe(1 << 20, 'x');
        if (heapInUse() - before < probe.size())
            GTEST_SKIP() << "this allocator does not report its use";
    }
    std::string tinyRefs, cells, thai, formulas, repeated, rowEntries, merges, styledCells;
    std::string fonts = "<fonts>", xfs = "<cellXfs><xf/>";
    std::vector<std::string> tinyStrings;
    for (int i = 0; i < 60000; ++i)
        tinyStrings.push_back(std::to_string(i % 1000));
    for (int r = 1; r <= 20000; ++r) {
        const std::string n = std::to_string(r);
        tinyRefs += "<row r=\"" + n + "\"><c t=\"s\"><v>" + std::to_string(r * 3 - 1) + "</v></c></row>";
        cells += "<row r=\"" + n + "\"><c><v>1</v></c><c><v>2</v></c><c><v>3</v></c></row>";
        thai +=
            "<row r=\"" + n + "\"><c t=\"inlineStr\"><is><t>ชื่อ " + n + " นามสกุล " + n + "</t></is></c></row>";
        formulas += "<row r=\"" + n + "\"><c><f>A" + n + "+1</f><v>1</v></c></row>";
        // Rows out of order and repeated, each repeat bringing one more column.
        repeated += "<row r=\"" + std::to_string(r % 500 + 1) + "\"><c r=\"" +
                    std::string(1, char('A' + r % 20)) + std::to_string(r % 500 + 1) + "\"><v>" + n +
                    "</v></c></row>";
        // Formatting: rows of their own height, merged pairs, cells of distinct styles.
        rowEntries += "<row r=\"" + n + "\" ht=\"20\" customHeight=\"1\"><c><v>1</v></c></row>";
        merges += "<mergeCell ref=\"A" + n + ":B" + n + "\"/>";
        if (r <= 5000) {
            fonts +=
                "<font><sz val=\"" + std::to_string(6 + r % 50) + "\"/><name val=\"Font " + n + "\"/></font>";
            xfs += "<xf fontId=\"" + n + "\"><alignment indent=\"" + std::to_string(r % 20) + "\"/></xf>";
            styledCells += "<row r=\"" + n + "\"><c s=\"" + n + "\"><v>1</v></c></row>";
        }
    }
    struct Case {
        const char* name;
        Parts parts;
    } cases[] = {
        {"tiny shared strings", oneSheet(tinyRefs, tinyStrings)},
        {"small number cells", oneSheet(cells)},
        {"inline texts that are not ASCII", oneSheet(thai)},
        {"formulas", oneSheet(formulas)},
        {"repeated rows in any order", oneSheet(repeated)},
        {"rows of their own height", oneSheet(rowEntries)},
        {"merged ranges", oneSheet(cells + "</sheetData><mergeCells>" + merges + "</mergeCells><sheetData>")},
        {"distinct cell styles",
         withStyles(oneSheet(styledCells), fonts + "<font/></fonts>" + xfs + "</cellXfs>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(c.parts);
        const std::uint64_t before = heapInUse();
        std::uint64_t held = 0;
        {
            const Workbook wb = readXlsx(path);
            held = heapInUse() - before;
        }
        XlsxReadLimits limits;
        limits.memory = held * 19 / 20;
        try {
            readXlsx(path, limits);
            ADD_FAILURE() << "loaded within " << limits.memory << " bytes; the workbook takes " << held;
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.what(), "The workbook \"" + path.toStdString() + "\" is too large to load");
        }
        // The reader's own fixed needs (its buffers, a row's column index) come on top of the workbook.
        limits.memory = held * 2 + (2 << 20);
        EXPECT_NO_THROW(readXlsx(path, limits));
    }
#else
    GTEST_SKIP() << "needs glibc's heap statistics";
#endif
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

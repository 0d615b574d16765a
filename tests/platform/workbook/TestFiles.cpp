/*
 * Helpers for the workbook tests. gtest PrintTo overloads make failure messages readable. Small
 * builders assemble a minimal spreadsheet package as a list of name and content pairs, and
 * writeZip writes it with libzip. There are file read and write helpers and a runner for an
 * external Python reader. The comparisons check two workbooks by data (expectSameWorkbook) and by
 * look (expectSameLook), both through values rather than table ids. expectSameAfterXlsSave chains
 * a .xls write, a read and both comparisons.
 */
#include "TestFiles.h"

#include "platform/workbook/XlsFormat.h"

#include <bit>
#include <cstdint>
#include <tuple>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>
#include <zip.h>

namespace sabrel::workbook {

void PrintTo(const Color& c, std::ostream* out) {
    // The array is indexed by int(c.kind), so its order must match the order of Color::Kind's
    // enumerators.
    static const char* const kinds[] = {"none", "auto", "rgb", "indexed", "theme"};
    *out << kinds[int(c.kind)];
    // RGB values print in upper-case hex, and indexed and theme values in decimal. None and auto
    // have no value to print.
    if (c.kind == Color::Kind::Rgb)
        *out << ' ' << std::hex << std::uppercase << c.value << std::dec;
    else if (c.kind != Color::Kind::None && c.kind != Color::Kind::Auto)
        *out << ' ' << c.value;
    // A tint prints only when it is nonzero, so untinted colours stay short.
    if (c.tint != 0)
        *out << " tint " << c.tint;
}

void PrintTo(const Font& f, std::ostream* out) {
    *out << '"' << f.name.toStdString() << "\" " << f.size << (f.bold ? " bold" : "")
         << (f.italic ? " italic" : "") << (f.strike ? " strike" : "") << " underline " << int(f.underline)
         << " script " << int(f.script) << " family " << int(f.family) << " charset " << f.charset
         << " scheme " << int(f.scheme) << " colour ";
    PrintTo(f.color, out);
}

void PrintTo(const Fill& f, std::ostream* out) {
    *out << "pattern " << int(f.pattern) << " fore ";
    PrintTo(f.foreground, out);
    *out << " back ";
    PrintTo(f.background, out);
}

void PrintTo(const Border& b, std::ostream* out) {
    // Pointers into `b` let one loop print all five lines the same way.
    const std::pair<const char*, const BorderLine*> lines[] = {{"left", &b.left},
                                                               {"right", &b.right},
                                                               {"top", &b.top},
                                                               {"bottom", &b.bottom},
                                                               {"diagonal", &b.diagonal}};
    for (const auto& [name, line] : lines) {
        *out << name << ' ' << int(line->style) << ' ';
        PrintTo(line->color, out);
        *out << "; ";
    }
    *out << (b.diagonalUp ? "up " : "") << (b.diagonalDown ? "down" : "");
}

void PrintTo(const Alignment& a, std::ostream* out) {
    *out << "horizontal " << int(a.horizontal) << " vertical " << int(a.vertical) << (a.wrap ? " wrap" : "")
         << (a.shrinkToFit ? " shrink" : "") << " indent " << int(a.indent) << " rotation "
         << int(a.rotation);
}

void PrintTo(const CellStyle& s, std::ostream* out) {
    *out << "format " << s.numberFormat << " font " << s.font << " fill " << s.fill << " border " << s.border
         << " named " << s.namedStyle << ' ';
    PrintTo(s.alignment, out);
}

void PrintTo(const FrozenPane& p, std::ostream* out) {
    *out << p.rows << " rows, " << p.columns << " columns, scrolling from row " << p.topRow << " column "
         << p.leftColumn;
}

void PrintTo(const CellRange& r, std::ostream* out) {
    *out << "rows " << r.firstRow << "-" << r.lastRow << " columns " << r.firstColumn << "-" << r.lastColumn;
}

} // namespace sabrel::workbook

namespace sabrel::workbook::testing {

void writeZip(const QString& path, const Parts& parts, bool store) {
    int error = 0;
    // ZIP_TRUNCATE replaces an archive already at `path` and does not add to it. The ASSERTs
    // return from this void function on failure.
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr) << error;
    for (const auto& [name, content] : parts) {
        // With freep 0 libzip neither copies nor frees the buffer, and it reads sources when
        // zip_close runs, so `parts` must stay alive until the close below.
        zip_source_t* src = zip_source_buffer(zip, content.data(), content.size(), 0);
        ASSERT_NE(src, nullptr);
        // ZIP_FL_OVERWRITE means a name repeated in `parts` replaces the earlier entry instead of
        // failing.
        const zip_int64_t index = zip_file_add(zip, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << zip_strerror(zip);
        // Stored entries use level 0. Deflated ones use level 1, the fastest.
        zip_set_file_compression(zip, zip_uint64_t(index), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 store ? 0 : 1);
    }
    // zip_close is where the archive is written, so write errors show up here.
    ASSERT_EQ(zip_close(zip), 0) << zip_strerror(zip);
}

Parts package(const std::string& sheetsXml, const std::string& rels, Parts extra) {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
    // The content types part is an empty Types element. The root relationships point the
    // officeDocument at xl/workbook.xml, and the workbook relationships in `rels` are resolved
    // against xl/.
    Parts parts = {
        {"[Content_Types].xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
                                "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"" + pkg +
                            "\"><Relationship Id=\"rId1\" Type=\"" + r +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<?xml version=\"1.0\"?><workbook xmlns=\"" + main + "\" xmlns:r=\"" + r +
                                "\"><sheets>" + sheetsXml + "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<?xml version=\"1.0\"?><Relationships xmlns=\"" + pkg + "\">" + rels + "</Relationships>"},
    };
    // Extra parts follow the four fixed ones, and writeZip adds the entries in this order.
    parts.insert(parts.end(), extra.begin(), extra.end());
    return parts;
}

Parts oneSheet(const std::string& sheetData, const std::vector<std::string>& sharedStrings) {
    const std::string r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::string sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    // Strings are placed into <t> as given, so any XML markup characters in them must already be
    // escaped.
    for (const auto& s : sharedStrings)
        sst += "<si><t>" + s + "</t></si>";
    sst += "</sst>";
    // The sheet's r:id rId1 matches the worksheet relationship, whose target is resolved against
    // xl/ to the sheet1.xml part added below. The shared strings part uses rId2.
    return package(
        "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>",
        "<Relationship Id=\"rId1\" Type=\"" + r + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
            "<Relationship Id=\"rId2\" Type=\"" + r + "/sharedStrings\" Target=\"sharedStrings.xml\"/>",
        {{"xl/worksheets/sheet1.xml",
          "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
              sheetData + "</sheetData></worksheet>"},
         {"xl/sharedStrings.xml", sst}});
}

Parts withStyles(Parts parts, const std::string& styleSheet) {
    for (auto& [name, content] : parts) {
        if (name == "xl/_rels/workbook.xml.rels") {
            // The relationship goes just before the last closing tag. std::string::insert throws
            // std::out_of_range if rfind finds no such tag, and parts built by package always have
            // it.
            content.insert(content.rfind("</Relationships>"),
                           "<Relationship Id=\"rIdStyles\" Type=\"http://schemas.openxmlformats.org/"
                           "officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>");
        }
    }
    parts.emplace_back("xl/styles.xml",
                       "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
                           styleSheet + "</styleSheet>");
    return parts;
}

QByteArray readBytes(const QString& path) {
    QFile f(path);
    // EXPECT is used instead of ASSERT because gtest's ASSERT macros can only return from void
    // functions. A failed open marks the test failed and the read still runs.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A short write fails the test as well, since the written count must equal the size.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray runPython(const QStringList& arguments, const char* reader) {
    QProcess python;
    // TEST_PYTHON names the interpreter to run.
    python.start(QStringLiteral(TEST_PYTHON), arguments);
    // waitForFinished returns false both when the process cannot start and when it runs past 60
    // seconds. Both cases fail the test and return an empty array.
    if (!python.waitForFinished(60000)) {
        ADD_FAILURE() << TEST_PYTHON << " did not run: " << python.errorString().toStdString();
        return {};
    }
    // Standard output is returned only after a zero exit code. Otherwise the reader's standard
    // error goes into the failure message.
    if (python.exitCode() != 0) {
        ADD_FAILURE() << reader << " (installed by scripts/setup) did not read the file: "
                      << python.readAllStandardError().toStdString();
        return {};
    }
    return python.readAllStandardOutput();
}

QStringList filesIn(const QString& dir) {
    // Hidden and System also list dot files and special files. QDir::Files leaves out directories,
    // including "." and "..".
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

void expectSameWorkbook(const Workbook& expected, const Workbook& actual, Formulas formulas) {
    // The sheet count is asserted before the loop so that sheet(s) is valid in both workbooks. Any
    // failed ASSERT below returns from the whole comparison, so later sheets are not checked.
    ASSERT_EQ(actual.sheetCount(), expected.sheetCount());
    EXPECT_EQ(actual.activeSheetIndex(), expected.activeSheetIndex());
    EXPECT_EQ(actual.dateSystem(), expected.dateSystem());
    for (int s = 0; s < expected.sheetCount(); ++s) {
        const Sheet& es = expected.sheet(s);
        const Sheet& as = actual.sheet(s);
        SCOPED_TRACE(es.name().toStdString());
        EXPECT_EQ(as.name(), es.name());
        // Rows and cells are compared by position, so both workbooks must keep them in the same
        // order.
        ASSERT_EQ(as.rows().size(), es.rows().size());
        for (std::size_t r = 0; r < es.rows().size(); ++r) {
            const Row& er = es.rows()[r];
            const Row& ar = as.rows()[r];
            ASSERT_EQ(ar.index(), er.index());
            ASSERT_EQ(ar.cells().size(), er.cells().size()) << "row " << er.index();
            for (std::size_t c = 0; c < er.cells().size(); ++c) {
                const Cell& e = er.cells()[c];
                const Cell& a = ar.cells()[c];
                SCOPED_TRACE("row " + std::to_string(er.index()) + " column " + std::to_string(e.column()));
                EXPECT_EQ(a.column(), e.column());
                EXPECT_EQ(a.type(), e.type());
                EXPECT_EQ(a.text(), e.text());
                // Comparing bits tells -0.0 from 0.0 and lets two equal NaNs match, where == would
                // do the opposite for both.
                EXPECT_EQ(std::bit_cast<std::uint64_t>(a.number()), std::bit_cast<std::uint64_t>(e.number()))
                    << a.number() << " vs " << e.number();
                EXPECT_EQ(a.boolean(), e.boolean());
                if (formulas == Formulas::Compare) {
                    EXPECT_EQ(a.formula(), e.formula());
                }
                // Each workbook numbers its own format table, so the codes are compared through
                // each workbook's own ids.
                EXPECT_EQ(actual.numberFormat(actual.style(a.style()).numberFormat),
                          expected.numberFormat(expected.style(e.style()).numberFormat));
            }
        }
    }
}

} // namespace sabrel::workbook::testing

namespace sabrel::workbook::testing {

namespace {

// A style by value, each part compared as what it is rather than by its id in its own table.
void expectSameStyle(const Workbook& expected, const CellStyle& e, const Workbook& actual,
                     const CellStyle& a) {
    // Each id is looked up in its own workbook's table, so two workbooks whose tables are ordered
    // differently still match. The named style is left to the caller.
    const StyleTable& et = expected.styles();
    const StyleTable& at = actual.styles();
    EXPECT_EQ(at.numberFormat(a.numberFormat), et.numberFormat(e.numberFormat));
    EXPECT_EQ(at.font(a.font), et.font(e.font)) << "font " << at.font(a.font).name.toStdString();
    EXPECT_EQ(at.fill(a.fill), et.fill(e.fill)) << "fill pattern " << int(at.fill(a.fill).pattern);
    EXPECT_EQ(at.border(a.border), et.border(e.border));
    EXPECT_EQ(a.alignment, e.alignment);
}

} // namespace

void expectSameLook(const Workbook& expected, const Workbook& actual) {
    const StyleTable& et = expected.styles();
    const StyleTable& at = actual.styles();
    // Palette, theme part, theme colours and default font are compared whole before any per-cell
    // check.
    EXPECT_EQ(at.palette(), et.palette());
    EXPECT_EQ(at.themePart(), et.themePart());
    EXPECT_EQ(at.themeColors(), et.themeColors());
    EXPECT_EQ(at.defaultFont(), et.defaultFont());
    // Named styles are compared by position, so their order must match as well.
    ASSERT_EQ(at.namedStyles().size(), et.namedStyles().size());
    for (std::size_t i = 0; i < et.namedStyles().size(); ++i) {
        const NamedStyle& e = et.namedStyles()[i];
        const NamedStyle& a = at.namedStyles()[i];
        SCOPED_TRACE("named style " + e.name.toStdString());
        EXPECT_EQ(a.name, e.name);
        EXPECT_EQ(a.builtInId, e.builtInId);
        EXPECT_EQ(a.hidden, e.hidden);
        expectSameStyle(expected, e.look, actual, a.look);
    }
    ASSERT_EQ(actual.sheetCount(), expected.sheetCount());
    for (int s = 0; s < expected.sheetCount(); ++s) {
        const Sheet& es = expected.sheet(s);
        const Sheet& as = actual.sheet(s);
        SCOPED_TRACE(es.name().toStdString());
        const SheetLayout& el = es.layout();
        const SheetLayout& al = as.layout();
        EXPECT_EQ(al.defaults, el.defaults);
        EXPECT_EQ(al.frozenPane, el.frozenPane);
        EXPECT_EQ(al.merges, el.merges);
        ASSERT_EQ(al.columns().size(), el.columns().size());
        for (std::size_t i = 0; i < el.columns().size(); ++i) {
            const ColumnFormat& e = el.columns()[i];
            const ColumnFormat& a = al.columns()[i];
            SCOPED_TRACE("columns " + std::to_string(e.first) + "-" + std::to_string(e.last));
            // std::tie puts the plain fields into one comparison. The style is then compared by
            // value, since its id is local to each table.
            EXPECT_EQ(std::tie(a.first, a.last, a.width, a.hidden, a.customWidth),
                      std::tie(e.first, e.last, e.width, e.hidden, e.customWidth));
            expectSameStyle(expected, et.style(e.style), actual, at.style(a.style));
        }
        ASSERT_EQ(al.rows().size(), el.rows().size());
        for (std::size_t i = 0; i < el.rows().size(); ++i) {
            const RowFormat& e = el.rows()[i];
            const RowFormat& a = al.rows()[i];
            SCOPED_TRACE("row entry " + std::to_string(e.row));
            EXPECT_EQ(std::tie(a.row, a.height, a.hasStyle, a.hidden, a.customHeight),
                      std::tie(e.row, e.height, e.hasStyle, e.hidden, e.customHeight));
            // A row's style is compared only when `hasStyle` is set, because only then does the
            // row style apply to new cells.
            if (e.hasStyle)
                expectSameStyle(expected, et.style(e.style), actual, at.style(a.style));
        }
        // The row index is not checked again here, because expectSameWorkbook already checks it.
        ASSERT_EQ(as.rows().size(), es.rows().size());
        for (std::size_t r = 0; r < es.rows().size(); ++r) {
            const Row& er = es.rows()[r];
            const Row& ar = as.rows()[r];
            ASSERT_EQ(ar.cells().size(), er.cells().size()) << "row " << er.index();
            for (std::size_t c = 0; c < er.cells().size(); ++c) {
                SCOPED_TRACE("row " + std::to_string(er.index()) + " column " +
                             std::to_string(er.cells()[c].column()));
                const CellStyle& e = et.style(er.cells()[c].style());
                const CellStyle& a = at.style(ar.cells()[c].style());
                expectSameStyle(expected, e, actual, a);
                // The named style is compared by name. at() throws if a style's named-style index
                // is past the end of the list.
                EXPECT_EQ(at.namedStyles().at(a.namedStyle).name, et.namedStyles().at(e.namedStyle).name);
            }
        }
    }
}

void expectSameAfterXlsSave(const Workbook& workbook, const QString& path) {
    // The saved file is read back into a new workbook, then compared for data without formulas,
    // and then for look.
    writeXls(workbook, path);
    const Workbook again = readXls(path);
    expectSameWorkbook(workbook, again, Formulas::Ignore);
    expectSameLook(workbook, again);
}

} // namespace sabrel::workbook::testing

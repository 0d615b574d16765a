#include "TestFiles.h"

#include <bit>
#include <cstdint>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <zip.h>

namespace sabrel::workbook::testing {

void writeZip(const QString& path, const Parts& parts, bool store) {
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr) << error;
    for (const auto& [name, content] : parts) {
        zip_source_t* src = zip_source_buffer(zip, content.data(), content.size(), 0);
        ASSERT_NE(src, nullptr);
        const zip_int64_t index = zip_file_add(zip, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << zip_strerror(zip);
        zip_set_file_compression(zip, zip_uint64_t(index), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 store ? 0 : 1);
    }
    ASSERT_EQ(zip_close(zip), 0) << zip_strerror(zip);
}

Parts package(const std::string& sheetsXml, const std::string& rels, Parts extra) {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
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
    parts.insert(parts.end(), extra.begin(), extra.end());
    return parts;
}

Parts oneSheet(const std::string& sheetData, const std::vector<std::string>& sharedStrings) {
    const std::string r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::string sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    for (const auto& s : sharedStrings)
        sst += "<si><t>" + s + "</t></si>";
    sst += "</sst>";
    return package(
        "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>",
        "<Relationship Id=\"rId1\" Type=\"" + r + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
            "<Relationship Id=\"rId2\" Type=\"" + r + "/sharedStrings\" Target=\"sharedStrings.xml\"/>",
        {{"xl/worksheets/sheet1.xml",
          "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
              sheetData + "</sheetData></worksheet>"},
         {"xl/sharedStrings.xml", sst}});
}

QByteArray readBytes(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QStringList filesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

void expectSameWorkbook(const Workbook& expected, const Workbook& actual, Formulas formulas) {
    ASSERT_EQ(actual.sheetCount(), expected.sheetCount());
    EXPECT_EQ(actual.activeSheetIndex(), expected.activeSheetIndex());
    EXPECT_EQ(actual.dateSystem(), expected.dateSystem());
    for (int s = 0; s < expected.sheetCount(); ++s) {
        const Sheet& es = expected.sheet(s);
        const Sheet& as = actual.sheet(s);
        SCOPED_TRACE(es.name().toStdString());
        EXPECT_EQ(as.name(), es.name());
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
                EXPECT_EQ(std::bit_cast<std::uint64_t>(a.number()), std::bit_cast<std::uint64_t>(e.number()))
                    << a.number() << " vs " << e.number();
                EXPECT_EQ(a.boolean(), e.boolean());
                if (formulas == Formulas::Compare) {
                    EXPECT_EQ(a.formula(), e.formula());
                }
                EXPECT_EQ(actual.numberFormat(actual.style(a.style()).numberFormat),
                          expected.numberFormat(expected.style(e.style()).numberFormat));
            }
        }
    }
}

} // namespace sabrel::workbook::testing

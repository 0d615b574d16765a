// Load and save times and peak memory of large workbooks.
//
//   workbook_io [RUNS] [FOLDER]   generates the files in FOLDER (a temporary folder by default) and runs
//                                   every step RUNS times (5), each in a fresh process, printing the median
//
// Files: a 100,000-row x 13-column .xlsx as we write it, the same through libxlsxwriter (another writer's
// layout), our file with its sheet's stated size forged to 0 (it must load as fast), the same formatted
// (widths, a bold header, fills, borders), a 65,000-row x 13-column .xls and a formatted 65,535-row one.
// Then small .xlsx files that inflate to much padding (unknown elements, one row repeated, empty rows
// repeated, tiny shared strings, sheets that name one part, sheets whose parts are padded): each must load
// or be refused within about 2 s plus 1 s per million cells loaded, its peak memory within the 1 GiB
// budget. The same for the read-only formats: a 100,000-row x 13-column table as XML Spreadsheet 2003, a
// web page and CSV, and hostile files of each (padding, a tag of a million attributes, endless nesting,
// one endless line).

#include "bench/support/Workbooks.h"
#include "platform/workbook/CellText.h"
#include "platform/workbook/WorkbookFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <xlsxwriter.h>
#include <zip.h>

using namespace sabrel::workbook;

namespace {

// Row count of the .xlsx and text-format files; the .xls sizes are chosen apart in child.
constexpr int kRows = 100000;
// The shared column count; the CSV line ending in writeTextFormats depends on it matching the
// workbook.
constexpr int kColumns = sabrel::bench::kColumns;

using sabrel::bench::makeFormattedWorkbook;
using sabrel::bench::makeWorkbook;

// The same content through a shared string table, as Excel and most writers store text.
void writeSharedStringCopy(const Workbook& wb, const QString& path) {
    // libxlsxwriter writes nothing to disk until workbook_close.
    lxw_workbook* book = workbook_new(path.toUtf8().constData());
    // Indexed by number-format id. Entry 0 stays null, and libxlsxwriter writes cells given a null
    // format with its default format.
    std::vector<lxw_format*> formats(std::size_t(wb.numberFormatCount()), nullptr);
    for (int i = 1; i < wb.numberFormatCount(); ++i) {
        formats[std::size_t(i)] = workbook_add_format(book);
        format_set_num_format(formats[std::size_t(i)], wb.numberFormat(FormatId(i)).toUtf8().constData());
    }
    lxw_worksheet* ws = workbook_add_worksheet(book, "Sheet1");
    for (const Row& row : wb.sheet(0).rows()) {
        for (const Cell& c : row.cells()) {
            // Picks the libxlsxwriter format through the cell's style's number-format id.
            lxw_format* f = formats[wb.style(c.style()).numberFormat];
            // Text goes through libxlsxwriter's shared string table. Any cell that is neither text
            // nor boolean is written as a number.
            if (c.type() == ValueType::Text)
                worksheet_write_string(ws, lxw_row_t(row.index()), lxw_col_t(c.column()),
                                       c.text().toUtf8().constData(), f);
            else if (c.type() == ValueType::Boolean)
                worksheet_write_boolean(ws, lxw_row_t(row.index()), lxw_col_t(c.column()), c.boolean(), f);
            else
                worksheet_write_number(ws, lxw_row_t(row.index()), lxw_col_t(c.column()), c.number(), f);
        }
    }
    // Here the file is written and the book freed. A failure is only reported; later loads of the
    // file then show up as failed.
    if (workbook_close(book) != LXW_NO_ERROR)
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// A part made of `head`, `count` copies of `unit` and `tail`, produced while libzip deflates it.
struct RepeatedPart {
    // The path of the part inside the package.
    std::string name;
    std::string head;
    std::string unit;
    // How many times unit repeats between head and tail; with 0 the part is only head and tail.
    std::uint64_t count = 0;
    std::string tail;
};

// Streaming state for a libzip function source, so a part of a gigabyte is produced piece by piece
// and never held whole: at most 65,536 units sit in block at once.
struct RepeatedSource {
    // Points into the caller's part list, which must outlive zip_close, because that is when
    // libzip reads the source.
    const RepeatedPart* part;
    std::string block; // many units at once
    std::uint64_t unitsLeft = 0;
    int stage = 0; // 0 head, 1 units, 2 tail, 3 done
    // Read offset into the string of the current stage.
    std::size_t at = 0;

    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* self = static_cast<RepeatedSource*>(state);
        switch (cmd) {
        // Opening resets every counter, so libzip may read the part again from its start.
        case ZIP_SOURCE_OPEN:
            self->stage = 0;
            self->at = 0;
            self->unitsLeft = self->part->count;
            return 0;
        case ZIP_SOURCE_READ:
            return zip_int64_t(self->read(static_cast<char*>(data), std::size_t(len)));
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            // zip_stat_init marks no field as valid, so libzip learns no size in advance and takes
            // whatever READ yields.
            zip_stat_init(st);
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return 2 * sizeof(int);
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // Declares the commands this callback handles; -1 ends the list.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            // Other commands are refused.
            return -1;
        }
    }

    // Fills up to len bytes, crossing from head to units to tail within one call. It returns fewer
    // than len only once the tail is done, and 0 after that, which libzip takes as the end of the
    // part.
    std::size_t read(char* out, std::size_t len) {
        std::size_t n = 0;
        while (n < len && stage < 3) {
            const std::string* src = stage == 0 ? &part->head : stage == 2 ? &part->tail : &block;
            // The block is refilled only after the previous one has been copied out completely.
            // For 250,000,000 units that is 3,814 full blocks of 65,536, then one of 45,696.
            if (stage == 1 && at == 0) {
                if (unitsLeft == 0) {
                    stage = 2;
                    // Goes round the loop again so src is chosen anew and now points at the tail.
                    continue;
                }
                const std::uint64_t units = std::min<std::uint64_t>(unitsLeft, 65536);
                block.clear();
                for (std::uint64_t i = 0; i < units; ++i)
                    block += part->unit;
                unitsLeft -= units;
            }
            const std::size_t take = std::min(len - n, src->size() - at);
            std::memcpy(out + n, src->data() + at, take);
            n += take;
            at += take;
            // At the end of head or tail the stage advances; in stage 1 it stays, and the reset
            // offset triggers the next refill.
            if (at == src->size()) {
                at = 0;
                if (stage != 1)
                    ++stage;
            }
        }
        return n;
    }
};

// A package of one workbook with the given worksheets and shared strings, made of repeated parts. With
// `onePart`, every sheet names the part of the first.
bool writeRepeatedWorkbook(const QString& path, int sheets, const std::vector<RepeatedPart>& parts,
                           bool onePart = false) {
    // Serves both as the namespace behind the r: prefix and as the stem of the relationship types.
    const std::string r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::string sheetList, rels;
    // Sheet i gets relationship rId i. With onePart every relationship targets sheet1.xml, so only
    // the caller's first worksheet part is referred to.
    for (int i = 1; i <= sheets; ++i) {
        const std::string n = std::to_string(i);
        sheetList += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + r + "/worksheet\" Target=\"worksheets/sheet" +
                (onePart ? "1" : n) + ".xml\"/>";
    }
    // The shared strings relationship is always written; callers supply the sharedStrings part
    // among their parts.
    rels += "<Relationship Id=\"rIdS\" Type=\"" + r + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
    // The three fixed parts have a count of 0, so each is written from its head alone.
    std::vector<RepeatedPart> all = {
        {"_rels/.rels",
         "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" + r +
             "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>",
         "", 0, ""},
        {"xl/workbook.xml", "<workbook xmlns:r=\"" + r + "\"><sheets>" + sheetList + "</sheets></workbook>",
         "", 0, ""},
        {"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"" + pkg + "\">" + rels + "</Relationships>",
         "", 0, ""},
    };
    // The list is not resized after this, so the part addresses given to the sources stay valid.
    all.insert(all.end(), parts.begin(), parts.end());
    int error = 0;
    // ZIP_TRUNCATE replaces a file left by an earlier run.
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    // Kept in unique_ptr so each state's address is fixed while the vector grows, and alive until
    // zip_close reads the sources.
    std::vector<std::unique_ptr<RepeatedSource>> sources;
    for (const RepeatedPart& part : all) {
        sources.push_back(std::make_unique<RepeatedSource>());
        sources.back()->part = &part;
        zip_source_t* src = zip_source_function(zip, &RepeatedSource::callback, sources.back().get());
        const zip_int64_t index = src ? zip_file_add(zip, part.name.c_str(), src, 0) : -1;
        // Level 9 deflate shrinks the repeated padding to a small file. On any failure zip_discard
        // drops the archive without writing it.
        if (index < 0 || zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 9) != 0) {
            zip_discard(zip);
            return false;
        }
    }
    // Most of the writing time is spent here: libzip pulls and deflates every source only when
    // closing.
    return zip_close(zip) == 0;
}

// A copy of the package at `from` whose worksheet parts claim, in both of their headers, to be empty: the
// stated size is the writer's word, which libzip does not hold a part to.
bool writeUnderstatedCopy(const QString& from, const QString& to) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // The whole package is read into memory and patched in place.
    QByteArray bytes = in.readAll();
    // ZIP header fields are little-endian; u32 combines two u16 reads.
    const auto u16 = [&](qsizetype at) { return int(uchar(bytes[at])) | int(uchar(bytes[at + 1])) << 8; };
    const auto u32 = [&](qsizetype at) { return qsizetype(u16(at)) | qsizetype(u16(at + 2)) << 16; };
    const auto zero32 = [&](qsizetype at) { std::memset(bytes.data() + at, 0, 4); };
    bool found = false;
    // Walks the central-directory entries by their signature; the bound keeps each entry's fixed
    // 46-byte header inside the buffer.
    for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0 && at + 46 <= bytes.size();
         at = bytes.indexOf("PK\x01\x02", at + 4)) {
        // The entry's name follows its fixed header, with the name length at offset 28. Only
        // worksheet parts are patched.
        if (!bytes.mid(at + 46, u16(at + 28)).startsWith("xl/worksheets/"))
            continue;
        // Offset 42 holds the offset of the entry's local header.
        const qsizetype local = u32(at + 42);
        if (local + 30 > bytes.size() || !bytes.mid(local, 4).startsWith("PK\x03\x04"))
            return false;
        // Zeroes the uncompressed size in the central header (offset 24) and in the local header
        // (offset 22); the compressed data stays as it was.
        zero32(at + 24);
        zero32(local + 22);
        found = true;
    }
    QFile out(to);
    // With no worksheet entry found, the copy is not written and the caller reports it instead of
    // timing an unchanged file.
    return found && out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

RepeatedPart worksheet(int n, const std::string& unit, std::uint64_t count) {
    // The name matches the targets writeRepeatedWorkbook gives its relationships.
    return {"xl/worksheets/sheet" + std::to_string(n) + ".xml", "<worksheet><sheetData>", unit, count,
            "</sheetData></worksheet>"};
}

// A plain file: `head`, then `unit` `count` times, then `tail`.
bool writeRepeatedFile(const QString& path, const std::string& head, const std::string& unit,
                       std::uint64_t count, const std::string& tail) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    std::string block;
    // Up to 65,536 units are built once. Each write takes a prefix of them, so 400,000,000 commas
    // take 6,103 full writes and one of 33,792 bytes.
    for (int i = 0; i < 65536 && std::uint64_t(i) < count; ++i)
        block += unit;
    bool ok = f.write(head.data(), qint64(head.size())) == qint64(head.size());
    // Stops at the first short write, and the function then returns false.
    for (std::uint64_t left = count; ok && left > 0;) {
        const std::uint64_t units = std::min<std::uint64_t>(left, 65536);
        ok = f.write(block.data(), qint64(units * unit.size())) == qint64(units * unit.size());
        left -= units;
    }
    return ok && f.write(tail.data(), qint64(tail.size())) == qint64(tail.size());
}

// The rows of makeWorkbook as each read-only format holds them, every cell as its text.
bool writeTextFormats(const QString& dir) {
    // All three texts are built whole in memory before any is saved.
    const Workbook wb = makeWorkbook(kRows);
    QByteArray xml =
        "<?xml version=\"1.0\"?>\n<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
        "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet ss:Name=\"S\"><Table>\n";
    QByteArray html = "<html><head><meta charset=\"utf-8\"></head><body><table>\n";
    QByteArray csv;
    for (const Row& row : wb.sheet(0).rows()) {
        xml += "<Row>";
        html += "<tr>";
        for (const Cell& cell : row.cells()) {
            // The same bytes of each cell go into all three formats.
            const QByteArray text = cellText(wb, cell).toUtf8();
            xml += "<Cell><Data ss:Type=\"String\">" + text + "</Data></Cell>";
            html += "<td>" + text + "</td>";
            // The comma goes after every column but the last; the last column ends the line with
            // CRLF.
            csv += text + (cell.column() + 1 < kColumns ? "," : "\r\n");
        }
        xml += "</Row>\n";
        html += "</tr>\n";
    }
    xml += "</Table></Worksheet></Workbook>\n";
    html += "</table></body></html>\n";
    const auto save = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir + u'/' + QString::fromLatin1(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    // Stops at the first save that fails.
    return save("rows100k.xml", xml) && save("rows100k.html", html) && save("rows100k.csv", csv);
}

long peakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // On Linux ru_maxrss is in KiB and covers the process's whole life so far, which is why each
    // step runs in a process of its own.
    return u.ru_maxrss;
}

// One measured step in this process; prints "seconds peak_KiB cells".
int child(const QString& step, const QString& file) {
    // cells stays -1 when loadWorkbook throws WorkbookError, which measure prints as refused.
    if (step == QLatin1String("--load")) {
        QElapsedTimer t;
        t.start();
        long cells = -1; // refused
        try {
            const Workbook wb = loadWorkbook(file);
            cells = 0;
            for (int i = 0; i < wb.sheetCount(); ++i) {
                for (const Row& r : wb.sheet(i).rows())
                    cells += long(r.cells().size());
            }
        } catch (const WorkbookError& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        // The time includes counting the cells.
        const double s = t.nsecsElapsed() / 1e9;
        // The single line runChild parses.
        std::printf("%f %ld %ld\n", s, peakKiB(), cells);
        return 0;
    }
    if (step == QLatin1String("--save")) {
        // The row count and formatting come from the file name: a .xls suffix and "formatted" in
        // the name.
        const bool xls = file.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive);
        const bool formatted = file.contains(QLatin1String("formatted"));
        // .xls holds 65,536 rows; the formatted one fills them but the last.
        const int rows = !xls ? kRows : formatted ? 65535 : 65000;
        const Workbook wb = formatted ? makeFormattedWorkbook(rows) : makeWorkbook(rows);
        // The peak with only the model built, printed third so measure can show what the save
        // adds.
        const long before = peakKiB();
        QElapsedTimer t;
        t.start();
        saveWorkbook(wb, file);
        const double s = t.nsecsElapsed() / 1e9;
        std::printf("%f %ld %ld\n", s, peakKiB(), before);
        return 0;
    }
    // An unknown step prints nothing, which runChild counts as a failure.
    return 2;
}

struct Figures {
    double seconds;
    long peakKiB;
    // The cells loaded (-1 when refused) for a load, or the peak before saving for a save.
    long extra;
};

Figures runChild(const QString& self, const QString& step, const QString& file) {
    // The quotes keep paths with spaces as one argument to the shell.
    const std::string cmd =
        '"' + self.toStdString() + "\" " + step.toStdString() + " \"" + file.toStdString() + '"';
    FILE* p = popen(cmd.c_str(), "r");
    Figures f{-1, 0, 0};
    if (p) {
        // Anything but three numbers, such as a crash or a killed child, counts as a failure.
        if (std::fscanf(p, "%lf %ld %ld", &f.seconds, &f.peakKiB, &f.extra) != 3)
            f.seconds = -1;
        pclose(p);
    }
    return f;
}

// Each run is a fresh process, so no step's peak includes memory from an earlier one.
void measure(const QString& self, const char* label, const QString& step, const QString& file, int runs) {
    std::vector<double> secs;
    std::vector<long> peaks;
    Figures last{};
    for (int i = 0; i < runs; ++i) {
        last = runChild(self, step, file);
        // One failed run abandons the whole step.
        if (last.seconds < 0) {
            std::printf("%-44s failed\n", label);
            return;
        }
        secs.push_back(last.seconds);
        peaks.push_back(last.peakKiB);
    }
    // Times and peaks are sorted separately, so the two medians may come from different runs;
    // index size/2 is the middle for odd counts, e.g. index 2 of 5.
    std::sort(secs.begin(), secs.end());
    std::sort(peaks.begin(), peaks.end());
    std::printf("%-44s median %.3f s (min %.3f, max %.3f), peak %.0f MiB", label, secs[secs.size() / 2],
                secs.front(), secs.back(), peaks[peaks.size() / 2] / 1024.0);
    // The extra figure comes from the last run only.
    if (step == QLatin1String("--save"))
        std::printf(" (model alone %.0f MiB)", last.extra / 1024.0);
    else if (last.extra < 0)
        std::printf(", refused");
    else
        std::printf(", %ld cells", last.extra);
    // For a save this is the size of the file just written.
    std::printf(", %.1f MiB file\n", QFileInfo(file).size() / 1048576.0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Child mode is exactly a step starting with "--" and a file, as runChild passes them.
    if (args.size() == 3 && args[1].startsWith(QLatin1String("--")))
        return child(args[1], args[2]);

    // A non-numeric count reads as 0 and becomes 1.
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 5;
    QTemporaryDir temp;
    // The temporary folder is removed at exit; a given folder keeps its files.
    const QString dir = args.size() > 2 ? args[2] : temp.path();
    QDir().mkpath(dir);
    const QString self = QCoreApplication::applicationFilePath();
    const QString ours = dir + QStringLiteral("/rows100k.xlsx");
    const QString shared = dir + QStringLiteral("/rows100k-other.xlsx");
    const QString xls = dir + QStringLiteral("/rows65k.xls");

    std::printf("%d runs each, files in %s\n", runs, qPrintable(dir));
    // Order matters: each save writes the file the following loads read, and this one also
    // produces the file writeUnderstatedCopy patches.
    measure(self, "save .xlsx 100,000 x 13", QStringLiteral("--save"), ours, runs);
    // Written in this process and not measured.
    writeSharedStringCopy(makeWorkbook(kRows), shared);
    measure(self, "load .xlsx 100,000 x 13 (ours)", QStringLiteral("--load"), ours, runs);
    measure(self, "load .xlsx 100,000 x 13 (libxlsxwriter's)", QStringLiteral("--load"), shared, runs);
    const QString understated = dir + QStringLiteral("/rows100k-understated.xlsx");
    if (writeUnderstatedCopy(ours, understated))
        measure(self, "load .xlsx 100,000 x 13, sheet said empty", QStringLiteral("--load"), understated,
                runs);
    else
        std::printf("cannot write %s\n", qPrintable(understated));
    const QString formatted = dir + QStringLiteral("/rows100k-formatted.xlsx");
    measure(self, "save .xlsx 100,000 x 13 formatted", QStringLiteral("--save"), formatted, runs);
    measure(self, "load .xlsx 100,000 x 13 formatted", QStringLiteral("--load"), formatted, runs);
    measure(self, "save .xls 65,000 x 13", QStringLiteral("--save"), xls, runs);
    measure(self, "load .xls 65,000 x 13", QStringLiteral("--load"), xls, runs);
    const QString formattedXls = dir + QStringLiteral("/rows65k-formatted.xls");
    measure(self, "save .xls 65,535 x 13 formatted", QStringLiteral("--save"), formattedXls, runs);
    measure(self, "load .xls 65,535 x 13 formatted", QStringLiteral("--load"), formattedXls, runs);

    // An empty shared string table: only head and tail.
    const RepeatedPart noStrings{"xl/sharedStrings.xml", "<sst>", "", 0, "</sst>"};
    std::string oneRow = "<row r=\"1\">";
    // Sixteen cells, A1 to P1.
    for (int c = 0; c < 16; ++c)
        oneRow += "<c r=\"" + std::string(1, char('A' + c)) + "1\"><v>1</v></c>";
    oneRow += "</row>";
    std::vector<RepeatedPart> paddedSheets{noStrings};
    // 100,000 worksheet parts, each of 4,000 units of 4 bytes, so 16,000 bytes apiece.
    for (int i = 1; i <= 100'000; ++i)
        paddedSheets.push_back(worksheet(i, "<x/>", 4'000));
    struct Hostile {
        const char* label;
        const char* file;
        int sheets;
        std::vector<RepeatedPart> parts;
        // When true, every sheet refers to the part of the first.
        bool onePart = false;
    } hostile[] = {
        {"padding: 1,000 MB of <x/> in one sheet",
         "x1000mb.xlsx",
         1,
         {worksheet(1, "<x/>", 250'000'000), noStrings}},
        {"padding: 2 sheets x 1,000 MB of <x/>",
         "x2x1000mb.xlsx",
         2,
         {worksheet(1, "<x/>", 250'000'000), worksheet(2, "<x/>", 250'000'000), noStrings}},
        {"one row repeated 1,000,000 times", "row1x1m.xlsx", 1, {worksheet(1, oneRow, 1'000'000), noStrings}},
        {"30,000,000 empty rows, one index",
         "empty30m.xlsx",
         1,
         {worksheet(1, "<row r=\"1\"/>", 30'000'000), noStrings}},
        {"47,000,000 tiny shared strings",
         "sst47m.xlsx",
         1,
         {worksheet(1, "", 0), {"xl/sharedStrings.xml", "<sst>", "<si><t>a</t></si>", 47'000'000, "</sst>"}}},
        {"1,000,000 sheets naming one part",
         "onepart1m.xlsx",
         1'000'000,
         {worksheet(1, "<row r=\"1\"/>", 1), noStrings},
         true},
        {"100,000 sheets, each part 16 KB of <x/>", "padded100k.xlsx", 100'000, paddedSheets},
    };
    // Unlike the plain files below, these stay in the folder after measuring.
    for (const Hostile& h : hostile) {
        const QString file = dir + u'/' + QString::fromUtf8(h.file);
        if (!writeRepeatedWorkbook(file, h.sheets, h.parts, h.onePart)) {
            std::printf("%-44s cannot write %s\n", h.label, qPrintable(file));
            continue;
        }
        measure(self, h.label, QStringLiteral("--load"), file, runs);
    }

    if (!writeTextFormats(dir)) {
        std::printf("cannot write the text formats in %s\n", qPrintable(dir));
        return 1;
    }
    for (const char* name : {"rows100k.xml", "rows100k.html", "rows100k.csv"})
        measure(self, qPrintable(QStringLiteral("load %1 100,000 x 13").arg(QLatin1String(name))),
                QStringLiteral("--load"), dir + u'/' + QLatin1String(name), runs);
    // Ends inside an open Row, which each plain case's head continues.
    const std::string xmlHead =
        "<?xml version=\"1.0\"?><Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
        "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet><Table><Row>";
    struct Plain {
        const char* label;
        const char* file;
        std::string head, unit;
        // How many times unit repeats. For the spans, 400,000,000 / 13 units of 13 bytes give
        // 399,999,990 bytes.
        std::uint64_t count;
        std::string tail;
    } plain[] = {
        {"xml2003: 400 MB of rows 1 of empty cells", "cells.xml", xmlHead + "</Row>",
         "<Row ss:Index=\"1\"><Cell/></Row>", 400'000'000 / 32, "<Row>"},
        {"xml2003: a tag of 10,000,000 attributes", "attrs.xml", xmlHead + "<Cell", " a=\"\"", 10'000'000,
         "/></Row></Table></Worksheet></Workbook>"},
        {"html: 400 MB of <span></span>", "spans.html", "<table><tr><td>x</td></tr></table>", "<span></span>",
         400'000'000 / 13, ""},
        {"html: a tag of 10,000,000 attributes", "attrs.html", "<table><tr><td", " a", 10'000'000,
         ">x</td></tr></table>"},
        {"html: 10,000,000 nested <div>", "nested.html", "<table><tr><td>", "<div>", 10'000'000, "</table>"},
        {"csv: 400 MB of empty fields on one line", "commas.csv", "a,b\n", ",", 400'000'000, "\n"},
        {"csv: 400 MB of empty lines", "lines.csv", "a,b\n", "\n", 400'000'000, ""},
        {"csv: one 400 MB line", "line.csv", "a,b\n", "x", 400'000'000, "\n"},
    };
    // Each file is removed once measured, since they run to hundreds of megabytes.
    for (const Plain& p : plain) {
        const QString file = dir + u'/' + QString::fromUtf8(p.file);
        if (!writeRepeatedFile(file, p.head, p.unit, p.count, p.tail)) {
            std::printf("%-44s cannot write %s\n", p.label, qPrintable(file));
            continue;
        }
        measure(self, p.label, QStringLiteral("--load"), file, runs);
        QFile::remove(file);
    }
    return 0;
}

// Writes .xlsx workbooks. Written here rather than through libxlsxwriter: libxlsxwriter 1.1.4 reports
// success after truncating a sheet on a full disk, and is two to three times slower on our workbooks.
// The parts are generated while libzip compresses them, so no sheet is ever held as text whole, and every
// failed write (a full disk) surfaces as an error of zip_close.
//
// Text goes into a shared string table, equal texts once. Numbers are written in their shortest form that
// reads back as the same double.

#include "platform/text/AsciiText.h"
#include "platform/workbook/CellText.h"
#include "platform/workbook/XlsxFormat.h"
#include "platform/workbook/XlsxLayout.h"
#include "platform/workbook/XlsxStyles.h"
#include "platform/workbook/XlsxWriteXml.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <zip.h>

namespace sabrel::workbook {

namespace {

using namespace xlsx;

// 2^20 rows and 2^14 columns, the 1,048,576 and 16,384 quoted in the error messages; indexes here
// are 0-based, so valid ones lie below these.
constexpr int kMaxRows = 1 << 20;
constexpr int kMaxColumns = 1 << 14;
// Lengths are in UTF-16 units, as QString::size counts them.
constexpr qsizetype kMaxTextLength = 32767;
constexpr qsizetype kMaxSheetName = 31;

const char* const kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const kPkgNs = "http://schemas.openxmlformats.org/package/2006/relationships";

// Every failure ends in this exception; a Writer that is unwound discards its open archive in its
// destructor.
[[noreturn]] void cannotSave(const QString& what) {
    throw WorkbookError(what.toStdString());
}

// Builds a reference for messages, e.g. "Data!B3" for row 2, column 1 of sheet Data.
QString cellName(const Sheet& sheet, int row, int column) {
    std::string ref;
    appendColumnName(ref, column);
    return QStringLiteral("%1!%2%3").arg(sheet.name(), QString::fromLatin1(ref.c_str())).arg(row + 1);
}

// Checks every index the layout will write (frozen pane, column ranges, row formats and merges)
// against the limits, and rejects a merge whose first row or column lies after its last.
void checkLayoutFits(const Sheet& sheet) {
    const SheetLayout& layout = sheet.layout();
    const auto rowFits = [](int row) { return row >= 0 && row < kMaxRows; };
    const auto columnFits = [](int column) { return column >= 0 && column < kMaxColumns; };
    bool fits = rowFits(layout.frozenPane.rows) && columnFits(layout.frozenPane.columns) &&
                rowFits(layout.frozenPane.topRow) && columnFits(layout.frozenPane.leftColumn);
    for (const ColumnFormat& c : layout.columns())
        fits = fits && columnFits(c.first) && columnFits(c.last);
    for (const RowFormat& r : layout.rows())
        fits = fits && rowFits(r.row);
    for (const CellRange& m : layout.merges) {
        fits = fits && rowFits(m.firstRow) && rowFits(m.lastRow) && columnFits(m.firstColumn) &&
               columnFits(m.lastColumn) && m.firstRow <= m.lastRow && m.firstColumn <= m.lastColumn;
    }
    if (!fits)
        cannotSave(QStringLiteral("The layout of sheet \"%1\" reaches beyond what an .xlsx workbook holds")
                       .arg(sheet.name()));
}

// Two sheet names that differ only in letter case are one name to the format.
QString caseFolded(const QString& name) {
    // Works on code points, so characters outside the BMP fold as well; "Sales" and "SALES" give
    // one key.
    QList<uint> points = name.toUcs4();
    for (uint& c : points)
        c = QChar::toCaseFolded(char32_t(c));
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size());
}

// Everything the format cannot hold is found before a byte is written.
void checkFits(const Workbook& workbook) {
    // Keys are case-folded names, so a clash is found whatever the letter case.
    QSet<QString> seen;
    seen.reserve(workbook.sheetCount());
    for (int s = 0; s < workbook.sheetCount(); ++s) {
        const Sheet& sheet = workbook.sheet(s);
        const QString& name = sheet.name();
        static const QString forbidden = QStringLiteral("[]:*?/\\");
        // Rejects empty or over-long names, names that begin or end with an apostrophe, and any
        // character from forbidden or below 0x20; for example, "Q1/Q2" fails.
        bool bad =
            name.isEmpty() || name.size() > kMaxSheetName || name.startsWith(u'\'') || name.endsWith(u'\'');
        for (QChar c : name)
            bad = bad || forbidden.contains(c) || c.unicode() < 0x20;
        if (bad)
            cannotSave(
                QStringLiteral("The sheet name \"%1\" cannot be saved in an .xlsx workbook").arg(name));
        const QString folded = caseFolded(name);
        if (seen.contains(folded))
            cannotSave(QStringLiteral("Two sheets are named \"%1\"").arg(name));
        seen.insert(folded);
        checkLayoutFits(sheet);
        // Row and column indexes are checked against 0 as well as the limits, since they are
        // written plus one as 1-based references.
        for (const Row& row : sheet.rows()) {
            if (row.index() < 0 || row.index() >= kMaxRows)
                cannotSave(
                    QStringLiteral("Sheet \"%1\" has more rows than an .xlsx workbook holds (1,048,576)")
                        .arg(name));
            for (const Cell& cell : row.cells()) {
                if (cell.column() < 0 || cell.column() >= kMaxColumns)
                    cannotSave(
                        QStringLiteral("Sheet \"%1\" has more columns than an .xlsx workbook holds (16,384)")
                            .arg(name));
                if (cell.text().size() > kMaxTextLength)
                    cannotSave(QStringLiteral("The text in %1 is longer than 32,767 characters")
                                   .arg(cellName(sheet, row.index(), cell.column())));
                // NaN and the infinities have no form in the file.
                if (cell.type() == ValueType::Number && !std::isfinite(cell.number()))
                    cannotSave(QStringLiteral("%1 holds no finite number")
                                   .arg(cellName(sheet, row.index(), cell.column())));
            }
        }
    }
}

// A part whose bytes are made while libzip reads them: `fill` appends the next piece to the buffer and
// returns false once the part is complete.
class GeneratedPart {
public:
    using Fill = std::function<bool(std::string&)>;
    using Reset = std::function<void()>;
    GeneratedPart(Fill fill, Reset reset) : fill_(std::move(fill)), reset_(std::move(reset)) {}

    // libzip's source callback: OPEN restarts the part through reset_, READ hands out bytes from
    // the buffer and calls fill for more, STAT reports only a modification time, and reading is
    // the only operation supported.
    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* self = static_cast<GeneratedPart*>(state);
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            // Resets first, so that a source opened again produces the part from its start.
            self->reset_();
            self->buffer_.clear();
            self->pos_ = 0;
            self->done_ = false;
            return 0;
        case ZIP_SOURCE_READ: {
            auto* out = static_cast<char*>(data);
            zip_uint64_t given = 0;
            // READ fills the whole request unless the part ends; a short count, down to 0, tells
            // libzip that the part is over.
            while (given < len) {
                if (self->pos_ == self->buffer_.size()) {
                    // done_ is tested only once the buffer is drained, so the last piece fill
                    // appended before returning false is still delivered.
                    if (self->done_)
                        break;
                    self->buffer_.clear();
                    self->pos_ = 0;
                    self->done_ = !self->fill_(self->buffer_);
                    continue;
                }
                const std::size_t n = std::min<std::size_t>(self->buffer_.size() - self->pos_, len - given);
                std::memcpy(out + given, self->buffer_.data() + self->pos_, n);
                self->pos_ += n;
                given += n;
            }
            return zip_int64_t(given);
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->mtime = std::time(nullptr);
            st->valid |= ZIP_STAT_MTIME;
            // No size is set, since it is known only after the part has been generated.
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            // Copies the stored error, set by the default branch, into libzip's buffer.
            return zip_error_to_data(&self->error_, data, len);
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_READABLE;
        default:
            zip_error_set(&self->error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

private:
    Fill fill_;
    Reset reset_;
    // The current piece; pos_ counts the bytes of it already handed out, and done_ records that
    // fill has reported the end.
    std::string buffer_;
    std::size_t pos_ = 0;
    bool done_ = false;
    zip_error_t error_{};
};

// One Writer writes one file: write() gathers the text cells, opens the archive and registers
// every part, then zip_close compresses them, calling the sheet and shared-string generators; the
// workbook must stay unchanged until write() returns.
class Writer {
public:
    Writer(const Workbook& workbook, const QString& path) : workbook_(workbook), path_(path) {}
    // Drops an archive left open by a failed write, without writing it.
    ~Writer() {
        if (zip_)
            zip_discard(zip_);
    }

    void write() {
        // Runs before any sheet part is registered, because the sheet generators read cellStrings_
        // and sheetStrings_.
        collectStrings();
        int error = 0;
#ifdef _WIN32
        const QByteArray name = path_.toUtf8(); // libzip takes UTF-8 names on Windows
#else
        const QByteArray name = QFile::encodeName(path_);
#endif
        zip_ = zip_open(name.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!zip_) {
            zip_error_t e;
            zip_error_init_with_code(&e, error);
            const QString what = QString::fromUtf8(zip_error_strerror(&e));
            zip_error_fini(&e);
            cannotSave(QStringLiteral("Cannot create \"%1\": %2").arg(path_, what));
        }

        // With no sheets, one empty sheet named Sheet1 is still written, from the blank sheet in
        // addSheet.
        const int sheets = std::max(1, workbook_.sheetCount()); // a file holds at least one sheet
        add("[Content_Types].xml", contentTypes(sheets));
        add("_rels/.rels", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                       "<Relationships xmlns=\"") +
                               kPkgNs + "\"><Relationship Id=\"rId1\" Type=\"" + kRelNs +
                               "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
        add("xl/workbook.xml", workbookXml());
        add("xl/_rels/workbook.xml.rels", workbookRels(sheets));
        add("xl/styles.xml", stylesXml(workbook_.styles()));
        if (hasTheme()) {
            const QByteArray& theme = workbook_.styles().themePart();
            add("xl/theme/theme1.xml", std::string(theme.constData(), std::size_t(theme.size())));
        }
        for (int s = 0; s < sheets; ++s)
            addSheet(s);
        addSharedStrings();

        // Parts are generated and compressed here, so a full disk shows up as this failure.
        if (zip_close(zip_) != 0) {
            const QString what = QString::fromUtf8(zip_strerror(zip_));
            cannotSave(QStringLiteral("Cannot write \"%1\": %2").arg(path_, what));
        }
        // zip_close frees the archive when it succeeds, so the destructor must not discard it.
        zip_ = nullptr;
    }

private:
    // The deque does not move its elements when one is appended, so the pointer handed to libzip
    // stays valid until zip_close; the 0 tells libzip not to free the buffer.
    void add(const char* name, std::string content) {
        texts_.push_back(std::move(content));
        const std::string& kept = texts_.back();
        zip_source_t* src = zip_source_buffer(zip_, kept.data(), kept.size(), 0);
        if (!src)
            failZip();
        addSource(name, src);
    }

    void addSource(const char* name, zip_source_t* src) {
        const zip_int64_t index = zip_file_add(zip_, name, src, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A source that zip_file_add did not take must be freed here.
            zip_source_free(src);
            failZip();
        }
        // The fastest level: the parts are large, repetitive XML, and saving is interactive.
        if (zip_set_file_compression(zip_, zip_uint64_t(index), ZIP_CM_DEFLATE, 1) != 0)
            failZip();
    }

    void addGenerated(const std::string& name, GeneratedPart::Fill fill, GeneratedPart::Reset reset) {
        // The unique_ptr keeps each GeneratedPart at one address, which libzip holds as the
        // callback state; names_ keeps each name's c_str valid.
        parts_.push_back(std::make_unique<GeneratedPart>(std::move(fill), std::move(reset)));
        names_.push_back(name);
        zip_source_t* src = zip_source_function(zip_, &GeneratedPart::callback, parts_.back().get());
        if (!src)
            failZip();
        addSource(names_.back().c_str(), src);
    }

    [[noreturn]] void failZip() {
        cannotSave(
            QStringLiteral("Cannot write \"%1\": %2").arg(path_, QString::fromUtf8(zip_strerror(zip_))));
    }

    // Gives each distinct text of a plain text cell one table index in first-seen order; for
    // example, texts "a", "b", "a" give strings_ {a, b} and cellStrings_ {0, 1, 0}. Text cells
    // with a formula are written inline and get no entry.
    void collectStrings() {
        // Keyed by views of the model's own strings: no copies, no reference counting.
        struct Hash {
            std::size_t operator()(QStringView s) const noexcept { return qHash(s); }
        };
        std::unordered_map<QStringView, int, Hash> stringIndex;
        for (int s = 0; s < workbook_.sheetCount(); ++s) {
            // The start of this sheet in cellStrings_, so a sheet part can begin and restart on
            // its own.
            sheetStrings_.push_back(cellStrings_.size());
            for (const Row& row : workbook_.sheet(s).rows()) {
                for (const Cell& cell : row.cells()) {
                    if (cell.type() == ValueType::Text && !cell.hasFormula()) {
                        // try_emplace returns the stored index for a text seen before.
                        const auto [it, added] = stringIndex.try_emplace(cell.text(), int(strings_.size()));
                        if (added)
                            strings_.push_back(cell.text());
                        cellStrings_.push_back(it->second);
                    }
                }
            }
        }
    }

    bool hasTheme() const {
        return !workbook_.styles().themePart().isEmpty();
    }

    // Sheet parts are numbered from 1, matching workbookXml and workbookRels; sharedStrings.xml is
    // listed in every file, because addSharedStrings always writes it.
    std::string contentTypes(int sheets) const {
        std::string x =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/xl/workbook.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
            "<Override PartName=\"/xl/styles.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
            "<Override PartName=\"/xl/sharedStrings.xml\" "
            "ContentType=\"application/"
            "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
        if (hasTheme())
            x += "<Override PartName=\"/xl/theme/theme1.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>";
        for (int s = 1; s <= sheets; ++s) {
            x += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(s) +
                 ".xml\" ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        }
        return x + "</Types>";
    }

    std::string workbookXml() const {
        std::string x =
            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook "
                        "xmlns=\"") +
            kMainNs + "\" xmlns:r=\"" + kRelNs + "\"><workbookPr";
        if (workbook_.dateSystem() == DateSystem::From1904)
            x += " date1904=\"1\"";
        // activeTab is clamped to 0 when the index is negative.
        x += "/><bookViews><workbookView activeTab=\"";
        appendInt(x, std::max(0, workbook_.activeSheetIndex()));
        x += "\"/></bookViews><sheets>";
        if (workbook_.sheetCount() == 0)
            x += "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>";
        for (int s = 0; s < workbook_.sheetCount(); ++s) {
            x += "<sheet name=\"";
            appendEscaped(x, workbook_.sheet(s).name(), true);
            // sheetId and r:id are both s + 1, matching the rId numbers in workbookRels.
            x += "\" sheetId=\"" + std::to_string(s + 1) + "\" r:id=\"rId" + std::to_string(s + 1) + "\"/>";
        }
        // Cached results are kept, but the spreadsheet program recalculates on opening.
        return x + "</sheets><calcPr fullCalcOnLoad=\"1\"/></workbook>";
    }

    // Sheets take rId1 to rIdN, so the other relations use ids that are not numbers and cannot
    // clash with them.
    std::string workbookRels(int sheets) const {
        std::string x = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                    "<Relationships xmlns=\"") +
                        kPkgNs + "\">";
        for (int s = 1; s <= sheets; ++s) {
            x += "<Relationship Id=\"rId" + std::to_string(s) + "\" Type=\"" + kRelNs +
                 "/worksheet\" Target=\"worksheets/sheet" + std::to_string(s) + ".xml\"/>";
        }
        x += "<Relationship Id=\"rIdS\" Type=\"" + std::string(kRelNs) + "/styles\" Target=\"styles.xml\"/>";
        x += "<Relationship Id=\"rIdT\" Type=\"" + std::string(kRelNs) +
             "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        if (hasTheme())
            x += "<Relationship Id=\"rIdH\" Type=\"" + std::string(kRelNs) +
                 "/theme\" Target=\"theme/theme1.xml\"/>";
        return x + "</Relationships>";
    }

    void addSheet(int s) {
        // An index beyond the sheets occurs only for the placeholder of an empty workbook, which
        // is written from blank.
        const Sheet* sheet = s < workbook_.sheetCount() ? &workbook_.sheet(s) : nullptr;
        // Uses the same clamp as activeTab in workbookXml.
        const bool active = s == std::max(0, workbook_.activeSheetIndex());
        const std::size_t firstString = sheet ? sheetStrings_[std::size_t(s)] : 0;
        struct Cursor {
            std::size_t row = 0;    // next row
            std::size_t format = 0; // next row entry of the layout
            std::size_t string = 0; // next entry of cellStrings_
            int stage = 0;          // 0 the head, 1 the rows, 2 done
        };
        // Shared by the fill and reset closures, which are copied into std::function, so both work
        // on one cursor.
        auto cursor = std::make_shared<Cursor>();
        static const Sheet blank{QString()};
        auto fill = [this, sheet = sheet ? sheet : &blank, active, cursor](std::string& out) {
            Cursor& at = *cursor;
            const SheetLayout& layout = sheet->layout();
            const std::vector<Row>& rows = sheet->rows();
            if (at.stage == 0) {
                out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"";
                out += kMainNs;
                out += "\" xmlns:r=\"";
                out += kRelNs;
                out += "\">";
                appendSheetViews(out, layout, active);
                appendColumns(out, layout, workbook_.styles().styleCount());
                out += "<sheetData>";
                at.stage = 1;
            }
            // Rows with cells and rows with a format of their own, in index order.
            const std::vector<RowFormat>& formats = layout.rows();
            // Pieces of about 64 KiB: rows are added until the buffer reaches 65,536 bytes, and
            // the last row may go past that.
            while (out.size() < (64 << 10)) {
                const Row* row = at.row < rows.size() ? &rows[at.row] : nullptr;
                const RowFormat* format = at.format < formats.size() ? &formats[at.format] : nullptr;
                if (!row && !format)
                    break;
                // Rows and row formats are merged by index; when the indexes differ, the lower one
                // is written alone first. A row 5 with cells and a format for row 2 give a
                // format-only row 2, then row 5 without a format.
                if (row && format && row->index() != format->row) {
                    if (row->index() < format->row)
                        format = nullptr;
                    else
                        row = nullptr;
                }
                appendRow(out, row ? row->index() : format->row, row, format, at.string);
                at.row += row ? 1 : 0;
                at.format += format ? 1 : 0;
            }
            // Returning true leaves the rest for the next call; stage 1 keeps the head from being
            // written again.
            if (at.row < rows.size() || at.format < formats.size())
                return true;
            // The stage check keeps the closing tags from being written twice if fill is called
            // again after the end.
            if (at.stage == 1) {
                out += "</sheetData>";
                appendMerges(out, layout);
                out += "</worksheet>";
                at.stage = 2;
            }
            return false;
        };
        // The reset puts the cursor back at the start, with its string position at this sheet's
        // first entry in cellStrings_.
        addGenerated("xl/worksheets/sheet" + std::to_string(s + 1) + ".xml", fill, [cursor, firstString] {
            *cursor = Cursor{0, 0, firstString, 0};
        });
    }

    // Writes index + 1 as the 1-based row number; a row without cells becomes a self-closing
    // element carrying only its format attributes.
    void appendRow(std::string& out, int index, const Row* row, const RowFormat* format,
                   std::size_t& nextString) {
        out += "<row r=\"";
        appendInt(out, index + 1);
        out += '"';
        if (format)
            appendRowAttributes(out, *format, workbook_.styles().styleCount());
        if (!row || row->cells().empty()) {
            out += "/>";
            return;
        }
        out += '>';
        for (const Cell& cell : row->cells())
            appendCell(out, index, cell, nextString);
        out += "</row>";
    }

    void appendCell(std::string& out, int rowIndex, const Cell& cell, std::size_t& nextString) {
        out += "<c r=\"";
        appendColumnName(out, cell.column());
        appendInt(out, rowIndex + 1);
        out += '"';
        // A style id outside the table falls back to 0, which is the default and is not written.
        const int style = cell.style() < workbook_.styles().styleCount() ? cell.style() : 0;
        if (style > 0) {
            out += " s=\"";
            appendInt(out, style);
            out += '"';
        }
        ValueType type = cell.type();
        // An error value that no spreadsheet knows has no form in the file; it stays a blank cell.
        if (type == ValueType::Error && !isErrorLiteral(cell.text()))
            type = ValueType::Blank;
        switch (type) {
        case ValueType::Text:
            // Plain text refers to the shared table (t="s"); text produced by a formula is written
            // inline (t="str").
            out += cell.hasFormula() ? " t=\"str\"" : " t=\"s\"";
            break;
        case ValueType::Boolean:
            out += " t=\"b\"";
            break;
        case ValueType::Error:
            out += " t=\"e\"";
            break;
        case ValueType::Blank:
            // A blank without a formula is an empty cell element; with a formula, the formula is
            // written and no value.
            if (!cell.hasFormula()) {
                out += "/>";
                return;
            }
            break;
        case ValueType::Number:
            break;
        }
        out += '>';
        if (cell.hasFormula()) {
            out += "<f>";
            appendEscaped(out, cell.formula());
            out += "</f>";
        }
        switch (type) {
        case ValueType::Text:
            if (cell.hasFormula()) {
                out += needsPreserve(cell.text()) ? "<v xml:space=\"preserve\">" : "<v>";
                appendEscaped(out, cell.text());
            } else {
                out += "<v>";
                // Consumes the next index; this works because collectStrings visits the cells in
                // the same order and skips the same formula cells.
                appendInt(out, cellStrings_[nextString++]);
            }
            out += "</v>";
            break;
        case ValueType::Number:
            out += "<v>";
            appendNumber(out, cell.number());
            out += "</v>";
            break;
        case ValueType::Boolean:
            out += cell.boolean() ? "<v>1</v>" : "<v>0</v>";
            break;
        case ValueType::Error:
            out += "<v>";
            appendEscaped(out, cell.text());
            out += "</v>";
            break;
        case ValueType::Blank:
            break;
        }
        out += "</c>";
    }

    void addSharedStrings() {
        // Counter shared by fill and reset: the number of strings written so far, or one past the
        // count once </sst> has been added.
        auto state = std::make_shared<std::size_t>(0);
        auto fill = [this, state](std::string& out) {
            std::size_t& next = *state;
            if (next == 0) {
                out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"";
                out += kMainNs;
                // Only uniqueCount is written, not a total count of references.
                out += "\" uniqueCount=\"" + std::to_string(strings_.size()) + "\">";
            }
            for (; next < strings_.size() && out.size() < (64 << 10); ++next) {
                const QStringView s = strings_[next];
                out += needsPreserve(s) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
                appendEscaped(out, s);
                out += "</t></si>";
            }
            if (next < strings_.size())
                return true;
            // The guard writes </sst> once; with no strings, the first call writes the head and
            // the closing tag together.
            if (next == strings_.size()) {
                out += "</sst>";
                ++next;
            }
            return false;
        };
        addGenerated("xl/sharedStrings.xml", fill, [state] { *state = 0; });
    }

    const Workbook& workbook_;
    QString path_;
    zip_t* zip_ = nullptr;
    std::vector<QStringView> strings_;      // the shared string table
    std::vector<int> cellStrings_;          // the table index of each text cell, in writing order
    std::vector<std::size_t> sheetStrings_; // where each sheet's entries in cellStrings_ begin
    std::deque<std::string> texts_;         // contents of the small parts, alive until zip_close
    // Owns the generated parts, which libzip calls until zip_close.
    std::vector<std::unique_ptr<GeneratedPart>> parts_;
    // Names of the generated parts, alive as long as the parts.
    std::deque<std::string> names_;
};

} // namespace

// All checks run before the file is opened, so a workbook that cannot be saved leaves the path
// untouched.
void writeXlsx(const Workbook& workbook, const QString& path) {
    checkFits(workbook);
    Writer writer(workbook, path);
    writer.write();
}

} // namespace sabrel::workbook

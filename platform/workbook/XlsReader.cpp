// Reads BIFF8 workbooks, and the BIFF5 ones of Excel 5.0/95 (8-bit text in the workbook's code page, no
// shared strings, a shorter cell format; otherwise the same records). The records are read here rather than
// through FreeXL: FreeXL drops formula cells, reports error cells as the number 1 and Booleans as integers,
// keeps no number formats, and allocates a cell for every position inside a sheet's declared extent (a
// 6 KB file can make it take gigabytes).
// Every read below is checked against the end of its record or stream: the record cursor refuses a record
// shorter than its type's fixed fields before any decoder sees it. What the reader allocates, for the model
// and while reading, is charged to a memory budget. The formatting records are decoded by the style reader
// (XlsStyles.h) and each sheet's layout records by the layout reader (XlsLayout.h).

#include "platform/workbook/BiffCodePage.h"
#include "platform/workbook/BiffRecords.h"
#include "platform/workbook/MemoryBudget.h"
#include "platform/workbook/OleCompound.h"
#include "platform/workbook/WorkbookFile.h"
#include "platform/workbook/XlsFormat.h"
#include "platform/workbook/XlsLayout.h"
#include "platform/workbook/XlsStyles.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace sabrel::workbook {

namespace {

using namespace biff;

// Nothing near these sizes is a workbook that the application could work with; refusing them keeps a
// hostile file from claiming unbounded memory.
constexpr qint64 kMaxFileBytes = qint64(512) << 20;
constexpr std::size_t kMaxCells = std::size_t(1) << 24;
constexpr std::uint8_t kNumError = 0x24; // #NUM!

struct Encrypted {};

// Walks the records of the stream from an offset.
class RecordCursor {
public:
    RecordCursor(const std::vector<std::uint8_t>& stream, std::size_t offset, Version version)
        : stream_(stream), pos_(offset), version_(version) {}

    // The next record, or nothing at the end of the stream.
    std::optional<RecordView> next() {
        if (pos_ >= stream_.size())
            return std::nullopt;
        if (stream_.size() - pos_ < 4)
            damaged("a record header at offset " + std::to_string(pos_) + " is cut off");
        RecordView r;
        r.type = u16(&stream_[pos_]);
        r.size = u16(&stream_[pos_ + 2]);
        if (stream_.size() - pos_ - 4 < r.size) {
            damaged("the record at offset " + std::to_string(pos_) + " runs past the end of the stream");
        }
        if (r.size < minimumBody(r.type, version_)) {
            char type[8];
            std::snprintf(type, sizeof type, "0x%04X", unsigned(r.type));
            damaged(std::string("the record of type ") + type + " at offset " + std::to_string(pos_) +
                    " is too short");
        }
        r.body = stream_.data() + pos_ + 4;
        pos_ += 4 + r.size;
        return r;
    }

    std::size_t position() const { return pos_; }
    // The BOF record says which version's records follow; it is the same in both.
    void setVersion(Version version) { version_ = version; }

    // The type of the record that next() would give, or nothing.
    std::optional<std::uint16_t> peekType() const {
        if (stream_.size() < 4 || pos_ > stream_.size() - 4)
            return std::nullopt;
        return u16(&stream_[pos_]);
    }

private:
    const std::vector<std::uint8_t>& stream_;
    std::size_t pos_;
    Version version_;
};

// Appends to a vector, charging each larger buffer before it is allocated and giving back the one it
// replaces.
template <typename T, typename V> void append(MemoryBudget& budget, std::vector<T>& v, V&& value) {
    if (v.size() == v.capacity()) {
        const std::size_t old = v.capacity();
        const std::size_t grown = std::max<std::size_t>(16, old * 2);
        budget.charge(grown * sizeof(T));
        v.reserve(grown);
        budget.release(old * sizeof(T));
    }
    v.push_back(std::forward<V>(value));
}

template <typename T> void releaseVector(MemoryBudget& budget, std::vector<T>& v) {
    budget.release(v.capacity() * sizeof(T));
    std::vector<T>().swap(v);
}

// Reads data that a record continues in the CONTINUE records after it, taking them from the cursor as it
// goes, so that nothing is held per record. A string's characters that run on into the next record start
// there with a fresh flags byte saying whether they are 8 or 16 bits wide.
class ContinuedData {
public:
    // Without a cursor the data ends with the record.
    ContinuedData(const RecordView& first, MemoryBudget& budget, RecordCursor* more = nullptr)
        : data_(first.body), size_(first.size), more_(more), budget_(budget) {}

    bool atEnd() { return !settle(); }

    std::uint8_t byte() {
        if (!settle())
            damaged("a string runs past the end of its record");
        return data_[offset_++];
    }
    std::uint16_t word() {
        const std::uint8_t lo = byte();
        return std::uint16_t(lo | byte() << 8);
    }
    std::uint32_t dword() {
        const std::uint32_t lo = word();
        return lo | std::uint32_t(word()) << 16;
    }

    void skip(std::uint64_t n) {
        while (n > 0) {
            if (!settle())
                damaged("a string's formatting runs past the end of its record");
            const std::size_t take = std::size_t(std::min<std::uint64_t>(n, size_ - offset_));
            offset_ += take;
            n -= take;
        }
    }

    QString chars(std::size_t count, bool wide) {
        budget_.charge(std::uint64_t(count) * 2 + 32);
        QString s;
        s.reserve(qsizetype(count));
        while (std::size_t(s.size()) < count) {
            if (offset_ == size_) {
                // The characters go on in the next record, behind their own flags byte.
                if (!nextSegment())
                    damaged("a string runs past the end of its record");
                wide = byte() & 1;
                continue;
            }
            const std::size_t want = count - std::size_t(s.size());
            if (wide) {
                const std::size_t n = std::min(want, (size_ - offset_) / 2);
                if (n == 0)
                    damaged("a string's character is split between records");
                for (std::size_t i = 0; i < n; ++i)
                    s.append(QChar(u16(data_ + offset_ + 2 * i)));
                offset_ += 2 * n;
            } else {
                const std::size_t n = std::min(want, size_ - offset_);
                for (std::size_t i = 0; i < n; ++i)
                    s.append(QChar(data_[offset_ + i])); // 8-bit characters are the first 256 of Unicode
                offset_ += n;
            }
        }
        return s;
    }

    // The bytes of an 8-bit string (BIFF5), which run on into the next record without a flags byte;
    // charged to the budget until the caller gives them back.
    QByteArray bytes(std::size_t count) {
        budget_.charge(MemoryBudget::heapBlock(count + 1 + 32));
        QByteArray out;
        out.reserve(qsizetype(count));
        while (std::size_t(out.size()) < count) {
            if (!settle())
                damaged("a string runs past the end of its record");
            const std::size_t n = std::min(count - std::size_t(out.size()), size_ - offset_);
            out.append(reinterpret_cast<const char*>(data_ + offset_), qsizetype(n));
            offset_ += n;
        }
        return out;
    }

    // A string with a 16-bit character count, its options and any formatting runs and phonetic data.
    QString unicodeString() {
        const std::uint16_t count = word();
        const std::uint8_t flags = byte();
        const std::uint16_t runs = (flags & 0x08) ? word() : 0;
        const std::uint32_t extra = (flags & 0x04) ? dword() : 0;
        QString s = chars(count, flags & 1);
        skip(std::uint64_t(runs) * 4 + extra);
        return s;
    }

private:
    bool nextSegment() {
        if (!more_ || more_->peekType() != Continue)
            return false;
        const RecordView r = *more_->next();
        data_ = r.body;
        size_ = r.size;
        offset_ = 0;
        return true;
    }

    // Moves past segments that are used up, so that the position names a byte that exists; false at the
    // end of the data.
    bool settle() {
        while (offset_ >= size_) {
            if (!nextSegment())
                return false;
        }
        return true;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
    RecordCursor* more_;
    MemoryBudget& budget_;
};

enum class Kind : std::uint8_t { Blank, Number, Boolean, Error, SharedText, OwnText };

// One cell as its record gave it; cells are sorted into rows once the sheet is read.
struct PendingCell {
    std::uint32_t row;
    std::uint16_t column;
    std::uint16_t xf;
    Kind kind;
    std::uint8_t code = 0;  // Boolean value or error code
    std::uint32_t text = 0; // index into the shared strings or the sheet's own texts
    double number = 0;
};

struct SheetEntry {
    QString name;
    std::uint32_t offset;
    int tab; // position among all the workbook's tabs, charts included
};

class Reader {
public:
    Reader(const std::vector<std::uint8_t>& stream, MemoryBudget& budget)
        : stream_(stream), budget_(budget) {}

    Workbook read() {
        readGlobals();
        for (const SheetEntry& entry : sheets_)
            readSheet(entry);
        if (activeTab_) {
            for (std::size_t i = 0; i < sheets_.size(); ++i) {
                if (sheets_[i].tab == *activeTab_)
                    book_.setActiveSheetIndex(int(i));
            }
        }
        return std::move(book_);
    }

private:
    // The string of record `r` at `at`: 16-bit count (or, for sheet names and BIFF5 formats, 8-bit), then
    // BIFF8's options and characters or BIFF5's bytes in the workbook's code page. With `more`, it may run
    // on into the CONTINUE records that follow.
    QString string(const RecordView& r, std::size_t at, bool shortCount, RecordCursor* more = nullptr) {
        const std::size_t from = std::min(at, r.size);
        ContinuedData data(RecordView{r.type, r.body + from, r.size - from}, budget_, more);
        if (version_ == Version::Biff8 && !shortCount)
            return data.unicodeString();
        const std::size_t count = shortCount ? data.byte() : data.word();
        if (version_ == Version::Biff8)
            return data.chars(count, data.byte() & 1);
        const QByteArray bytes = data.bytes(count);
        budget_.charge(std::uint64_t(count) * 2 + 32);
        QString s = codePage_.decode(bytes);
        budget_.release(MemoryBudget::heapBlock(count + 1 + 32));
        return s;
    }

    void readGlobals() {
        RecordCursor cursor(stream_, 0, Version::Biff8);
        // Older BIFF versions have other BOF record numbers or versions; they are not this format.
        if (cursor.peekType() != Bof)
            throw UnsupportedFormat();
        const RecordView bof = *cursor.next();
        const std::uint16_t version = u16(bof.body);
        if ((version != kBiff8Version && version != kBiff5Version) || u16(bof.body + 2) != kBofGlobals)
            throw UnsupportedFormat();
        version_ = version == kBiff5Version ? Version::Biff5 : Version::Biff8;
        cursor.setVersion(version_);
        styles_.emplace(book_.styles(), budget_, version_);
        int tab = 0;
        while (true) {
            const auto r = cursor.next();
            if (!r)
                damaged("the workbook globals end without an EOF record");
            switch (r->type) {
            case Eof:
                styles_->finish();
                return;
            case FilePass:
                throw Encrypted{};
            case CodePage:
                // BIFF8 text is Unicode whatever the code page says.
                if (version_ == Version::Biff5)
                    codePage_.setCodePage(u16(r->body));
                break;
            case DateMode:
                book_.setDateSystem(u16(r->body) == 1 ? DateSystem::From1904 : DateSystem::From1900);
                break;
            case Window1:
                if (!activeTab_)
                    activeTab_ = u16(r->body + 10);
                break;
            case Format:
                styles_->format(u16(r->body), string(*r, 2, version_ == Version::Biff5));
                break;
            case biff::Font:
                styles_->font(*r, string(*r, 14, true));
                break;
            case Xf:
                styles_->xf(*r);
                break;
            case biff::Style:
                // A built-in style has a number where a user-defined one has its name.
                styles_->style(*r,
                               u16(r->body) & 0x8000 ? QString() : string(*r, 2, version_ == Version::Biff5));
                break;
            case biff::Palette:
                styles_->palette(*r);
                break;
            case BoundSheet: {
                const std::uint32_t offset = u32(r->body);
                const std::uint8_t kind = r->body[5];
                QString name = string(*r, 6, true);
                // Chart sheets and macro sheets hold no cells; only worksheets join the workbook.
                if (kind == 0)
                    append(budget_, sheets_, SheetEntry{std::move(name), offset, tab});
                ++tab;
                break;
            }
            case Sst:
                if (version_ == Version::Biff8) // BIFF5 keeps each text in its cell
                    readSharedStrings(*r, cursor);
                break;
            default:
                break;
            }
        }
    }

    void readSharedStrings(const RecordView& first, RecordCursor& cursor) {
        const std::uint32_t unique = u32(first.body + 4);
        ContinuedData data(RecordView{first.type, first.body + 8, first.size - 8}, budget_, &cursor);
        // Every string takes at least three bytes, so the rest of the stream bounds the count. Room for all
        // of them at once spares the list its growth, when the budget has that room; else it grows.
        const std::size_t fit = std::min<std::size_t>(unique, (stream_.size() - cursor.position()) / 3 + 1);
        if (fit * sizeof(QString) <= budget_.limit() - std::min(budget_.used(), budget_.limit())) {
            budget_.charge(fit * sizeof(QString));
            strings_.reserve(fit);
        }
        while (strings_.size() < unique && !data.atEnd())
            append(budget_, strings_, data.unicodeString());
    }

    void readSheet(const SheetEntry& entry) {
        // The sheet and its place in the workbook's list; the name is shared with the entry.
        budget_.charge(sizeof(Sheet) + 2 * sizeof(void*));
        Sheet& sheet = book_.addSheet(entry.name);
        if (entry.offset >= stream_.size())
            damaged("the sheet \"" + entry.name.toStdString() + "\" starts past the end of the stream");
        RecordCursor cursor(stream_, entry.offset, version_);
        const auto bof = cursor.next();
        if (!bof || bof->type != Bof)
            damaged("the sheet \"" + entry.name.toStdString() + "\" does not start with a BOF record");

        std::vector<PendingCell> cells;
        std::vector<std::uint32_t> rows;
        xls::LayoutReader layout(*styles_, budget_);
        std::vector<QString> texts; // strings held in the sheet's own records
        constexpr std::size_t kNone = std::size_t(-1);
        std::size_t awaitingString = kNone; // the formula cell whose text a STRING record brings
        int depth = 0;                      // embedded charts bring substreams of their own
        while (true) {
            const auto r = cursor.next();
            if (!r)
                damaged("the sheet \"" + entry.name.toStdString() + "\" ends without an EOF record");
            if (r->type == Bof) {
                ++depth;
                continue;
            }
            if (r->type == Eof) {
                if (depth-- == 0)
                    break;
                continue;
            }
            if (depth > 0)
                continue;
            const auto add = [&](PendingCell cell) {
                if (cellCount_++ >= kMaxCells)
                    damaged("it holds more than " + std::to_string(kMaxCells) + " cells");
                append(budget_, cells, cell);
            };
            // The record's size has been checked against its type's fixed fields by the cursor.
            const auto head = [&](Kind kind) {
                return PendingCell{u16(r->body), u16(r->body + 2), u16(r->body + 4), kind};
            };
            if (xls::LayoutReader::takes(r->type))
                layout.read(*r);
            switch (r->type) {
            case RowRecord:
                append(budget_, rows, u16(r->body));
                break;
            case Number: {
                PendingCell c = head(Kind::Number);
                c.number = f64(r->body + 6);
                add(c);
                break;
            }
            case Rk: {
                PendingCell c = head(Kind::Number);
                c.number = rkValue(u32(r->body + 6));
                add(c);
                break;
            }
            case MulRk: {
                const std::size_t n = (r->size - 6) / 6;
                const std::uint16_t first = u16(r->body + 2);
                for (std::size_t i = 0; i < n; ++i) {
                    const std::uint8_t* p = r->body + 4 + 6 * i;
                    PendingCell c{u16(r->body), std::uint16_t(first + i), u16(p), Kind::Number};
                    c.number = rkValue(u32(p + 2));
                    add(c);
                }
                break;
            }
            case Blank:
                add(head(Kind::Blank));
                break;
            case MulBlank: {
                const std::size_t n = (r->size - 6) / 2;
                const std::uint16_t first = u16(r->body + 2);
                for (std::size_t i = 0; i < n; ++i)
                    add({u16(r->body), std::uint16_t(first + i), u16(r->body + 4 + 2 * i), Kind::Blank});
                break;
            }
            case LabelSst: {
                PendingCell c = head(Kind::SharedText);
                c.text = u32(r->body + 6);
                if (c.text >= strings_.size())
                    damaged("a cell names shared string " + std::to_string(c.text) + " of " +
                            std::to_string(strings_.size()));
                add(c);
                break;
            }
            case Label:
            case RString: {
                PendingCell c = head(Kind::OwnText);
                c.text = std::uint32_t(texts.size());
                append(budget_, texts, string(*r, 6, false));
                add(c);
                break;
            }
            case BoolErr: {
                PendingCell c = head(r->body[7] ? Kind::Error : Kind::Boolean);
                c.code = r->body[6];
                add(c);
                break;
            }
            case Formula: {
                // The cached result; the formula's own tokens are not turned back into text.
                PendingCell c = head(Kind::Number);
                const std::uint8_t* v = r->body + 6;
                awaitingString = kNone;
                if (u16(v + 6) != 0xFFFF) {
                    c.number = f64(v);
                } else if (v[0] == 0) { // text, in the STRING record that follows
                    c.kind = Kind::OwnText;
                    c.text = std::uint32_t(texts.size());
                    append(budget_, texts, QString());
                    awaitingString = cells.size();
                } else if (v[0] == 1) {
                    c.kind = Kind::Boolean;
                    c.code = v[2];
                } else if (v[0] == 2) {
                    c.kind = Kind::Error;
                    c.code = v[2];
                } else { // empty text
                    c.kind = Kind::OwnText;
                    c.text = std::uint32_t(texts.size());
                    append(budget_, texts, QString());
                }
                add(c);
                break;
            }
            case String:
                if (awaitingString != kNone) {
                    texts[cells[awaitingString].text] = string(*r, 0, false, &cursor);
                    awaitingString = kNone;
                }
                break;
            default:
                break;
            }
        }
        // Sheets own disjoint parts of the stream; sheets that share one would multiply the work.
        sheetBytes_ += cursor.position() - entry.offset;
        if (sheetBytes_ > stream_.size())
            damaged("its sheets overlap in the stream");
        build(sheet, cells, rows, texts);
        layout.finish(sheet.layout());
        // The texts live on in the cells that share them; the lists go.
        releaseVector(budget_, cells);
        releaseVector(budget_, rows);
        releaseVector(budget_, texts);
    }

    void build(Sheet& sheet, std::vector<PendingCell>& cells, std::vector<std::uint32_t>& rows,
               const std::vector<QString>& texts) {
        // Writers emit cells in order, but nothing guarantees it; sort once instead of inserting each.
        // Of two records for one cell, the later one stands. The sort may take a buffer as large as the
        // cells for a while.
        const std::uint64_t sortBuffer = cells.size() * sizeof(PendingCell);
        budget_.charge(sortBuffer);
        std::stable_sort(cells.begin(), cells.end(), [](const PendingCell& a, const PendingCell& b) {
            return a.row != b.row ? a.row < b.row : a.column < b.column;
        });
        budget_.release(sortBuffer);
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        const auto sameCell = [&](std::size_t i) {
            return i + 1 < cells.size() && cells[i + 1].row == cells[i].row &&
                   cells[i + 1].column == cells[i].column;
        };

        // Count first, so that every row and cell list is allocated once at its final size.
        std::size_t rowCount = 0;
        {
            std::size_t r = 0;
            for (std::size_t i = 0; i < cells.size(); ++i) {
                if (i > 0 && cells[i - 1].row == cells[i].row)
                    continue;
                for (; r < rows.size() && rows[r] < cells[i].row; ++r)
                    ++rowCount;
                if (r < rows.size() && rows[r] == cells[i].row)
                    ++r;
                ++rowCount;
            }
            rowCount += rows.size() - r;
        }
        // Sheet::setRows sorts the rows, which may take a buffer of them, and holds a second list while it
        // takes them over.
        budget_.charge(3 * rowCount * sizeof(Row));
        std::vector<Row> built;
        built.reserve(rowCount);

        std::size_t nextRow = 0;
        for (std::size_t i = 0; i < cells.size();) {
            const std::uint32_t index = cells[i].row;
            // Rows that have a ROW record but no cells exist all the same.
            for (; nextRow < rows.size() && rows[nextRow] < index; ++nextRow)
                built.emplace_back(int(rows[nextRow]));
            if (nextRow < rows.size() && rows[nextRow] == index)
                ++nextRow;
            std::size_t end = i;
            std::size_t count = 0;
            for (; end < cells.size() && cells[end].row == index; ++end)
                count += sameCell(end) ? 0 : 1;
            budget_.charge(count * sizeof(Cell));
            std::vector<Cell> rowCells;
            rowCells.reserve(count);
            for (; i < end; ++i) {
                if (sameCell(i))
                    continue;
                const PendingCell& c = cells[i];
                Cell& cell = rowCells.emplace_back(c.column);
                cell.setStyle(styles_->styleOf(c.xf));
                switch (c.kind) {
                case Kind::Blank:
                    break;
                case Kind::Number:
                    // SheetJS writes NaN where a field held no number. A number that is not finite has no
                    // place in a workbook (.xlsx cannot save one): it reads as #NUM!, as in .xlsx files.
                    if (std::isfinite(c.number))
                        cell.setNumber(c.number);
                    else
                        cell.setError(errorLiteral(kNumError));
                    break;
                case Kind::Boolean:
                    cell.setBoolean(c.code != 0);
                    break;
                case Kind::Error:
                    cell.setError(errorLiteral(c.code));
                    break;
                case Kind::SharedText:
                    cell.setText(strings_[c.text]);
                    break;
                case Kind::OwnText:
                    cell.setText(texts[c.text]);
                    break;
                }
            }
            built.emplace_back(int(index), std::move(rowCells));
        }
        for (; nextRow < rows.size(); ++nextRow)
            built.emplace_back(int(rows[nextRow]));
        sheet.setRows(std::move(built));
        budget_.release(2 * rowCount * sizeof(Row));
    }

    const std::vector<std::uint8_t>& stream_;
    MemoryBudget& budget_;
    Version version_ = Version::Biff8;
    CodePageText codePage_;
    Workbook book_;
    std::vector<SheetEntry> sheets_;
    std::vector<QString> strings_;
    std::optional<xls::StyleReader> styles_; // from the BOF record on, which gives the version
    std::optional<int> activeTab_;
    std::size_t cellCount_ = 0;
    std::size_t sheetBytes_ = 0;
};

} // namespace

namespace {

// `name` is the file's name in quotes, or empty.
Workbook readRecords(const std::vector<std::uint8_t>& stream, MemoryBudget& budget, const std::string& name,
                     const QString& path) {
    try {
        return Reader(stream, budget).read();
    } catch (const Damaged& d) {
        throw WorkbookError("The workbook " + (name.empty() ? "" : name + " ") + "is damaged: " + d.what);
    } catch (const Encrypted&) {
        throw ole::passwordProtected(path);
    }
}

Workbook readFile(const QString& path, MemoryBudget& budget) {
    const std::string name = "\"" + path.toStdString() + "\"";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw WorkbookError("Cannot open " + name + ": " + file.errorString().toStdString());
    if (file.size() > kMaxFileBytes)
        throw WorkbookError("The workbook " + name + " is too large to be read");
    // The file's bytes are held only until the Workbook stream is out of them.
    const std::uint64_t fileBytes = std::uint64_t(file.size());
    budget.charge(fileBytes);
    std::vector<std::uint8_t> stream;
    {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw WorkbookError("Cannot read " + name + ": " + file.errorString().toStdString());
        file.close();
        stream = ole::readWorkbookStream(bytes, path, &budget);
    }
    budget.release(fileBytes);
    return readRecords(stream, budget, name, path);
}

} // namespace

Workbook readXls(const QString& path) {
    MemoryBudget budget;
    return readXls(path, budget);
}

Workbook readXlsStream(const std::vector<std::uint8_t>& stream, MemoryBudget& budget) {
    return readRecords(stream, budget, {}, {});
}

Workbook readXls(const QString& path, MemoryBudget& budget) {
    try {
        return readFile(path, budget);
    } catch (const TooLarge&) {
        throw tooLarge(path);
    }
}

} // namespace sabrel::workbook

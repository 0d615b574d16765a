// Writes BIFF8 workbooks: the globals (fonts, number formats, cell formats, named styles, palette, sheets,
// shared strings) and one substream per sheet (its layout, rows and cells, view and merged ranges), inside
// an OLE2 compound file. Formulas are written as their cached values: the records carry no formula tokens,
// so the file holds what the formula last computed.

#include "platform/workbook/BiffBuffer.h"
#include "platform/workbook/BiffRecords.h"
#include "platform/workbook/OleCompound.h"
#include "platform/workbook/XlsFormat.h"
#include "platform/workbook/XlsLayout.h"
#include "platform/workbook/XlsStyles.h"

#include <QHash>

#include <cmath>
#include <string>

namespace sabrel::workbook {

namespace {

using namespace biff;

// Excel refuses longer cell texts.
constexpr int kMaxTextLength = 32767;

// Whether the value can go into an RK record, and its RK form.
std::optional<std::uint32_t> rkForm(double v) {
    if (!std::isfinite(v) || (v == 0 && std::signbit(v)))
        return std::nullopt;
    constexpr double lo = -(1 << 29), hi = (1 << 29) - 1;
    if (v == std::trunc(v) && v >= lo && v <= hi)
        return std::uint32_t(std::int32_t(v) << 2) | 2u;
    const double hundred = v * 100;
    if (hundred == std::trunc(hundred) && hundred >= lo && hundred <= hi && hundred / 100 == v)
        return std::uint32_t(std::int32_t(hundred) << 2) | 3u;
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    if ((bits & 0x3FFFFFFFFull) == 0)
        return std::uint32_t(bits >> 32);
    return std::nullopt;
}

std::string quoted(const QString& s) {
    return "\"" + s.toStdString() + "\"";
}

class Writer {
public:
    explicit Writer(const Workbook& book) : book_(book) {}

    std::vector<std::uint8_t> write() {
        check();
        collect();
        std::vector<std::size_t> sheetOffsets = writeGlobals();
        for (int i = 0; i < book_.sheetCount(); ++i) {
            out_.patch32(sheetOffsets[std::size_t(i)], std::uint32_t(out_.size()));
            writeSheet(book_.sheet(i), i == book_.activeSheetIndex());
        }
        return std::move(out_.bytes());
    }

private:
    // Everything the format cannot hold is refused before a byte is written.
    void check() const {
        if (book_.sheetCount() == 0)
            throw WorkbookError("A workbook without sheets cannot be saved as .xls");
        for (int i = 0; i < book_.sheetCount(); ++i) {
            const Sheet& sheet = book_.sheet(i);
            const QString& name = sheet.name();
            if (name.isEmpty())
                throw WorkbookError("Sheet " + std::to_string(i + 1) + " has no name; .xls needs one");
            if (name.size() > kMaxSheetName) {
                throw WorkbookError("The sheet name " + quoted(name) + " is longer than " +
                                    std::to_string(kMaxSheetName) + " characters, the .xls limit");
            }
            if (sheet.rowCount() > kMaxRows) {
                throw WorkbookError("The sheet " + quoted(name) + " has " + std::to_string(sheet.rowCount()) +
                                    " rows; .xls holds at most " + std::to_string(kMaxRows));
            }
            if (!sheet.rows().empty() && sheet.rows().front().index() < 0)
                throw WorkbookError("The sheet " + quoted(name) + " has a row before the first one");
            for (const Row& row : sheet.rows()) {
                if (!row.cells().empty() && row.cells().front().column() < 0)
                    throw WorkbookError("The sheet " + quoted(name) + " has a cell before the first column");
                if (!row.cells().empty() && row.cells().back().column() >= kMaxColumns) {
                    throw WorkbookError("The sheet " + quoted(name) + " has a cell in column " +
                                        std::to_string(row.cells().back().column() + 1) +
                                        "; .xls holds at most " + std::to_string(kMaxColumns) + " columns");
                }
                for (const Cell& cell : row.cells()) {
                    if (cell.type() == ValueType::Text && cell.text().size() > kMaxTextLength) {
                        throw WorkbookError("The sheet " + quoted(name) + " has a text longer than " +
                                            std::to_string(kMaxTextLength) + " characters, the .xls limit");
                    }
                }
            }
        }
    }

    // Shared strings in order of first use, and the styles in use.
    void collect() {
        for (int i = 0; i < book_.sheetCount(); ++i) {
            const Sheet& sheet = book_.sheet(i);
            for (const ColumnFormat& c : sheet.layout().columns())
                styles_.use(c.style);
            for (const RowFormat& r : sheet.layout().rows()) {
                if (r.hasStyle)
                    styles_.use(r.style);
            }
            for (const Row& row : sheet.rows()) {
                for (const Cell& cell : row.cells()) {
                    styles_.use(cell.style());
                    if (cell.type() == ValueType::Text) {
                        ++stringUses_;
                        if (!stringIndex_.contains(cell.text())) {
                            stringIndex_.insert(cell.text(), std::uint32_t(strings_.size()));
                            strings_.push_back(cell.text());
                        }
                    }
                }
            }
        }
        styles_.finish();
    }

    // Returns the positions of the sheet offsets to fill in once the sheets are placed.
    std::vector<std::size_t> writeGlobals() {
        std::size_t r = out_.begin(Bof);
        out_.u16(kBiff8Version);
        out_.u16(kBofGlobals);
        out_.u16(0x0DBB); // build
        out_.u16(0x07CC); // year
        out_.u32(0);      // file history
        out_.u32(0x0006); // lowest version that can read it: BIFF8
        out_.end(r);

        r = out_.begin(CodePage);
        out_.u16(1200); // strings are Unicode
        out_.end(r);

        r = out_.begin(Window1);
        out_.u16(0);      // left
        out_.u16(0);      // top
        out_.u16(0x4000); // width
        out_.u16(0x2000); // height
        out_.u16(0x0038); // show the tabs and both scroll bars
        out_.u16(std::uint16_t(std::max(0, book_.activeSheetIndex())));
        out_.u16(0); // first visible tab
        out_.u16(1); // selected tabs
        out_.u16(0x0258);
        out_.end(r);

        r = out_.begin(DateMode);
        out_.u16(book_.dateSystem() == DateSystem::From1904 ? 1 : 0);
        out_.end(r);

        styles_.write(out_);

        std::vector<std::size_t> offsets;
        for (int i = 0; i < book_.sheetCount(); ++i) {
            r = out_.begin(BoundSheet);
            offsets.push_back(out_.size());
            out_.u32(0);
            out_.u8(0); // visible
            out_.u8(0); // worksheet
            putString(out_, book_.sheet(i).name(), true);
            out_.end(r);
        }

        writeSharedStrings();

        r = out_.begin(Eof);
        out_.end(r);
        return offsets;
    }

    // The shared strings, running on into CONTINUE records; a string's characters may be split between
    // records, and the part in the new record starts with its own flags byte. A surrogate pair is never
    // split: readers decode each record's characters on their own, and half a pair is no character.
    void writeSharedStrings() {
        std::size_t r = out_.begin(Sst);
        out_.u32(std::uint32_t(stringUses_));
        out_.u32(std::uint32_t(strings_.size()));

        // Every few strings, where it starts, so that readers can seek.
        const std::size_t perBucket = std::max<std::size_t>(8, (strings_.size() + 127) / 128);
        std::vector<std::pair<std::uint32_t, std::uint16_t>> buckets;

        const auto room = [&] { return kMaxRecordBody - (out_.size() - r); };
        const auto nextRecord = [&] {
            out_.end(r);
            r = out_.begin(Continue);
        };
        for (std::size_t i = 0; i < strings_.size(); ++i) {
            const QString& s = strings_[i];
            const bool wide = !fitsEightBits(s);
            const std::size_t unit = wide ? 2 : 1;
            const auto pairAt = [&](qsizetype at) {
                return at + 1 < s.size() && s[at].isHighSurrogate() && s[at + 1].isLowSurrogate();
            };
            // The count and flags stay with at least the first character.
            if (room() < 3 + (s.isEmpty() ? 0 : unit * (pairAt(0) ? 2 : 1)))
                nextRecord();
            if (i % perBucket == 0) {
                buckets.push_back({std::uint32_t(out_.size()), std::uint16_t(out_.size() - r + 4)});
            }
            out_.u16(std::uint16_t(s.size()));
            out_.u8(wide ? 1 : 0);
            qsizetype done = 0;
            while (done < s.size()) {
                qsizetype n = std::min(qsizetype(room() / unit), s.size() - done);
                if (n > 0 && done + n < s.size() && pairAt(done + n - 1))
                    --n;
                if (n == 0) {
                    nextRecord();
                    out_.u8(wide ? 1 : 0);
                    continue;
                }
                putChars(out_, QStringView(s).mid(done, n), wide);
                done += n;
            }
        }
        out_.end(r);

        r = out_.begin(ExtSst);
        out_.u16(std::uint16_t(perBucket));
        for (const auto& [offset, inRecord] : buckets) {
            out_.u32(offset);
            out_.u16(inRecord);
            out_.u16(0);
        }
        out_.end(r);
    }

    void writeSheet(const Sheet& sheet, bool active) {
        std::size_t r = out_.begin(Bof);
        out_.u16(kBiff8Version);
        out_.u16(kBofWorksheet);
        out_.u16(0x0DBB);
        out_.u16(0x07CC);
        out_.u32(0);
        out_.u32(0x0006);
        out_.end(r);

        const SheetLayout& layout = sheet.layout();
        xls::writeColumns(out_, layout, styles_);

        // Rows with cells and rows with a format of their own, in index order; formats of rows past the
        // sheet's end are left out, as nothing can show them.
        struct Entry {
            int index;
            const Row* row;
            const RowFormat* format;
        };
        std::vector<Entry> entries;
        entries.reserve(sheet.rows().size());
        {
            auto row = sheet.rows().begin();
            auto format = layout.rows().begin();
            while (format != layout.rows().end() && format->row < 0)
                ++format;
            const auto formatsEnd = std::lower_bound(format, layout.rows().end(), kMaxRows,
                                                     [](const RowFormat& f, int r) { return f.row < r; });
            while (row != sheet.rows().end() || format != formatsEnd) {
                const int index = row == sheet.rows().end() ? format->row
                                  : format == formatsEnd    ? row->index()
                                                            : std::min(row->index(), format->row);
                Entry e{index, nullptr, nullptr};
                if (row != sheet.rows().end() && row->index() == index)
                    e.row = &*row++;
                if (format != formatsEnd && format->row == index)
                    e.format = &*format++;
                entries.push_back(e);
            }
        }

        int firstColumn = kMaxColumns, lastColumn = -1;
        for (const Row& row : sheet.rows()) {
            if (!row.cells().empty()) {
                firstColumn = std::min(firstColumn, row.cells().front().column());
                lastColumn = std::max(lastColumn, row.cells().back().column());
            }
        }
        r = out_.begin(Dimensions);
        out_.u32(entries.empty() ? 0 : std::uint32_t(entries.front().index));
        out_.u32(entries.empty() ? 0 : std::uint32_t(entries.back().index + 1));
        out_.u16(lastColumn < 0 ? 0 : std::uint16_t(firstColumn));
        out_.u16(std::uint16_t(lastColumn + 1));
        out_.u16(0);
        out_.end(r);

        // Rows go in blocks of 32: the block's ROW records, then its cells.
        for (std::size_t block = 0; block < entries.size(); block += 32) {
            const std::size_t blockEnd = std::min(entries.size(), block + 32);
            for (std::size_t i = block; i < blockEnd; ++i)
                xls::writeRow(out_, entries[i].index, entries[i].row, entries[i].format, layout, styles_);
            for (std::size_t i = block; i < blockEnd; ++i) {
                if (entries[i].row) {
                    for (const Cell& cell : entries[i].row->cells())
                        writeCell(entries[i].index, cell);
                }
            }
        }

        xls::writeView(out_, layout, active);

        r = out_.begin(Eof);
        out_.end(r);
    }

    void writeCell(int row, const Cell& cell) {
        const auto head = [&](std::uint16_t type) {
            const std::size_t r = out_.begin(type);
            out_.u16(std::uint16_t(row));
            out_.u16(std::uint16_t(cell.column()));
            out_.u16(styles_.xfOf(cell.style()));
            return r;
        };
        std::size_t r = 0;
        switch (cell.type()) {
        case ValueType::Blank:
            r = head(Blank);
            break;
        case ValueType::Text:
            r = head(LabelSst);
            out_.u32(stringIndex_.value(cell.text()));
            break;
        case ValueType::Number:
            if (const auto rk = rkForm(cell.number())) {
                r = head(Rk);
                out_.u32(*rk);
            } else {
                r = head(Number);
                out_.f64(cell.number());
            }
            break;
        case ValueType::Boolean:
            r = head(BoolErr);
            out_.u8(cell.boolean() ? 1 : 0);
            out_.u8(0);
            break;
        case ValueType::Error:
            r = head(BoolErr);
            out_.u8(errorCode(cell.text()).value_or(0x2A)); // an error this format lacks becomes #N/A
            out_.u8(1);
            break;
        }
        out_.end(r);
    }

    const Workbook& book_;
    Buffer out_;
    std::vector<QString> strings_;
    QHash<QString, std::uint32_t> stringIndex_;
    std::size_t stringUses_ = 0;
    xls::StyleWriter styles_{book_};
};

} // namespace

void writeXls(const Workbook& workbook, const QString& path) {
    std::vector<std::uint8_t> stream = Writer(workbook).write();
    ole::writeWorkbookStream(stream, path);
}

} // namespace sabrel::workbook

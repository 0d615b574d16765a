// Writes BIFF8 workbooks: the globals (fonts, number formats, cell formats, sheets, shared strings) and
// one substream per sheet, inside an OLE2 compound file. Formulas are written as their cached values:
// the records carry no formula tokens, so the file holds what the formula last computed.

#include "platform/workbook/BiffRecords.h"
#include "platform/workbook/OleCompound.h"
#include "platform/workbook/XlsFormat.h"

#include <QHash>

#include <cmath>
#include <string>

namespace sabrel::workbook {

namespace {

using namespace biff;

// Excel refuses longer cell texts and number format codes.
constexpr int kMaxTextLength = 32767;
constexpr int kMaxFormatLength = 255;
// Excel keeps about 4,000 cell formats; the default ones take the first 16.
constexpr int kMaxOwnFormats = 4000 - kFirstCellXf;

class Buffer {
public:
    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void u16(std::uint16_t v) {
        u8(std::uint8_t(v));
        u8(std::uint8_t(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(std::uint16_t(v));
        u16(std::uint16_t(v >> 16));
    }
    void f64(double d) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        u32(std::uint32_t(bits));
        u32(std::uint32_t(bits >> 32));
    }
    void zeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    void patch32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes_[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    }
    std::size_t size() const { return bytes_.size(); }

    // Starts a record; end() fills in its length.
    std::size_t begin(std::uint16_t type) {
        u16(type);
        u16(0);
        return size();
    }
    void end(std::size_t bodyStart) {
        const std::size_t length = size() - bodyStart;
        Q_ASSERT(length <= kMaxRecordBody);
        bytes_[bodyStart - 2] = std::uint8_t(length);
        bytes_[bodyStart - 1] = std::uint8_t(length >> 8);
    }

    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

bool fitsEightBits(const QString& s) {
    for (QChar c : s) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

// Characters of a string: one byte each when all fit, else UTF-16.
void putChars(Buffer& out, QStringView s, bool wide) {
    for (QChar c : s) {
        if (wide)
            out.u16(c.unicode());
        else
            out.u8(std::uint8_t(c.unicode()));
    }
}

// A string with a 16-bit count (or 8-bit, for sheet and font names) that fits in its record.
void putString(Buffer& out, const QString& s, bool shortCount) {
    const bool wide = !fitsEightBits(s);
    if (shortCount)
        out.u8(std::uint8_t(s.size()));
    else
        out.u16(std::uint16_t(s.size()));
    out.u8(wide ? 1 : 0);
    putChars(out, s, wide);
}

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

    // Shared strings in order of first use, and one cell format for each number format in use.
    void collect() {
        for (int i = 0; i < book_.sheetCount(); ++i) {
            for (const Row& row : book_.sheet(i).rows()) {
                for (const Cell& cell : row.cells()) {
                    const FormatId f = book_.style(cell.style()).numberFormat;
                    if (f != 0 && !xfOfFormat_.contains(f)) {
                        if (book_.numberFormat(f).size() > kMaxFormatLength) {
                            throw WorkbookError("The number format " + quoted(book_.numberFormat(f)) +
                                                " is longer than " + std::to_string(kMaxFormatLength) +
                                                " characters, the .xls limit");
                        }
                        if (ownFormats_.size() >= std::size_t(kMaxOwnFormats)) {
                            throw WorkbookError("The workbook uses more than " +
                                                std::to_string(kMaxOwnFormats) +
                                                " number formats, the .xls limit");
                        }
                        xfOfFormat_.insert(f, std::uint16_t(kFirstCellXf + ownFormats_.size()));
                        ownFormats_.push_back(f);
                    }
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
    }

    std::uint16_t xfOf(const Cell& cell) const {
        const FormatId f = book_.style(cell.style()).numberFormat;
        return f == 0 ? kFirstCellXf - 1 : xfOfFormat_.value(f);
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

        // Font 4 does not exist in this format, so five records give the fonts 0-3 and 5.
        for (int i = 0; i < 5; ++i) {
            r = out_.begin(biff::Font);
            out_.u16(200); // 10 points
            out_.u16(0);
            out_.u16(0x7FFF); // automatic colour
            out_.u16(400);    // normal weight
            out_.zeros(6);
            putString(out_, QStringLiteral("Arial"), true);
            out_.end(r);
        }

        for (std::size_t i = 0; i < ownFormats_.size(); ++i) {
            r = out_.begin(Format);
            out_.u16(std::uint16_t(kFirstCustomFormat + i));
            putString(out_, book_.numberFormat(ownFormats_[i]), false);
            out_.end(r);
        }

        // Style formats 0-14, the default cell format 15, then one cell format per number format.
        const auto xf = [&](std::uint16_t format, bool style, std::uint8_t used) {
            const std::size_t rec = out_.begin(Xf);
            out_.u16(0); // font
            out_.u16(format);
            out_.u16(style ? 0xFFF5 : 0x0001); // style: locked, no parent; cell: locked, parent 0
            out_.u8(0x20);                     // aligned at the bottom
            out_.u8(0);
            out_.u8(0);
            out_.u8(used);
            out_.zeros(8);
            out_.u16(0x20C0); // automatic pattern colours
            out_.end(rec);
        };
        xf(0, true, 0);
        for (int i = 1; i < 15; ++i)
            xf(0, true, 0xF4);
        xf(0, false, 0);
        for (std::size_t i = 0; i < ownFormats_.size(); ++i)
            xf(std::uint16_t(kFirstCustomFormat + i), false, 0x04); // number format set here

        r = out_.begin(biff::Style);
        out_.u16(0x8000); // built-in style on format 0
        out_.u8(0);       // "Normal"
        out_.u8(0xFF);
        out_.end(r);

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

        const auto& rows = sheet.rows();
        int firstColumn = kMaxColumns, lastColumn = -1;
        for (const Row& row : rows) {
            if (!row.cells().empty()) {
                firstColumn = std::min(firstColumn, row.cells().front().column());
                lastColumn = std::max(lastColumn, row.cells().back().column());
            }
        }
        r = out_.begin(Dimensions);
        out_.u32(rows.empty() ? 0 : std::uint32_t(rows.front().index()));
        out_.u32(rows.empty() ? 0 : std::uint32_t(rows.back().index() + 1));
        out_.u16(lastColumn < 0 ? 0 : std::uint16_t(firstColumn));
        out_.u16(std::uint16_t(lastColumn + 1));
        out_.u16(0);
        out_.end(r);

        // Rows go in blocks of 32: the block's ROW records, then its cells.
        for (std::size_t block = 0; block < rows.size(); block += 32) {
            const std::size_t blockEnd = std::min(rows.size(), block + 32);
            for (std::size_t i = block; i < blockEnd; ++i)
                writeRow(rows[i]);
            for (std::size_t i = block; i < blockEnd; ++i) {
                for (const Cell& cell : rows[i].cells())
                    writeCell(rows[i].index(), cell);
            }
        }

        r = out_.begin(Window2);
        out_.u16(active ? 0x06B6 : 0x00B6); // grid, headers, zeros, outline; the active one is selected
        out_.u16(0);
        out_.u16(0);
        out_.u16(0x40); // automatic grid colour
        out_.zeros(10);
        out_.end(r);

        r = out_.begin(Eof);
        out_.end(r);
    }

    void writeRow(const Row& row) {
        const std::size_t r = out_.begin(RowRecord);
        out_.u16(std::uint16_t(row.index()));
        out_.u16(row.cells().empty() ? 0 : std::uint16_t(row.cells().front().column()));
        out_.u16(row.cells().empty() ? 0 : std::uint16_t(row.cells().back().column() + 1));
        out_.u16(0x00FF); // default height
        out_.u16(0);
        out_.u16(0);
        out_.u16(0x0100);
        out_.u16(kFirstCellXf - 1);
        out_.end(r);
    }

    void writeCell(int row, const Cell& cell) {
        const auto head = [&](std::uint16_t type) {
            const std::size_t r = out_.begin(type);
            out_.u16(std::uint16_t(row));
            out_.u16(std::uint16_t(cell.column()));
            out_.u16(xfOf(cell));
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
    std::vector<FormatId> ownFormats_;
    QHash<FormatId, std::uint16_t> xfOfFormat_;
};

} // namespace

void writeXls(const Workbook& workbook, const QString& path) {
    std::vector<std::uint8_t> stream = Writer(workbook).write();
    ole::writeWorkbookStream(stream, path);
}

} // namespace sabrel::workbook

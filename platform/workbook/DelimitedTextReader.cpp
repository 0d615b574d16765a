// Reads delimited text. The fields are found on the code units of the text as it stands (bytes for UTF-8
// and Windows-874, whose delimiters, quotes and line ends are the ASCII bytes; UTF-16 units otherwise), and
// only the fields that become cells are decoded.

#include "platform/workbook/DelimitedTextFormat.h"

#include "platform/text/CodePage.h"
#include "platform/workbook/SheetBuilder.h"
#include "platform/workbook/TextEncoding.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

namespace sabrel::workbook {

namespace {

constexpr std::size_t kMaxFieldUnits = 1 << 20;
// The start of the text that decides the delimiter.
constexpr std::size_t kSampleUnits = 64 << 10;
constexpr int kSampleRecords = 200;
constexpr std::uint64_t kWorkPerField = 2;
constexpr std::uint64_t kCheckEvery = 1 << 16; // fields between looks at the meter

enum class Stop { Delimiter, EndOfRecord };

// Splits text into fields. `delimiter` 0: one field per record.
template <typename Unit> class FieldReader {
public:
    FieldReader(std::basic_string_view<Unit> text, Unit delimiter)
        : p_(text.data()), end_(text.data() + text.size()), delimiter_(delimiter) {}

    bool atEnd() const { return p_ == end_; }
    std::size_t offset(const Unit* start) const { return std::size_t(p_ - start); }

    // The next field of the current record; at the end of the text, an empty last field.
    Stop next(std::basic_string_view<Unit>& field) {
        if (p_ != end_ && *p_ == Unit('"')) {
            quoted();
            field = buffer_;
        } else {
            const Unit* start = p_;
            while (p_ != end_ && !endsField(*p_))
                ++p_;
            if (std::size_t(p_ - start) > kMaxFieldUnits)
                tooLong();
            field = {start, std::size_t(p_ - start)};
        }
        if (p_ == end_)
            return Stop::EndOfRecord;
        const Unit c = *p_++;
        if (c == Unit('\r') && p_ != end_ && *p_ == Unit('\n'))
            ++p_;
        return c == delimiter_ && delimiter_ != 0 ? Stop::Delimiter : Stop::EndOfRecord;
    }

private:
    bool endsField(Unit c) const {
        return (c == delimiter_ && delimiter_ != 0) || c == Unit('\n') || c == Unit('\r');
    }

    // A quoted field: up to the closing quote, "" standing for one quote; whatever follows the closing
    // quote up to the delimiter belongs to the field too, as spreadsheet programs read it. A quote never
    // closed takes the rest of the text.
    void quoted() {
        buffer_.clear();
        ++p_;
        while (p_ != end_) {
            const Unit c = *p_;
            if (c == Unit('"')) {
                if (end_ - p_ > 1 && p_[1] == Unit('"')) {
                    buffer_ += c;
                    p_ += 2;
                    continue;
                }
                ++p_;
                break;
            }
            if (c == Unit('\r') && end_ - p_ > 1 && p_[1] == Unit('\n'))
                ++p_; // a cell's line break is LF
            buffer_ += *p_++;
            if (buffer_.size() > kMaxFieldUnits)
                tooLong();
        }
        while (p_ != end_ && !endsField(*p_)) {
            buffer_ += *p_++;
            if (buffer_.size() > kMaxFieldUnits)
                tooLong();
        }
    }

    [[noreturn]] static void tooLong() {
        throw WorkbookError("a field longer than " + std::to_string(kMaxFieldUnits) +
                            " characters (is a quote left open?)");
    }

    const Unit* p_;
    const Unit* end_;
    Unit delimiter_;
    std::basic_string<Unit> buffer_;
};

// How consistently `delimiter` splits the first records: the share of records with the commonest field
// count, and that count. Blank lines do not count, nor a record cut by the end of the sample.
template <typename Unit>
std::pair<double, int> splitScore(std::basic_string_view<Unit> text, Unit delimiter) {
    const bool cut = text.size() > kSampleUnits;
    const auto sample = text.substr(0, kSampleUnits);
    FieldReader<Unit> reader(sample, delimiter);
    std::map<int, int> counts;
    int records = 0;
    std::basic_string_view<Unit> field;
    while (!reader.atEnd() && records < kSampleRecords) {
        int fields = 0;
        bool blank = true;
        Stop stop;
        do {
            stop = reader.next(field);
            ++fields;
            blank = blank && field.empty() && stop == Stop::EndOfRecord;
        } while (stop == Stop::Delimiter);
        if (cut && reader.atEnd())
            break;
        if (blank)
            continue;
        ++counts[fields];
        ++records;
    }
    if (records == 0)
        return {0, 1};
    const auto common = std::max_element(counts.begin(), counts.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
    return {double(common->second) / records, common->first};
}

template <typename Unit> Unit detectDelimiter(std::basic_string_view<Unit> text) {
    Unit best = 0;
    std::pair<double, int> bestScore{0, 1};
    for (const Unit d : {Unit('\t'), Unit(';'), Unit(',')}) {
        const auto score = splitScore(text, d);
        if (score.second < 2)
            continue;
        if (best == 0 || score.first > bestScore.first ||
            (score.first == bestScore.first && score.second > bestScore.second)) {
            best = d;
            bestScore = score;
        }
    }
    return best;
}

template <typename Unit, typename Decode>
void readFields(std::basic_string_view<Unit> text, Decode decode, SheetBuilder& sheet, WorkMeter& meter) {
    FieldReader<Unit> reader(text, detectDelimiter(text));
    std::basic_string_view<Unit> field;
    std::uint64_t fields = 0;
    std::size_t scanned = 0;
    for (int row = 0; !reader.atEnd(); ++row) {
        int column = 0;
        bool started = false;
        Stop stop;
        do {
            stop = reader.next(field);
            if (!field.empty()) {
                // An empty field beyond the last column is padding that costs nothing; a value there is lost.
                SheetBuilder::checkColumn(column);
                if (!started) {
                    sheet.startRow(row);
                    started = true;
                }
                sheet.addText(column, decode(field));
            }
            ++column;
            if (++fields % kCheckEvery == 0) {
                const std::size_t at = reader.offset(text.data());
                meter.spend((at - scanned) + kCheckEvery * kWorkPerField);
                scanned = at;
                meter.check();
            }
        } while (stop == Stop::Delimiter);
    }
}

} // namespace

Workbook readDelimitedText(QByteArrayView bytes, const QString& sheetName, const ReadLimits& limits) {
    MemoryBudget budget(limits.memory);
    return withErrorContext("Unreadable delimited text: ", [&] {
        WorkMeter meter(limits.freeWork, "far more text than the cells it holds (padded)");
        SheetBuilder builder(budget, meter);
        const DetectedEncoding found = detectTextEncoding(bytes, true);
        const QByteArrayView body = bytes.sliced(found.markLength);
        switch (found.encoding) {
        case TextEncoding::Utf8:
            readFields(
                std::string_view(body.data(), std::size_t(body.size())),
                [](std::string_view f) { return QString::fromUtf8(f.data(), qsizetype(f.size())); }, builder,
                meter);
            break;
        case TextEncoding::Windows874:
            readFields(
                std::string_view(body.data(), std::size_t(body.size())),
                [](std::string_view f) {
                    return text::fromAnsi(QByteArrayView(f.data(), qsizetype(f.size())));
                },
                builder, meter);
            break;
        case TextEncoding::Utf16LE:
        case TextEncoding::Utf16BE: {
            budget.charge(MemoryBudget::heapBlock(std::uint64_t(body.size()) + 32));
            const QString decoded = TextDecoder(found.encoding)(body);
            readFields(
                std::u16string_view(reinterpret_cast<const char16_t*>(decoded.utf16()),
                                    std::size_t(decoded.size())),
                [](std::u16string_view f) {
                    return QString(reinterpret_cast<const QChar*>(f.data()), qsizetype(f.size()));
                },
                builder, meter);
            break;
        }
        }
        Workbook workbook;
        builder.finishInto(workbook.addSheet(sheetName));
        return workbook;
    });
}

} // namespace sabrel::workbook

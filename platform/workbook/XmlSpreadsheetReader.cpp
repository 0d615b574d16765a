// Reads XML Spreadsheet 2003 documents in one pass through expat; each worksheet's cells gather in a
// SheetBuilder, under the same budgets as every other format.

#include "platform/workbook/XmlSpreadsheetFormat.h"

#include "platform/workbook/CellText.h"
#include "platform/workbook/IsoDate.h"
#include "platform/workbook/SheetBuilder.h"
#include "platform/workbook/WorkbookFile.h"
#include "platform/workbook/XmlStream.h"

#include <QHash>

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace sabrel::workbook {

namespace {

// Cap on one Data element's text in bytes as received. text() throws only when appending a chunk
// would pass it, so a value of exactly 1,048,576 bytes still fits.
constexpr std::size_t kMaxValueBytes = 1 << 20;
// The most ss:Parent links resolveStyles follows for one style. This also ends a cycle of parents
// (A names B, B names A) after 16 steps instead of looping.
constexpr int kMaxParents = 16;

// A count or position of the file: a whole number from 0 up; nothing for anything else.
std::optional<int> wholeNumber(const char* text) {
    if (!text)
        return std::nullopt;
    const std::string_view s = trimmedBlanks(text);
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole trimmed text must be used. "3x" stops early and fails, "-2" parses but is below 0,
    // and an all-blank value leaves s empty. from_chars also fails on a value beyond int's range.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty() || value < 0)
        return std::nullopt;
    return value;
}

// The code of a number format as the file names it: Excel's named formats, else the code itself.
QString formatCode(const QString& name) {
    static const QHash<QString, QString> named = {
        {QStringLiteral("General Number"), QStringLiteral("General")},
        {QStringLiteral("General Date"), builtInNumberFormat(22)},
        {QStringLiteral("Long Date"), QStringLiteral("dddd, mmmm dd, yyyy")},
        {QStringLiteral("Medium Date"), builtInNumberFormat(15)},
        {QStringLiteral("Short Date"), builtInNumberFormat(14)},
        {QStringLiteral("Long Time"), builtInNumberFormat(19)},
        {QStringLiteral("Medium Time"), builtInNumberFormat(18)},
        {QStringLiteral("Short Time"), builtInNumberFormat(20)},
        {QStringLiteral("Currency"), builtInNumberFormat(7)},
        {QStringLiteral("Euro Currency"), QStringLiteral("[$\u20AC-2]\\ #,##0.00")},
        {QStringLiteral("Fixed"), builtInNumberFormat(2)},
        {QStringLiteral("Standard"), builtInNumberFormat(4)},
        {QStringLiteral("Percent"), builtInNumberFormat(10)},
        {QStringLiteral("Scientific"), builtInNumberFormat(11)},
        {QStringLiteral("Yes/No"), QStringLiteral("\"Yes\";\"Yes\";\"No\"")},
        {QStringLiteral("True/False"), QStringLiteral("\"True\";\"True\";\"False\"")},
        {QStringLiteral("On/Off"), QStringLiteral("\"On\";\"On\";\"Off\"")},
    };
    // An empty name (a NumberFormat without Format, or a chain of styles with none) becomes
    // General. Any name not in the table passes through unchanged as a custom code, e.g. "0.000".
    return named.value(name, name.isEmpty() ? QStringLiteral("General") : name);
}

// Expat handler that turns the event stream into workbook contents. Styles are gathered first and
// resolved into style ids when Styles closes. Each Worksheet's Row and Cell elements then feed
// builder_, whose contents go into the sheet when Worksheet closes. Expat reports each element on
// its own, so the in*_ flags record which elements are open.
class Reader : public XmlHandler {
public:
    Reader(Workbook& workbook, MemoryBudget& budget, WorkMeter& meter)
        : workbook_(workbook), budget_(budget), meter_(meter), builder_(budget, meter) {}

    // The ActiveSheet text as an index, or 0 when it was missing or not a whole number. The caller
    // still checks it against the sheet count.
    int activeSheet() const { return activeSheet_.value_or(0); }

    void start(std::string_view name, const char** attrs) override {
        // The first element must be Workbook. After that, elements are dispatched by local name
        // and by the open flags, so a Row counts only inside a Table and a Cell only inside a Row.
        if (!sawRoot_) {
            if (name != "Workbook")
                throw UnsupportedFormat();
            sawRoot_ = true;
            return;
        }
        if (inData_) // rich text inside a value: only its characters count
            return;
        // Inside a cell only Data matters. A Data within a Comment is the comment's text, not the
        // cell's, so Comment nesting is counted.
        if (inCell_) {
            if (name == "Comment")
                ++inComment_;
            else if (name == "Data" && inComment_ == 0)
                startData(attrs);
        } else if (name == "Row" && inTable_) {
            startRow(attrs);
        } else if (name == "Cell" && inRow_) {
            startCell(attrs);
        } else if (name == "Table" && sheet_) {
            inTable_ = true;
        } else if (name == "Worksheet") {
            startSheet(attrs);
        } else if (name == "Style") {
            startStyle(attrs);
        } else if (name == "NumberFormat" && style_) {
            style_->format = QString::fromUtf8(attribute(attrs, "Format"));
        } else if (name == "ActiveSheet") {
            inActive_ = true;
            active_.clear();
        }
    }

    void end(std::string_view name) override {
        if (inData_) {
            if (name == "Data")
                inData_ = false;
            return;
        }
        // While a cell is open, only Comment and Cell end tags are acted on; any other end tag
        // inside it is ignored.
        if (inCell_) {
            if (name == "Comment")
                --inComment_;
            else if (name == "Cell")
                finishCell();
        } else if (name == "Row") {
            inRow_ = false;
        } else if (name == "Table") {
            inTable_ = false;
        } else if (name == "Worksheet" && sheet_) {
            // Moves what the builder gathered into the sheet; the same builder_ then serves the
            // next Worksheet.
            builder_.finishInto(*sheet_);
            sheet_ = nullptr;
        } else if (name == "Style") {
            style_ = nullptr;
        } else if (name == "Styles") {
            // Styles are resolved when Styles closes. Cells read before that find styleOf_ empty
            // and take defaultStyle_, which is then still 0.
            resolveStyles();
        } else if (name == "ActiveSheet" && inActive_) {
            inActive_ = false;
            // A missing or malformed index leaves activeSheet_ empty, so activeSheet() falls back
            // to 0.
            activeSheet_ = wholeNumber(active_.c_str());
        }
    }

    void text(const char* s, int len) override {
        if (inData_) {
            // Expat may deliver one value's text in several calls, so value_ accumulates it, and
            // the limit is checked before each append.
            if (value_.size() + std::size_t(len) > kMaxValueBytes)
                throw WorkbookError("a cell value longer than 1 MB");
            value_.append(s, std::size_t(len));
        } else if (inActive_ && active_.size() < 64) {
            active_.append(s, std::size_t(len));
        }
    }

private:
    // A style as declared. format stays empty until a NumberFormat appears; a NumberFormat without
    // Format sets it to an empty string, which stops the parent search and reads as General.
    struct Style {
        QString parent;
        std::optional<QString> format;
    };

    void startStyle(const char** attrs) {
        const char* id = attribute(attrs, "ID");
        // A Style without an ID cannot be referenced and is skipped.
        if (!id)
            return;
        const QString key = QString::fromUtf8(id);
        budget_.charge(MemoryBudget::heapBlock(64) + 2 * MemoryBudget::textBytes(key));
        // A repeated ID reuses the same entry. The later Style replaces its parent, and replaces
        // its format only if it has its own NumberFormat.
        style_ = &styles_[key];
        style_->parent = QString::fromUtf8(attribute(attrs, "Parent"));
    }

    // Each style's number format, from its own NumberFormat or its nearest parent's.
    void resolveStyles() {
        for (auto it = styles_.cbegin(); it != styles_.cend(); ++it) {
            const Style* s = &it.value();
            // Walks up while no format is found: a style with parent P takes P's format, else P's
            // parent's, for at most 16 steps. A missing parent ends the walk, and the last style
            // reached decides.
            for (int up = 0; !s->format && !s->parent.isEmpty() && up < kMaxParents; ++up) {
                const auto parent = styles_.constFind(s->parent);
                if (parent == styles_.cend())
                    break;
                s = &parent.value();
            }
            const StyleId id = workbook_.numberFormatStyle(formatCode(s->format.value_or(QString())));
            // The map entry, and the style table's entry when the format is new.
            budget_.charge(MemoryBudget::heapBlock(48) + 2 * sizeof(CellStyle) + 64 +
                           MemoryBudget::textBytes(it.key()));
            styleOf_.insert(it.key(), id);
        }
        // Once each ID maps to a StyleId the raw styles are not needed. style_ pointed into
        // styles_, so it is reset too.
        styles_.clear();
        style_ = nullptr;
        // Cells naming no style or an unknown ID take this. A file without a Default style gets
        // StyleId's default value.
        defaultStyle_ = styleOf_.value(QStringLiteral("Default"));
    }

    void startSheet(const char** attrs) {
        const char* name = attribute(attrs, "Name");
        const QString sheetName =
            name ? QString::fromUtf8(name) : QStringLiteral("Sheet%1").arg(workbook_.sheetCount() + 1);
        budget_.charge(MemoryBudget::heapBlock(sizeof(Sheet)) + 2 * sizeof(void*) +
                       MemoryBudget::textBytes(sheetName));
        sheet_ = &workbook_.addSheet(sheetName);
        // Row numbering and merge tracking start over for each sheet. row_ of -1 puts the first
        // Row without Index at row 0.
        row_ = -1;
        occupiedUntil_.clear();
    }

    void startRow(const char** attrs) {
        // Without Index, the row follows the last row taken. After a Row with ss:Index 3 and
        // ss:Span 2 (rows 2 to 4), the next Row is index 5. Span is clamped so the sum cannot
        // overflow int.
        int index = row_ + 1;
        if (const char* at = attribute(attrs, "Index")) {
            const auto n = wholeNumber(at);
            if (!n || *n < 1 || *n > SheetBuilder::kMaxRows)
                throw WorkbookError("a row index out of range: " + std::string(at).substr(0, 20));
            index = *n - 1;
        }
        builder_.startRow(index);
        // A span repeats the row's formatting, not its cells: the next row comes after it.
        row_ = index + std::min(wholeNumber(attribute(attrs, "Span")).value_or(0), SheetBuilder::kMaxRows);
        const char* style = attribute(attrs, "StyleID");
        rowStyle_ = style ? QString::fromUtf8(style) : QString();
        current_ = index;
        // -1 so that the row's first cell without Index lands in column 0.
        column_ = -1;
        inRow_ = true;
    }

    bool occupied(int column) const {
        // True when a MergeDown from an earlier row still covers this column on the current row.
        // Columns past the vector's end were never covered.
        return std::size_t(column) < occupiedUntil_.size() && occupiedUntil_[std::size_t(column)] >= current_;
    }

    void startCell(const char** attrs) {
        int column = column_ + 1;
        if (const char* at = attribute(attrs, "Index")) {
            const auto n = wholeNumber(at);
            if (!n || *n < 1 || *n > SheetBuilder::kMaxColumns)
                throw WorkbookError("a cell index out of range: " + std::string(at).substr(0, 20));
            // An explicit Index is taken as given, without skipping columns covered from above.
            column = *n - 1;
        } else {
            // Cells merged down from the rows above hold their columns here too.
            while (occupied(column)) {
                ++column;
                // Each skipped column is charged, so long runs of covered columns still count as
                // work.
                meter_.spend(1);
            }
        }
        SheetBuilder::checkColumn(column);
        const int across =
            std::min(wholeNumber(attribute(attrs, "MergeAcross")).value_or(0), SheetBuilder::kMaxColumns);
        const int down =
            std::min(wholeNumber(attribute(attrs, "MergeDown")).value_or(0), SheetBuilder::kMaxRows);
        // The clamps keep column + across from overflowing. last is the rightmost column the cell
        // takes: column 2 with MergeAcross 3 gives 5, and the next cell without Index goes to 6.
        const int last = std::min(column + across, SheetBuilder::kMaxColumns - 1);
        // Only downward merges are tracked. Each covered column records the last row it reaches:
        // MergeDown 2 on row 4 marks rows through 6, and max keeps a longer earlier merge.
        if (down > 0) {
            if (occupiedUntil_.size() <= std::size_t(last)) {
                // The growth is charged to the budget before the vector is resized.
                budget_.reserveFor(occupiedUntil_, std::size_t(last) + 1 - occupiedUntil_.size());
                occupiedUntil_.resize(std::size_t(last) + 1, -1);
            }
            for (int c = column; c <= last; ++c)
                occupiedUntil_[std::size_t(c)] = std::max(occupiedUntil_[std::size_t(c)], current_ + down);
            meter_.spend(std::uint64_t(last - column + 1));
        }
        column_ = last;
        cell_ = column;
        const char* style = attribute(attrs, "StyleID");
        cellStyle_ = style ? QString::fromUtf8(style) : rowStyle_;
        inCell_ = true;
        // A cell with no Data element adds nothing to the sheet (finishCell returns early), though
        // it still takes its columns.
        hasData_ = false;
        inComment_ = 0;
    }

    void startData(const char** attrs) {
        const char* type = attribute(attrs, "Type");
        // A Data without ss:Type is read as a String.
        type_ = type ? std::string(type) : std::string("String");
        value_.clear();
        hasData_ = true;
        inData_ = true;
    }

    void finishCell() {
        inCell_ = false;
        if (!hasData_)
            return;
        Cell cell(cell_);
        // The cell's own StyleID, else its row's (chosen in startCell). Default is used when that
        // ID is unknown or none was given.
        const StyleId style = styleOf_.value(cellStyle_, defaultStyle_);
        cell.setStyle(style);
        // Only the type tests use the trimmed text; text cells keep value_ as stored, blanks
        // included.
        const std::string_view v = trimmedBlanks(value_);
        const auto asText = [&] {
            cell.setText(builder_.intern(QString::fromUtf8(value_.data(), qsizetype(value_.size()))));
        };
        if (type_ == "Number") {
            double number = 0;
            // "12 kg" stops at the space and stays text. "inf" and "nan" parse but are not finite,
            // so they become #NUM!. from_chars rejects a leading +, so "+5" stays text, and an
            // out-of-range "1e400" fails with result_out_of_range and stays text.
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), number);
            if (v.empty())
                cell.setBlank();
            else if (ec != std::errc() || end != v.data() + v.size())
                asText();
            else if (!std::isfinite(number))
                cell.setError(QStringLiteral("#NUM!"));
            else
                cell.setNumber(number);
        } else if (type_ == "DateTime") {
            if (!setDate(cell, v, style))
                asText();
        } else if (type_ == "Boolean") {
            // Only these four spellings count; "TRUE" stays text.
            if (v == "1" || v == "true")
                cell.setBoolean(true);
            else if (v == "0" || v == "false")
                cell.setBoolean(false);
            else
                asText();
        } else if (type_ == "Error" && isErrorLiteral(QString::fromUtf8(v.data(), qsizetype(v.size())))) {
            cell.setError(QString::fromUtf8(v.data(), qsizetype(v.size())));
        } else {
            asText();
        }
        builder_.add(std::move(cell));
    }

    // Excel writes a time of day on 31 December 1899, its day 0, which is serial 1 here.
    bool setDate(Cell& cell, std::string_view v, StyleId style) {
        double serial = 0;
        FormatKind shows = FormatKind::Date;
        if (!parseIsoDate(v, serial, shows))
            return false;
        // For example, "1899-12-31T06:00:00" parses to serial 1.25, and after this step it is
        // 0.25, shown as a time.
        if (v.substr(0, 10) == "1899-12-31") {
            serial -= 1;
            shows = FormatKind::Time;
        }
        cell.setNumber(serial);
        // When the cell's style formats plain numbers, the serial would show bare, so a date style
        // is chosen instead. A time-only value gets h:mm:ss, a value with a fraction gets date and
        // time, and any other gets the date alone.
        if (classifyNumberFormat(workbook_.numberFormat(workbook_.style(style).numberFormat)) ==
            FormatKind::Number) {
            const bool withTime = serial != std::trunc(serial);
            cell.setStyle(workbook_.numberFormatStyle(shows == FormatKind::Time ? QStringLiteral("h:mm:ss")
                                                      : withTime ? QStringLiteral("yyyy-mm-dd h:mm:ss")
                                                                 : QStringLiteral("yyyy-mm-dd")));
        }
        return true;
    }

    Workbook& workbook_;
    MemoryBudget& budget_;
    WorkMeter& meter_;
    SheetBuilder builder_;
    QHash<QString, Style> styles_;
    QHash<QString, StyleId> styleOf_; // the style holding each named style's number format
    StyleId defaultStyle_ = 0;        // of cells without a style: the style "Default"
    Style* style_ = nullptr;
    Sheet* sheet_ = nullptr;
    std::vector<int> occupiedUntil_; // by column: the last row a cell merged down covers
    // Raw text of the current Data element, untrimmed.
    std::string value_;
    std::string active_;
    std::string type_;
    QString rowStyle_;
    QString cellStyle_;
    std::optional<int> activeSheet_;
    int row_ = -1;     // the last row a Row element took
    int current_ = -1; // the row being read
    int column_ = -1;  // the last column the previous cell took
    // First column of the cell being read; later columns it merges across follow it.
    int cell_ = 0;
    // Depth of Comment elements within the current cell.
    int inComment_ = 0;
    bool sawRoot_ = false;
    bool inTable_ = false;
    bool inRow_ = false;
    bool inCell_ = false;
    bool inData_ = false;
    bool hasData_ = false;
    bool inActive_ = false;
};

} // namespace

Workbook readXmlSpreadsheet(QByteArrayView bytes, const ReadLimits& limits) {
    MemoryBudget budget(limits.memory);
    return withErrorContext("Damaged XML Spreadsheet 2003 workbook: ", [&] {
        WorkMeter meter(limits.freeWork, "far more XML than the cells it holds (padded or forged)");
        Workbook workbook;
        Reader reader(workbook, budget, meter);
        parseXml(bytes, reader, meter);
        if (workbook.sheetCount() > 0) {
            const int active = reader.activeSheet();
            // An index past the last sheet falls back to the first. A workbook without sheets
            // skips this step.
            workbook.setActiveSheetIndex(active < workbook.sheetCount() ? active : 0);
        }
        return workbook;
    });
}

} // namespace sabrel::workbook

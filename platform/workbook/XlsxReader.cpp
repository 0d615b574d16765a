// Reads .xlsx workbooks: the parts stream out of the archive (libzip) into expat, so no part is ever held
// whole, and every size that a hostile file could inflate is capped.

#include "platform/text/AsciiText.h"
#include "platform/workbook/CellText.h"
#include "platform/workbook/IsoDate.h"
#include "platform/workbook/MemoryBudget.h"
#include "platform/workbook/WorkbookFile.h"
#include "platform/workbook/XlsxFormat.h"
#include "platform/workbook/XlsxLayout.h"
#include "platform/workbook/XlsxReadXml.h"
#include "platform/workbook/XlsxStyles.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <zip.h>

namespace sabrel::workbook {

namespace {

using namespace xlsx;

// ---- relationships ------------------------------------------------------------------------------------

struct Relationship {
    std::string type;   // the last segment of the type URI: "worksheet", "styles", ...
    std::string target; // part name, resolved against the source part
};

std::string folderOf(const std::string& part) {
    const auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

std::string relsPartOf(const std::string& part) {
    const auto slash = part.rfind('/');
    const std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
    return folderOf(part) + "_rels/" + name + ".rels";
}

// Resolves a relationship target against the folder of its source part.
std::string resolve(const std::string& folder, std::string_view target) {
    std::string path = (!target.empty() && target.front() == '/') ? std::string(target.substr(1))
                                                                  : folder + std::string(target);
    std::vector<std::string> segments;
    std::size_t from = 0;
    while (from <= path.size()) {
        std::size_t slash = path.find('/', from);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string seg = path.substr(from, slash - from);
        if (seg == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segments.push_back(seg);
        }
        from = slash + 1;
    }
    std::string out;
    for (const auto& s : segments)
        out += (out.empty() ? "" : "/") + s;
    return out;
}

class RelsHandler : public XmlHandler {
public:
    RelsHandler(std::string folder, Budget& budget, WorkMeter& meter)
        : folder_(std::move(folder)), budget_(budget), meter_(meter) {}

    std::unordered_map<std::string, Relationship> byId;

    void start(std::string_view name, const char** attrs) override {
        if (name != "Relationship")
            return;
        const char* id = attribute(attrs, "Id");
        const char* type = attribute(attrs, "Type");
        const char* target = attribute(attrs, "Target");
        const char* mode = attribute(attrs, "TargetMode");
        if (!id || !type || !target || (mode && std::string_view(mode) == "External"))
            return;
        meter_.spend(kWorkPerEntry);
        std::string_view t(type);
        const auto slash = t.rfind('/');
        Relationship rel{std::string(slash == std::string_view::npos ? t : t.substr(slash + 1)),
                         resolve(folder_, target)};
        const std::string key(id);
        // The map's node and its share of the bucket array, then the strings' own blocks.
        budget_.charge(Budget::heapBlock(sizeof(std::pair<const std::string, Relationship>) + 16) + 16 +
                       Budget::textBytes(key) + Budget::textBytes(rel.type) + Budget::textBytes(rel.target));
        byId.emplace(key, std::move(rel));
    }
    void end(std::string_view) override {}

    const Relationship* firstOfType(std::string_view type) const {
        for (const auto& [id, rel] : byId) {
            if (rel.type == type)
                return &rel;
        }
        return nullptr;
    }

private:
    std::string folder_;
    Budget& budget_;
    WorkMeter& meter_;
};

// ---- workbook part ------------------------------------------------------------------------------------

struct SheetEntry {
    QString name;
    std::string relId;
};

class WorkbookHandler : public XmlHandler {
public:
    WorkbookHandler(Budget& budget, WorkMeter& meter) : budget_(budget), meter_(meter) {}

    std::vector<SheetEntry> sheets;
    int activeTab = 0;
    bool date1904 = false;

    void start(std::string_view name, const char** attrs) override {
        if (name == "sheet") {
            const char* sheetName = attribute(attrs, "name");
            const char* id = attribute(attrs, "id");
            SheetEntry e{QString::fromUtf8(sheetName ? sheetName : ""), id ? id : ""};
            meter_.spend(kWorkPerEntry);
            // The entry here, the sheet made from it (a name of its own, a slot in the workbook's list).
            budget_.charge(Budget::heapBlock(sizeof(Sheet)) + sizeof(void*) * 2 + Budget::textBytes(e.relId) +
                           2 * Budget::textBytes(e.name));
            budget_.reserveFor(sheets);
            sheets.push_back(std::move(e));
        } else if (name == "workbookPr") {
            date1904 = isTrue(attribute(attrs, "date1904"));
        } else if (name == "workbookView" && !sawView_) {
            sawView_ = true;
            if (const char* tab = attribute(attrs, "activeTab"); !tab || !parseInt(tab, activeTab))
                activeTab = 0;
        }
    }
    void end(std::string_view) override {}

private:
    Budget& budget_;
    WorkMeter& meter_;
    bool sawView_ = false;
};

// ---- shared strings -----------------------------------------------------------------------------------

class SharedStringsHandler : public XmlHandler {
public:
    SharedStringsHandler(Budget& budget, WorkMeter& meter) : budget_(budget), meter_(meter) {}

    std::vector<QString> strings;

    void start(std::string_view name, const char**) override {
        if (name == "si") {
            inItem_ = true;
            buffer_.clear();
        } else if (name == "rPh") {
            ++phonetic_; // reading aids for East Asian text, not part of the value
        } else if (name == "t" && inItem_ && phonetic_ == 0) {
            inText_ = true;
        }
    }
    void end(std::string_view name) override {
        if (name == "t") {
            inText_ = false;
        } else if (name == "rPh") {
            --phonetic_;
        } else if (name == "si" && inItem_) {
            inItem_ = false;
            QString s = decodeEscapes(QString::fromUtf8(buffer_.data(), qsizetype(buffer_.size())));
            if (s.capacity() > s.size() + s.size() / 8)
                s.squeeze(); // text that was not ASCII leaves room for its UTF-8 length
            budget_.reserveFor(strings);
            budget_.chargeText(s);
            meter_.spend(kWorkPerString);
            meter_.earn(buffer_.size());
            strings.push_back(std::move(s));
        }
    }
    void text(const char* s, int len) override {
        if (!inText_)
            return;
        if (buffer_.size() + std::size_t(len) > kMaxValueBytes)
            damaged("a shared string is too long");
        buffer_.append(s, std::size_t(len));
    }

private:
    Budget& budget_;
    WorkMeter& meter_;
    std::string buffer_;
    int phonetic_ = 0;
    bool inItem_ = false;
    bool inText_ = false;
};

// ---- worksheets ---------------------------------------------------------------------------------------

struct CellFormats {
    std::vector<StyleId> byXf; // style of each cell format of the styles part
    FormatId dateFormat = 0;   // for t="d" cells whose style shows no date
    FormatId dateTimeFormat = 0;
    FormatId timeFormat = 0;
    std::vector<FormatKind> kindById; // classification of each workbook format
};

class SheetHandler : public XmlHandler {
public:
    SheetHandler(Sheet& sheet, const std::vector<QString>& shared, const CellFormats& formats,
                 StyleTable& styles, DateSystem system, Budget& budget, WorkMeter& meter)
        : sheet_(sheet), shared_(shared), formats_(formats), styles_(styles), system_(system),
          budget_(budget), meter_(meter), layout_(formats.byXf, budget), slot_(kFirstColumns, -1),
          seen_(kFirstRows, false) {}

    void start(std::string_view name, const char** attrs) override {
        if (inCell_) {
            if (name == "v") {
                capture_ = &value_;
                hasValue_ = true;
            } else if (name == "f") {
                capture_ = &formula_;
            } else if (name == "is") {
                inInline_ = true;
                hasInline_ = true;
                hasValue_ = true;
            } else if (name == "rPh") {
                ++phonetic_;
            } else if (name == "t" && inInline_ && phonetic_ == 0) {
                capture_ = &inline_;
            }
        } else if (name == "c" && inRow_) {
            startCell(attrs);
        } else if (name == "row" && inSheetData_ && !inRow_) {
            startRow(attrs);
        } else if (name == "sheetData") {
            inSheetData_ = true;
        } else if (!inSheetData_) {
            layout_.start(name, attrs);
        }
    }

    void end(std::string_view name) override {
        if (inCell_) {
            if (name == "c")
                finishCell();
            else if (name == "rPh")
                --phonetic_;
            else if (name == "is")
                inInline_ = false;
            else if (name == "v" || name == "f" || name == "t")
                capture_ = nullptr;
        } else if (name == "row" && inRow_) {
            inRow_ = false;
        } else if (name == "sheetData") {
            inSheetData_ = false;
        } else if (!inSheetData_) {
            layout_.end(name);
        }
    }

    void text(const char* s, int len) override {
        if (!capture_)
            return;
        if (capture_->size() + std::size_t(len) > kMaxValueBytes)
            damaged("a cell value is too long");
        capture_->append(s, std::size_t(len));
    }

    void finish() {
        flushRow();
        // Rows out of order cost a sort, with a buffer of up to one Row each; repeated rows cost a merge,
        // with a reference and at most a new place for each of their cells.
        std::uint64_t merging = 0;
        if (outOfOrder_)
            merging += Budget::heapBlock(rows_.size() * sizeof(Row));
        if (repeated_)
            merging += cellsHeld_ * (12 + sizeof(Cell));
        budget_.charge(merging);
        sheet_.setRows(std::move(rows_));
        budget_.release(merging);
        layout_.finish(sheet_.layout());
    }

private:
    enum class Kind : std::uint8_t { Number, Shared, Inline, FormulaText, Boolean, Error, Date };

    void startRow(const char** attrs) {
        int index = lastRow_ + 1;
        if (const char* r = attribute(attrs, "r")) {
            if (!parseInt(std::string_view(r), index) || index < 1 || index > kMaxRows)
                damaged("row number out of range: " + excerpt(r));
            --index;
        }
        if (index >= kMaxRows)
            damaged("too many rows");
        inRow_ = true;
        lastRow_ = index;
        lastColumn_ = -1;
        layout_.row(index, attrs);
        // Consecutive elements of one row (as some writers split a row) gather into one.
        if (index != openRow_) {
            flushRow();
            openRow_ = index;
        }
    }

    // Hands the gathered row over; cells of one row that share a column have already been resolved.
    void flushRow() {
        if (openRow_ < 0)
            return;
        const auto index = std::size_t(openRow_);
        if (!rows_.empty() && openRow_ <= rows_.back().index())
            outOfOrder_ = true;
        // Cells count as loaded once per row: a row that comes back merges into itself.
        if (index >= seen_.size())
            seen_.resize(std::max(index + 1, seen_.size() * 2));
        if (seen_[index])
            repeated_ = true;
        else
            meter_.earn(kWorkPerCell * cells_.size());
        seen_[index] = true;
        budget_.reserveFor(rows_);
        budget_.charge(Budget::heapBlock(cells_.size() * sizeof(Cell)));
        for (const Cell& c : cells_)
            slot_[std::size_t(c.column())] = -1;
        cellsHeld_ += cells_.size();
        rows_.emplace_back(openRow_, std::vector<Cell>(std::make_move_iterator(cells_.begin()),
                                                       std::make_move_iterator(cells_.end())));
        cells_.clear();
        openRow_ = -1;
    }

    void startCell(const char** attrs) {
        int column = lastColumn_ + 1;
        int style = 0;
        kind_ = Kind::Number;
        for (const char** a = attrs; *a; a += 2) {
            const std::string_view key = localName(a[0]);
            const char* v = a[1];
            if (key == "r") {
                column = columnOfReference(v);
                if (column < 0)
                    damaged("bad cell reference: " + excerpt(v));
            } else if (key == "s") {
                if (!parseInt(std::string_view(v), style))
                    style = 0;
            } else if (key == "t") {
                const std::string_view t(v);
                if (t == "s")
                    kind_ = Kind::Shared;
                else if (t == "inlineStr")
                    kind_ = Kind::Inline;
                else if (t == "str")
                    kind_ = Kind::FormulaText;
                else if (t == "b")
                    kind_ = Kind::Boolean;
                else if (t == "e")
                    kind_ = Kind::Error;
                else if (t == "d")
                    kind_ = Kind::Date;
                else if (t != "n")
                    damaged("unknown cell type: " + excerpt(t));
            }
        }
        if (column >= kMaxColumns)
            damaged("column out of range");
        inCell_ = true;
        lastColumn_ = column;
        style_ = style;
        hasValue_ = false;
        hasInline_ = false;
        value_.clear();
        inline_.clear();
        formula_.clear();
        capture_ = nullptr;
        phonetic_ = 0;
        inInline_ = false;
    }

    QString text(const std::string& s) const { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

    void finishCell() {
        inCell_ = false;
        capture_ = nullptr;
        Cell cell(lastColumn_);
        const StyleId style = style_ >= 0 && std::size_t(style_) < formats_.byXf.size()
                                  ? formats_.byXf[std::size_t(style_)]
                                  : 0;
        cell.setStyle(style);
        // An empty value is no value: writers leave the result of a formula empty for the program that opens
        // the file to compute (openpyxl always, XlsxWriter's "recalculate on open", web exports), and some
        // leave an empty cell's value empty. The cell is blank; a formula stays. Texts may be empty.
        if (hasValue_ && kind_ != Kind::Inline && kind_ != Kind::FormulaText && trimmed(value_).empty())
            hasValue_ = false;
        if (hasValue_) {
            switch (kind_) {
            case Kind::Number: {
                double v = 0;
                const std::string_view s = trimmed(value_);
                const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
                if (ec != std::errc() || end != s.data() + s.size())
                    damaged("bad number: " + excerpt(value_));
                // JavaScript writers put NaN, Infinity and -Infinity where a field held no number.
                if (std::isfinite(v))
                    cell.setNumber(v);
                else
                    cell.setError(QStringLiteral("#NUM!"));
                break;
            }
            case Kind::Shared: {
                std::size_t i = 0;
                if (!parseInt(value_, i) || i >= shared_.size())
                    damaged("shared string index out of range");
                cell.setText(shared_[i]); // shares the string's buffer
                break;
            }
            case Kind::Inline:
                // The text is in <is>; a stray <v> beside it is not part of it.
                cell.setText(intern(decodeEscapes(text(hasInline_ ? inline_ : value_))));
                break;
            case Kind::FormulaText:
                cell.setText(intern(decodeEscapes(text(value_))));
                break;
            case Kind::Boolean: {
                const std::string_view s = trimmed(value_);
                if (s == "1" || s == "true")
                    cell.setBoolean(true);
                else if (s == "0" || s == "false")
                    cell.setBoolean(false);
                else
                    damaged("bad Boolean value: " + excerpt(value_));
                break;
            }
            case Kind::Error:
                cell.setError(intern(text(std::string(trimmed(value_)))));
                break;
            case Kind::Date: {
                double serial = 0;
                FormatKind shows = FormatKind::Date;
                if (!parseIsoDate(value_, serial, shows))
                    damaged("bad date: " + excerpt(value_));
                if (system_ == DateSystem::From1904 && shows == FormatKind::Date)
                    serial -= 1462;
                cell.setNumber(serial);
                const FormatId format = styles_.style(style).numberFormat;
                if (format >= formats_.kindById.size() || formats_.kindById[format] == FormatKind::Number) {
                    const bool withTime = serial != std::trunc(serial);
                    cell.setStyle(dateStyle(style, shows == FormatKind::Time ? formats_.timeFormat
                                                   : withTime                ? formats_.dateTimeFormat
                                                                             : formats_.dateFormat));
                }
                break;
            }
            }
        }
        if (!formula_.empty()) {
            QString f = text(formula_);
            // Writers without error cells store an error result as its literal text: a formula whose
            // cached text is an error literal holds that error. A formula of nothing but the literal is
            // how a plain error value is written; it reads back as the plain error.
            if (kind_ == Kind::FormulaText && isErrorLiteral(cell.text()))
                cell.setError(cell.text());
            if (!(cell.type() == ValueType::Error && f == cell.text())) {
                f.squeeze();
                budget_.charge(Budget::heapBlock(sizeof(QString)));
                budget_.chargeText(f);
                meter_.earn(formula_.size());
                cell.setFormula(f);
            }
        }
        // A cell at a column this row already has replaces that cell.
        if (std::size_t(lastColumn_) >= slot_.size())
            slot_.resize(std::size_t(lastColumn_) + 1, -1);
        std::int32_t& slot = slot_[std::size_t(lastColumn_)];
        if (slot >= 0) {
            cells_[std::size_t(slot)] = std::move(cell);
            return;
        }
        slot = std::int32_t(cells_.size());
        cells_.push_back(std::move(cell));
    }

    // The cell's style showing a date or time: its look stays, its number format is `format`.
    StyleId dateStyle(StyleId style, FormatId format) {
        const std::uint32_t key = std::uint32_t(style) << 16 | format;
        if (auto it = dateStyles_.constFind(key); it != dateStyles_.constEnd())
            return *it;
        const int before = styles_.styleCount();
        const StyleId id = styles_.withNumberFormat(style, format);
        budget_.charge(64 + (styles_.styleCount() > before ? 2 * sizeof(CellStyle) + 64 : 0));
        dateStyles_.insert(key, id);
        return id;
    }

    // Repeated texts written inline (as streaming writers do) share one buffer, like shared strings.
    QString intern(QString s) {
        if (s.capacity() > s.size() + s.size() / 8)
            s.squeeze(); // text that was not ASCII leaves room for its UTF-8 length
        meter_.earn(std::uint64_t(s.size()));
        if (s.size() > 256) {
            budget_.chargeText(s);
            return s;
        }
        auto it = interned_.constFind(s);
        if (it != interned_.constEnd())
            return *it;
        budget_.chargeText(s);
        if (interned_.size() < (1 << 20)) {
            budget_.charge(kInternedEntry);
            interned_.insert(s);
        }
        return s;
    }

    // A set entry with its share of the buckets, kept below half full, and of a rehash.
    static constexpr std::uint64_t kInternedEntry = 64;

    Sheet& sheet_;
    const std::vector<QString>& shared_;
    const CellFormats& formats_;
    StyleTable& styles_;
    DateSystem system_;
    Budget& budget_;
    WorkMeter& meter_;
    SheetLayoutReader layout_;
    QHash<std::uint32_t, StyleId> dateStyles_;
    std::vector<Row> rows_;
    // The row being gathered: its cells in arrival order, and where each column's cell is among them.
    // Neither outgrows one row of distinct columns.
    std::vector<Cell> cells_;
    // Both grow with the columns and rows met, up to the format's limits: a sheet of few cells, as many
    // workbooks hold thousands of, costs little to set up.
    static constexpr std::size_t kFirstColumns = 64;
    static constexpr std::size_t kFirstRows = 1024;
    std::vector<std::int32_t> slot_;
    std::vector<bool> seen_; // rows handed over, by index
    QSet<QString> interned_;
    std::string value_;
    std::string inline_;
    std::string formula_;
    std::string* capture_ = nullptr;
    std::uint64_t cellsHeld_ = 0;
    int openRow_ = -1;
    int lastRow_ = -1;
    int lastColumn_ = -1;
    int style_ = 0;
    int phonetic_ = 0;
    Kind kind_ = Kind::Number;
    bool inSheetData_ = false;
    bool inRow_ = false;
    bool inCell_ = false;
    bool inInline_ = false;
    bool hasInline_ = false;
    bool hasValue_ = false;
    bool outOfOrder_ = false;
    bool repeated_ = false;
};

// ---- the whole workbook -------------------------------------------------------------------------------

Workbook readArchive(Archive& archive, WorkMeter& meter, const XlsxReadLimits& limits) {
    Budget budget(limits.memory);

    // The package's relationships name the workbook part; most writers put it at the usual place.
    std::string workbookPart = "xl/workbook.xml";
    if (archive.has("_rels/.rels")) {
        RelsHandler root("", budget, meter);
        archive.parse("_rels/.rels", root);
        if (const Relationship* doc = root.firstOfType("officeDocument"))
            workbookPart = doc->target;
    }
    if (!archive.has(workbookPart))
        throw UnsupportedFormat();

    WorkbookHandler wbHandler(budget, meter);
    archive.parse(workbookPart, wbHandler);
    RelsHandler rels(folderOf(workbookPart), budget, meter);
    if (archive.has(relsPartOf(workbookPart)))
        archive.parse(relsPartOf(workbookPart), rels);

    Workbook workbook;
    workbook.setDateSystem(wbHandler.date1904 ? DateSystem::From1904 : DateSystem::From1900);

    CellFormats formats;
    if (const Relationship* styles = rels.firstOfType("styles"); styles && archive.has(styles->target))
        formats.byXf = readStyles(archive, styles->target, workbook.styles(), budget);
    if (const Relationship* theme = rels.firstOfType("theme"); theme && archive.has(theme->target))
        readTheme(archive, theme->target, workbook.styles(), budget);
    formats.dateFormat = workbook.addNumberFormat(QStringLiteral("yyyy-mm-dd"));
    formats.dateTimeFormat = workbook.addNumberFormat(QStringLiteral("yyyy-mm-dd h:mm:ss"));
    formats.timeFormat = workbook.addNumberFormat(QStringLiteral("h:mm:ss"));
    for (int i = 0; i < workbook.numberFormatCount(); ++i)
        formats.kindById.push_back(classifyNumberFormat(workbook.numberFormat(FormatId(i))));

    SharedStringsHandler sst(budget, meter);
    const Relationship* sstRel = rels.firstOfType("sharedStrings");
    const std::string sstPart = sstRel ? sstRel->target : folderOf(workbookPart) + "sharedStrings.xml";
    if (archive.has(sstPart))
        archive.parse(sstPart, sst);

    for (const SheetEntry& entry : wbHandler.sheets) {
        Sheet& sheet = workbook.addSheet(entry.name);
        const auto rel = rels.byId.find(entry.relId);
        // Chart sheets and the like hold no cells; they keep their place and name as empty sheets.
        if (rel == rels.byId.end() || rel->second.type != "worksheet")
            continue;
        SheetHandler handler(sheet, sst.strings, formats, workbook.styles(), workbook.dateSystem(), budget,
                             meter);
        // A sheet earns the reading of its part; a part read before (for another sheet) earns nothing.
        archive.parse(rel->second.target, handler, kWorkPerPart + kWorkPerSheet);
        handler.finish();
    }
    if (workbook.sheetCount() > 0) {
        const int active = wbHandler.activeTab;
        workbook.setActiveSheetIndex(active >= 0 && active < workbook.sheetCount() ? active : 0);
    }
    return workbook;
}

} // namespace

Workbook readXlsxData(QByteArrayView bytes, const XlsxReadLimits& limits) {
    if (bytes.size() < 4 || bytes[0] != 'P' || bytes[1] != 'K')
        throw UnsupportedFormat();
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), zip_uint64_t(bytes.size()), 0, &error);
    zip_error_fini(&error);
    if (!source)
        throw std::bad_alloc();
    WorkMeter meter(limits.freeWork, kPaddedMessage);
    Archive archive(source, meter);
    return readArchive(archive, meter, limits);
}

Workbook readXlsx(const QString& path, const XlsxReadLimits& limits) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw WorkbookError(
            QStringLiteral("Cannot open \"%1\": %2").arg(path, file.errorString()).toStdString());
    const QByteArray head = file.read(4);
    file.close();
    if (head.size() < 4 || head[0] != 'P' || head[1] != 'K')
        throw UnsupportedFormat();
    zip_error_t error;
    zip_error_init(&error);
#ifdef _WIN32
    zip_source_t* source =
        zip_source_win32w_create(reinterpret_cast<const wchar_t*>(path.utf16()), 0, -1, &error);
#else
    zip_source_t* source = zip_source_file_create(QFile::encodeName(path).constData(), 0, -1, &error);
#endif
    if (!source) {
        const std::string what = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw WorkbookError(QStringLiteral("Cannot open \"%1\": ").arg(path).toStdString() + what);
    }
    zip_error_fini(&error);
    try {
        WorkMeter meter(limits.freeWork, kPaddedMessage);
        Archive archive(source, meter);
        return readArchive(archive, meter, limits);
    } catch (const UnsupportedFormat&) {
        throw;
    } catch (const TooLarge&) {
        throw tooLarge(path);
    } catch (const WorkbookError& e) {
        throw WorkbookError(QStringLiteral("\"%1\": ").arg(path).toStdString() + e.what());
    }
}

} // namespace sabrel::workbook

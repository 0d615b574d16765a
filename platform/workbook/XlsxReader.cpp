// Reads .xlsx workbooks: the parts stream out of the archive (libzip) into expat, so no part is ever held
// whole, and every size that a hostile file could inflate is capped.

#include "platform/text/AsciiText.h"
#include "platform/workbook/CellText.h"
#include "platform/workbook/MemoryBudget.h"
#include "platform/workbook/WorkbookFile.h"
#include "platform/workbook/XlsxFormat.h"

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

#include <expat.h>
#include <zip.h>

namespace sabrel::workbook {

namespace {

constexpr std::uint64_t kMaxPartBytes = std::uint64_t(1) << 30;  // inflated size of one part
constexpr std::uint64_t kMaxTotalBytes = std::uint64_t(2) << 30; // inflated bytes read for one workbook
constexpr std::uint64_t kMaxSilentBytes = 16 << 20; // XML fed without a single event: an endless token
constexpr std::size_t kMaxValueBytes = 1 << 20;     // one cell value, shared string or formula (UTF-8)
constexpr int kMaxDepth = 64;
constexpr int kMaxRows = 1 << 20;
constexpr int kMaxColumns = 1 << 14;
constexpr int kChunk = 256 << 10;

// The work of reading, in units of about 1.5 ns of parsing: an inflated byte is one unit, an element or an
// attribute forty, making a shared string some more. A file may make us work only in proportion to what it
// yields: a fixed allowance (XlsxReadLimits::freeWork, well under a second), plus some for each cell loaded,
// plus the bytes of the texts kept (which the memory budget bounds), plus, for each sheet, the opening of its
// part and the markup that every sheet part carries. A sheet's entry in the workbook and a relationship
// cost what making their strings and map entries costs; they earn nothing, so the free allowance bounds how
// many sheets a workbook may list (some 250,000). Padding (unknown elements, repeated empty rows, cells
// that replace cells, shared strings without end, sheets that name one part over and over) then ends the
// load early.
constexpr std::uint64_t kWorkPerCell = 512;
constexpr std::uint64_t kWorkPerString = 160;
constexpr std::uint64_t kWorkPerElement = 40;
constexpr std::uint64_t kWorkPerAttribute = 40;
constexpr std::uint64_t kWorkPerPart = 64 << 10; // opening a part, setting up its parser
constexpr std::uint64_t kWorkPerSheet = 4 << 10; // a sheet part's own markup: views, margins, page setup
constexpr std::uint64_t kWorkPerEntry = 512; // a sheet's entry or a relationship: its strings, its map node

[[noreturn]] void damaged(const std::string& what) {
    throw WorkbookError("Damaged .xlsx workbook: " + what);
}

// A value from the file as a message quotes it: in quotes, cut to a short prefix (never inside a UTF-8
// sequence), so that a hostile value of megabytes stays out of the message.
std::string excerpt(std::string_view value) {
    constexpr std::size_t kMax = 40;
    if (value.size() <= kMax)
        return '"' + std::string(value) + '"';
    std::size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
        --cut;
    return '"' + std::string(value.substr(0, cut)) + "...\" (" + std::to_string(value.size()) + " bytes)";
}

class WorkMeter {
public:
    explicit WorkMeter(std::uint64_t free) : free_(free) {}
    void spend(std::uint64_t units) { spent_ += units; }
    void earn(std::uint64_t units) { earned_ += units; }
    void check() const {
        if (spent_ > free_ + earned_)
            damaged("far more XML than the cells it holds (padded or forged)");
    }

private:
    std::uint64_t free_;
    std::uint64_t spent_ = 0;
    std::uint64_t earned_ = 0;
};

using Budget = MemoryBudget;

std::string_view localName(const char* name) {
    std::string_view s(name);
    const auto colon = s.rfind(':');
    return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

const char* attribute(const XML_Char** attrs, std::string_view name) {
    for (; *attrs; attrs += 2) {
        if (localName(attrs[0]) == name)
            return attrs[1];
    }
    return nullptr;
}

bool isTrue(const char* v) {
    return v && (std::string_view(v) == "1" || std::string_view(v) == "true");
}

std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

template <typename Int> bool parseInt(std::string_view s, Int& out) {
    s = trimmed(s);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// Strings in the file escape characters that XML cannot carry as _xHHHH_, with exactly four hex digits.
QString decodeEscapes(QString s) {
    qsizetype at = s.indexOf(u"_x");
    if (at < 0)
        return s;
    QString out;
    out.reserve(s.size());
    qsizetype from = 0;
    for (; at >= 0; at = s.indexOf(u"_x", at + 1)) {
        if (at < from || at + 7 > s.size() || s[at + 6] != u'_')
            continue;
        char16_t code = 0;
        bool ok = true;
        for (qsizetype i = at + 2; i < at + 6 && ok; ++i) {
            const int digit = text::hexDigitValue(s[i].unicode());
            ok = digit >= 0;
            code = char16_t(code << 4 | (digit & 0xF));
        }
        if (!ok)
            continue;
        out += QStringView(s).mid(from, at - from);
        out += QChar(code);
        from = at + 7;
        at += 6;
    }
    out += QStringView(s).mid(from);
    return out;
}

// ---- the archive --------------------------------------------------------------------------------------

class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual void start(std::string_view name, const XML_Char** attrs) = 0;
    virtual void end(std::string_view name) = 0;
    virtual void text(const char*, int) {}
};

class Archive {
public:
    Archive(zip_source_t* source, WorkMeter& meter) : meter_(meter) {
        zip_error_t error;
        zip_error_init(&error);
        zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (!zip_) {
            zip_source_free(source);
            const std::string what = zip_error_strerror(&error);
            zip_error_fini(&error);
            damaged(what);
        }
        zip_error_fini(&error);
        const zip_int64_t n = zip_get_num_entries(zip_, 0);
        for (zip_int64_t i = 0; i < n; ++i) {
            const char* name = zip_get_name(zip_, zip_uint64_t(i), ZIP_FL_ENC_RAW);
            if (name)
                index_.emplace(normalise(name), i);
        }
        read_.assign(std::size_t(std::max<zip_int64_t>(n, 0)), false);
    }
    ~Archive() {
        zip_discard(zip_);
        if (parser_)
            XML_ParserFree(parser_);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    bool has(const std::string& part) const { return index_.count(normalise(part)) != 0; }

    // Streams the part through expat into `handler`. Throws when the part is missing or damaged. The first
    // reading of the part earns `firstReading` units of work; reading it again earns nothing.
    void parse(const std::string& part, XmlHandler& handler, std::uint64_t firstReading = 0);

private:
    // Part names compare without regard to case; some writers use backslashes.
    static std::string normalise(std::string_view name) {
        std::string s(name);
        for (char& c : s) {
            if (c == '\\')
                c = '/';
            else
                c = text::asciiLower(c);
        }
        while (!s.empty() && s.front() == '/')
            s.erase(0, 1);
        return s;
    }

    WorkMeter& meter_;
    zip_t* zip_ = nullptr;
    std::unordered_map<std::string, zip_int64_t> index_;
    std::vector<bool> read_; // by entry index
    XML_Parser parser_ = nullptr;
    std::uint64_t total_ = 0;
};

struct ParseContext {
    XML_Parser parser;
    XmlHandler* handler;
    WorkMeter* meter;
    std::exception_ptr error;
    std::uint64_t events = 0;
    int depth = 0;

    template <typename F> void guarded(F&& f) {
        if (error)
            return;
        ++events;
        try {
            f();
        } catch (...) {
            error = std::current_exception();
            XML_StopParser(parser, XML_FALSE);
        }
    }
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attrs) {
    auto* ctx = static_cast<ParseContext*>(data);
    ctx->guarded([&] {
        if (++ctx->depth > kMaxDepth)
            damaged("elements nested too deeply");
        std::uint64_t work = kWorkPerElement;
        for (const XML_Char** a = attrs; *a; a += 2)
            work += kWorkPerAttribute;
        ctx->meter->spend(work);
        ctx->handler->start(localName(name), attrs);
    });
}

void XMLCALL onEnd(void* data, const XML_Char* name) {
    auto* ctx = static_cast<ParseContext*>(data);
    ctx->guarded([&] {
        --ctx->depth;
        ctx->handler->end(localName(name));
    });
}

void XMLCALL onText(void* data, const XML_Char* s, int len) {
    auto* ctx = static_cast<ParseContext*>(data);
    ctx->guarded([&] { ctx->handler->text(s, len); });
}

void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    // Workbook parts never declare a document type; one here can only serve entity expansion tricks.
    auto* ctx = static_cast<ParseContext*>(data);
    ctx->guarded([] { damaged("document type declarations are not allowed"); });
}

void Archive::parse(const std::string& part, XmlHandler& handler, std::uint64_t firstReading) {
    const auto found = index_.find(normalise(part));
    if (found == index_.end())
        damaged("missing part " + excerpt(part));
    if (!read_[std::size_t(found->second)])
        meter_.earn(firstReading);
    read_[std::size_t(found->second)] = true;
    meter_.spend(kWorkPerPart);
    meter_.check();
    zip_file_t* file = zip_fopen_index(zip_, zip_uint64_t(found->second), 0);
    if (!file)
        damaged(excerpt(part) + ": " + zip_strerror(zip_));
    // One parser serves every part: setting one up for each of thousands of sheets costs more than they do.
    if (!parser_)
        parser_ = XML_ParserCreate(nullptr);
    else
        XML_ParserReset(parser_, nullptr);
    XML_Parser parser = parser_;
    if (!parser) {
        zip_fclose(file);
        throw std::bad_alloc();
    }
    struct Cleanup {
        zip_file_t* file;
        ~Cleanup() { zip_fclose(file); }
    } cleanup{file};

    ParseContext ctx{parser, &handler, &meter_, nullptr};
    XML_SetUserData(parser, &ctx);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onText);
    XML_SetStartDoctypeDeclHandler(parser, onDoctype);

    std::uint64_t partBytes = 0;
    std::uint64_t silentBytes = 0;
    std::uint64_t eventsBefore = 0;
    // A small part needs no more than its size of buffer (the size read from the archive only sets this).
    int chunk = kChunk;
    zip_stat_t stat;
    if (zip_stat_index(zip_, zip_uint64_t(found->second), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
        chunk = int(std::min<zip_uint64_t>(stat.size + 1, zip_uint64_t(kChunk)));
    for (;;) {
        void* buffer = XML_GetBuffer(parser, chunk);
        if (!buffer)
            damaged(excerpt(part) + ": out of memory");
        const zip_int64_t n = zip_fread(file, buffer, zip_uint64_t(chunk));
        if (n < 0)
            damaged(excerpt(part) + ": " + zip_file_strerror(file));
        meter_.spend(std::uint64_t(n));
        partBytes += std::uint64_t(n);
        total_ += std::uint64_t(n);
        if (partBytes > kMaxPartBytes || total_ > kMaxTotalBytes)
            throw TooLarge();
        const bool last = n == 0;
        const XML_Status status = XML_ParseBuffer(parser, int(n), last);
        if (ctx.error)
            std::rethrow_exception(ctx.error);
        meter_.check();
        if (status != XML_STATUS_OK) {
            damaged(excerpt(part) + ": " + XML_ErrorString(XML_GetErrorCode(parser)) + " at line " +
                    std::to_string(XML_GetCurrentLineNumber(parser)));
        }
        if (last)
            break;
        silentBytes = ctx.events == eventsBefore ? silentBytes + std::uint64_t(n) : 0;
        eventsBefore = ctx.events;
        if (silentBytes > kMaxSilentBytes)
            damaged(excerpt(part) + ": an element without end");
    }
}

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

    void start(std::string_view name, const XML_Char** attrs) override {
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

    void start(std::string_view name, const XML_Char** attrs) override {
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

// ---- styles -------------------------------------------------------------------------------------------

class StylesHandler : public XmlHandler {
public:
    explicit StylesHandler(Budget& budget) : budget_(budget) {}

    // The number format id of each cell style, in order.
    std::vector<int> xfFormatIds;
    std::unordered_map<int, QString> customFormats;

    void start(std::string_view name, const XML_Char** attrs) override {
        if (name == "cellXfs") {
            inCellXfs_ = true;
        } else if (name == "xf" && inCellXfs_) {
            int id = 0;
            if (const char* v = attribute(attrs, "numFmtId"); !v || !parseInt(v, id))
                id = 0;
            budget_.reserveFor(xfFormatIds);
            budget_.charge(sizeof(FormatId)); // its entry in CellFormats::byStyle
            xfFormatIds.push_back(id);
        } else if (name == "numFmt") {
            int id = 0;
            const char* idText = attribute(attrs, "numFmtId");
            const char* code = attribute(attrs, "formatCode");
            if (idText && code && parseInt(idText, id)) {
                QString c = decodeEscapes(QString::fromUtf8(code));
                budget_.charge(Budget::heapBlock(sizeof(std::pair<const int, QString>) + 16) + 16);
                budget_.chargeText(c);
                customFormats[id] = std::move(c);
            }
        }
    }
    void end(std::string_view name) override {
        if (name == "cellXfs")
            inCellXfs_ = false;
    }

private:
    Budget& budget_;
    bool inCellXfs_ = false;
};

// ---- shared strings -----------------------------------------------------------------------------------

class SharedStringsHandler : public XmlHandler {
public:
    SharedStringsHandler(Budget& budget, WorkMeter& meter) : budget_(budget), meter_(meter) {}

    std::vector<QString> strings;

    void start(std::string_view name, const XML_Char**) override {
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

// Days from 30 December 1899 to a proleptic Gregorian date.
std::int64_t serialOfDate(int y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * unsigned(m > 2 ? m - 3 : m + 9) + 2) / 5 + unsigned(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468 + 25569;
}

// An ISO 8601 value of a t="d" cell: a date, a date and time, or a time alone. Sets `kind` to what it held.
bool parseIsoDate(std::string_view s, double& serial, FormatKind& kind) {
    s = trimmed(s);
    int y = 1899, mo = 12, d = 30, h = 0, mi = 0;
    double sec = 0;
    const auto number = [&](std::size_t at, std::size_t len, int& out) {
        return at + len <= s.size() && parseInt(s.substr(at, len), out);
    };
    std::size_t at = 0;
    bool hasDate = false;
    if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
        if (!number(0, 4, y) || !number(5, 2, mo) || !number(8, 2, d) || mo < 1 || mo > 12 || d < 1 || d > 31)
            return false;
        hasDate = true;
        at = 10;
        if (at < s.size() && s[at] == 'T')
            ++at;
    }
    bool hasTime = false;
    if (at < s.size() && s.size() - at >= 5 && s[at + 2] == ':') {
        if (!number(at, 2, h) || !number(at + 3, 2, mi) || h > 24 || mi > 59)
            return false;
        hasTime = true;
        at += 5;
        if (at < s.size() && s[at] == ':') {
            std::size_t end = at + 1;
            while (end < s.size() && ((s[end] >= '0' && s[end] <= '9') || s[end] == '.'))
                ++end;
            const auto [p, ec] = std::from_chars(s.data() + at + 1, s.data() + end, sec);
            if (ec != std::errc() || p != s.data() + end || sec >= 61)
                return false;
            at = end;
        }
    }
    // A zone designator (Z or an offset) may follow; the value is taken as the wall clock time.
    if (at < s.size() && s[at] != 'Z' && s[at] != '+' && s[at] != '-')
        return false;
    if (!hasDate && !hasTime)
        return false;
    serial = double(serialOfDate(y, mo, d)) + (h * 3600.0 + mi * 60.0 + sec) / 86400.0;
    kind = hasDate ? FormatKind::Date : FormatKind::Time;
    return true;
}

int columnOfReference(const char* ref) {
    int col = 0;
    int letters = 0;
    for (; *ref; ++ref) {
        char c = *ref;
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
        if (c < 'A' || c > 'Z')
            break;
        if (++letters > 3)
            return -1;
        col = col * 26 + (c - 'A' + 1);
    }
    return letters == 0 ? -1 : col - 1;
}

struct CellFormats {
    std::vector<FormatId> byStyle; // format of each cell style index
    FormatId dateFormat = 0;       // for t="d" cells whose style shows no date
    FormatId dateTimeFormat = 0;
    FormatId timeFormat = 0;
    std::vector<FormatKind> kindById; // classification of each workbook format
};

class SheetHandler : public XmlHandler {
public:
    SheetHandler(Sheet& sheet, const std::vector<QString>& shared, const CellFormats& formats,
                 DateSystem system, Budget& budget, WorkMeter& meter)
        : sheet_(sheet), shared_(shared), formats_(formats), system_(system), budget_(budget), meter_(meter),
          slot_(kFirstColumns, -1), seen_(kFirstRows, false) {}

    void start(std::string_view name, const XML_Char** attrs) override {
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
    }

private:
    enum class Kind : std::uint8_t { Number, Shared, Inline, FormulaText, Boolean, Error, Date };

    void startRow(const XML_Char** attrs) {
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

    void startCell(const XML_Char** attrs) {
        int column = lastColumn_ + 1;
        int style = 0;
        kind_ = Kind::Number;
        for (const XML_Char** a = attrs; *a; a += 2) {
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
        FormatId format = style_ >= 0 && std::size_t(style_) < formats_.byStyle.size()
                              ? formats_.byStyle[std::size_t(style_)]
                              : 0;
        cell.setNumberFormat(format);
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
                if (format >= formats_.kindById.size() || formats_.kindById[format] == FormatKind::Number) {
                    const bool withTime = serial != std::trunc(serial);
                    cell.setNumberFormat(shows == FormatKind::Time ? formats_.timeFormat
                                         : withTime                ? formats_.dateTimeFormat
                                                                   : formats_.dateFormat);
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
    DateSystem system_;
    Budget& budget_;
    WorkMeter& meter_;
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
    if (const Relationship* styles = rels.firstOfType("styles"); styles && archive.has(styles->target)) {
        StylesHandler handler(budget);
        archive.parse(styles->target, handler);
        QHash<int, FormatId> byNumFmt;
        formats.byStyle.reserve(handler.xfFormatIds.size());
        for (int id : handler.xfFormatIds) {
            auto known = byNumFmt.constFind(id);
            if (known == byNumFmt.constEnd()) {
                const auto custom = handler.customFormats.find(id);
                const QString code =
                    custom != handler.customFormats.end() ? custom->second : builtInNumberFormat(id);
                known = byNumFmt.insert(id, workbook.addNumberFormat(code));
            }
            formats.byStyle.push_back(*known);
        }
    }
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
        SheetHandler handler(sheet, sst.strings, formats, workbook.dateSystem(), budget, meter);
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
    WorkMeter meter(limits.freeWork);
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
        WorkMeter meter(limits.freeWork);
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

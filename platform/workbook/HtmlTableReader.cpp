// Reads the tables of a web page through libxml2's HTML parser (SAX, fed in pieces, so no document tree is
// built), which mends broken markup the way browsers do: cells and rows left open are closed for us.
// The page is handed to it as UTF-8 whatever its own encoding, with the page's declaration ignored.

#include "platform/workbook/HtmlTableFormat.h"

#include "platform/workbook/HtmlPrescan.h"
#include "platform/workbook/SheetBuilder.h"
#include "platform/workbook/TextEncoding.h"
#include "platform/workbook/WorkbookFile.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <libxml/HTMLparser.h>

namespace sabrel::workbook {

namespace {

// Limits against hostile pages: the nesting of elements, the attributes of one tag (checked before
// parsing by checkAttributeCounts), and the bytes of text in one cell (1 << 20 is 1,048,576).
constexpr int kMaxDepth = 256;
constexpr int kMaxAttributes = 1000;
constexpr std::size_t kMaxCellBytes = 1 << 20;
// The page goes to libxml2 in pieces of 65,536 bytes, so the work meter is checked between them.
constexpr qsizetype kChunk = 64 << 10;
// libxml2 takes some 10 ns a byte: a byte is worth more work than in the other formats.
constexpr std::uint64_t kWorkPerByte = 8;
// Work charged to the meter for each start tag and for each of its attributes, on top of the
// charge per byte.
constexpr std::uint64_t kWorkPerElement = 40;
constexpr std::uint64_t kWorkPerAttribute = 40;
// The spans the HTML standard allows.
constexpr int kMaxColspan = 1000;
constexpr int kMaxRowspan = 65534;

std::string_view view(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Reads a colspan or rowspan from its leading digits after leading blanks. from_chars leaves n at
// 0 when no digits come or the number overflows an int, and clamp then makes it 1. For example, "
// 3px" gives 3, "0" or "-2" gives 1, and a colspan of 5000 gives 1000.
int span(const xmlChar* value, int max) {
    std::string_view s = view(value);
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    int n = 0;
    std::from_chars(s.data(), s.data() + s.size(), n);
    return std::clamp(n, 1, max);
}

// One table being read. Nested tables each get their own Table, kept on the reader's stack of open
// tables.
struct Table {
    // order is the number of the table among those begun, so sheets keep the order in which tables
    // start even though inner tables end first.
    Table(MemoryBudget& budget, WorkMeter& meter, int order) : builder(budget, meter), order(order) {}

    SheetBuilder builder;
    int order;
    // -1 before the first row, so the first <tr> or stray cell makes it row 0.
    int row = -1;
    int column = -1; // the last column the previous cell of the row took
    // The column that the open cell's text goes to, which is the first column it covers.
    int cellColumn = 0;
    bool rowOpen = false;
    bool rowStarted = false; // the builder is on this row
    bool cellOpen = false;
    // A blank seen but not yet written. It becomes one space only before the next visible
    // character, so runs of blanks collapse and trailing blanks vanish.
    bool pendingBlank = false;
    std::string text;
    // Grown only when a cell with a rowspan above 1 reaches a column; a column beyond its end is
    // free, as is one holding -1.
    std::vector<int> occupiedUntil; // by column: the last row a cell spanning down covers
};

// Turns the SAX events into sheets. start, end and text are called from the libxml2 callbacks, and
// finish is called once after the last chunk. Open tables form a stack with the innermost last; a
// table that closes with cells moves to done_.
class Reader {
public:
    Reader(MemoryBudget& budget, WorkMeter& meter) : budget_(budget), meter_(meter) {}

    // Every start tag, inside a table or not, counts toward depth and is charged to the meter
    // before anything else.
    void start(std::string_view name, const xmlChar** attrs) {
        if (++depth_ > kMaxDepth)
            throw WorkbookError("elements nested too deeply");
        std::uint64_t work = kWorkPerElement;
        for (const xmlChar** a = attrs; a && a[0]; a += 2)
            work += kWorkPerAttribute;
        meter_.spend(work);

        if (name == "table") {
            sawTable_ = true;
            if (!open_.empty())
                open_.back()->pendingBlank = true; // the outer cell's text goes on after the table
            // Charges the Table block and the pointer that open_ holds for it.
            budget_.charge(MemoryBudget::heapBlock(sizeof(Table)) + sizeof(void*));
            open_.push_back(std::make_unique<Table>(budget_, meter_, tablesBegun_++));
            return;
        }
        // Outside every table, only the depth and the work count.
        if (open_.empty())
            return;
        Table& t = *open_.back();
        // A new row closes any cell left open and moves down; column goes back to -1 so that the
        // first cell looks from column 0.
        if (name == "tr") {
            endCell(t);
            ++t.row;
            t.column = -1;
            t.rowOpen = true;
            t.rowStarted = false;
        } else if (name == "td" || name == "th") {
            startCell(t, attrs);
        } else if (t.cellOpen && name == "br") {
            t.text += '\n';
            t.pendingBlank = false;
        } else if (t.cellOpen && (name == "p" || name == "div" || name == "li")) {
            t.pendingBlank = true;
        }
    }

    // Ends act on the innermost open table only, so any </table> closes the innermost one.
    void end(std::string_view name) {
        --depth_;
        if (open_.empty())
            return;
        Table& t = *open_.back();
        if (name == "table") {
            endCell(t);
            // A table without a cell with text gives no sheet, but it has still taken an order
            // number.
            if (t.builder.hasCells())
                done_.push_back(std::move(open_.back()));
            open_.pop_back();
            if (!open_.empty())
                open_.back()->pendingBlank = true;
        } else if (name == "td" || name == "th") {
            endCell(t);
        } else if (name == "tr") {
            endCell(t);
            t.rowOpen = false;
        } else if (t.cellOpen && (name == "p" || name == "div" || name == "li")) {
            t.pendingBlank = true;
        }
    }

    // libxml2 may split one run of text over several calls; text and pendingBlank carry the state
    // between them.
    void text(const char* s, int len) {
        if (open_.empty() || !open_.back()->cellOpen)
            return;
        Table& t = *open_.back();
        // The check counts the incoming bytes before blanks collapse: a cell is refused once its
        // text plus the incoming run would pass 1 MB.
        if (t.text.size() + std::size_t(len) > kMaxCellBytes)
            throw WorkbookError("a cell of more than 1 MB of text");
        for (int i = 0; i < len; ++i) {
            if (isBlank(s[i])) {
                t.pendingBlank = true;
                continue;
            }
            // A pending blank becomes a space only between visible characters, never at the start
            // or after a line break. Example: "  a \n  b" gives "a b".
            if (t.pendingBlank && !t.text.empty() && t.text.back() != '\n')
                t.text += ' ';
            t.pendingBlank = false;
            t.text += s[i];
        }
    }

    Workbook finish(const QString& sheetName) {
        // Each call pops the innermost table, so inner tables close before the ones around them.
        while (!open_.empty())
            end("table"); // tables the page never closed
        // A page whose tables hold no cells still gives one empty sheet; a page with no <table> at
        // all is not this format.
        if (!sawTable_)
            throw UnsupportedFormat();
        // Inner tables end before their outer one, so done_ is sorted back into the order the
        // tables began. Example: an outer table with an inner one in its first cell gives the
        // outer as "Table 1".
        std::stable_sort(done_.begin(), done_.end(),
                         [](const auto& a, const auto& b) { return a->order < b->order; });
        Workbook workbook;
        if (done_.empty())
            workbook.addSheet(sheetName);
        for (std::size_t i = 0; i < done_.size(); ++i) {
            const QString name = done_.size() == 1 ? sheetName : QStringLiteral("Table %1").arg(i + 1);
            budget_.charge(MemoryBudget::heapBlock(sizeof(Sheet)) + 2 * sizeof(void*) +
                           MemoryBudget::textBytes(name));
            done_[i]->builder.finishInto(workbook.addSheet(name));
            // Each table is freed right after its sheet is filled.
            done_[i].reset();
        }
        return workbook;
    }

private:
    // Handles td and th: it closes any open cell, starts a row for a cell outside any <tr>, then
    // places the cell after the previous one, past any columns held by rowspans from above.
    void startCell(Table& t, const xmlChar** attrs) {
        endCell(t);
        if (!t.rowOpen) { // a cell outside any row begins one
            ++t.row;
            t.column = -1;
            t.rowOpen = true;
            t.rowStarted = false;
        }
        int colspan = 1, rowspan = 1;
        for (const xmlChar** a = attrs; a && a[0]; a += 2) {
            if (view(a[0]) == "colspan")
                colspan = span(a[1], kMaxColspan);
            else if (view(a[0]) == "rowspan")
                rowspan = span(a[1], kMaxRowspan);
        }
        // Cells spanning down from the rows above hold their columns here.
        int column = t.column + 1;
        // Each held column stepped over costs one unit of work. Example: after a rowspan=2 cell at
        // column 0 of row 0, the first cell of row 1 lands in column 1.
        while (std::size_t(column) < t.occupiedUntil.size() &&
               t.occupiedUntil[std::size_t(column)] >= t.row) {
            ++column;
            meter_.spend(1);
        }
        // Both the first and the last column are checked, so a colspan reaching past the sheet's
        // width throws.
        SheetBuilder::checkColumn(column);
        const int last = column + colspan - 1;
        SheetBuilder::checkColumn(last);
        // Only cells that span down are recorded; a cell that spans across only moves t.column to
        // last.
        if (rowspan > 1) {
            if (t.occupiedUntil.size() <= std::size_t(last)) {
                // reserveFor charges the budget before the vector grows; new columns start at -1,
                // which is free.
                budget_.reserveFor(t.occupiedUntil, std::size_t(last) + 1 - t.occupiedUntil.size());
                t.occupiedUntil.resize(std::size_t(last) + 1, -1);
            }
            // max keeps a longer span already holding a column. A rowspan=3 cell on row 0 holds
            // its columns through row 2.
            for (int c = column; c <= last; ++c)
                t.occupiedUntil[std::size_t(c)] =
                    std::max(t.occupiedUntil[std::size_t(c)], t.row + rowspan - 1);
            meter_.spend(std::uint64_t(colspan));
        }
        t.column = last;
        t.cellColumn = column;
        t.cellOpen = true;
        t.pendingBlank = false;
        t.text.clear();
    }

    // A cell whose text is empty after trimming writes nothing, and a row calls startRow only at
    // its first cell with text, so empty cells and rows leave nothing in the builder.
    void endCell(Table& t) {
        if (!t.cellOpen)
            return;
        t.cellOpen = false;
        while (!t.text.empty() && (t.text.back() == '\n' || t.text.back() == ' '))
            t.text.pop_back(); // a <br> at the end shows nothing
        if (t.text.empty())
            return;
        if (!t.rowStarted) {
            t.builder.startRow(t.row);
            t.rowStarted = true;
        }
        // The text is UTF-8 because the whole page was converted before parsing.
        t.builder.addText(t.cellColumn, QString::fromUtf8(t.text.data(), qsizetype(t.text.size())));
    }

    MemoryBudget& budget_;
    WorkMeter& meter_;
    std::vector<std::unique_ptr<Table>> open_; // innermost last
    // Tables that closed with at least one cell, in the order they closed.
    std::vector<std::unique_ptr<Table>> done_;
    int tablesBegun_ = 0;
    int depth_ = 0;
    bool sawTable_ = false;
};

// Runs the reader's handlers for libxml2, which is C: an exception stops the parser and waits here.
struct Callbacks {
    htmlParserCtxtPtr context = nullptr;
    Reader* reader = nullptr;
    // The first exception thrown by a handler. Once it is set, every later callback returns at
    // once.
    std::exception_ptr error;

    // Exceptions must not cross libxml2's C frames. Each handler therefore runs inside try, and
    // the error is stored for readHtmlTables to rethrow after htmlParseChunk returns.
    template <typename F> static void guarded(void* data, F&& f) {
        auto* self = static_cast<Callbacks*>(data);
        if (self->error)
            return;
        try {
            f(*self->reader);
        } catch (...) {
            self->error = std::current_exception();
            xmlStopParser(self->context);
        }
    }
    static void XMLCALL onStart(void* data, const xmlChar* name, const xmlChar** attrs) {
        guarded(data, [&](Reader& r) { r.start(view(name), attrs); });
    }
    static void XMLCALL onEnd(void* data, const xmlChar* name) {
        guarded(data, [&](Reader& r) { r.end(view(name)); });
    }
    static void XMLCALL onText(void* data, const xmlChar* s, int len) {
        guarded(data, [&](Reader& r) { r.text(reinterpret_cast<const char*>(s), len); });
    }
    static void XMLCALL onRawText(void*, const xmlChar*, int) {} // scripts and styles
};

// The page as UTF-8: as it stands when it is UTF-8 already, else decoded into `holder`.
QByteArrayView asUtf8(QByteArrayView page, QByteArray& holder, MemoryBudget& budget) {
    // A byte order mark decides the encoding alone; only without one is the meta declaration read.
    const DetectedEncoding found = detectTextEncoding(page, true);
    std::optional<TextDecoder> decoder;
    if (found.markLength == 0) {
        const QByteArray declared = declaredCharset(page);
        // A page declared UTF-8 that is not valid UTF-8 is still decoded as UTF-8.
        if (declared.compare("utf-8", Qt::CaseInsensitive) == 0 && found.encoding != TextEncoding::Utf8)
            decoder.emplace(TextEncoding::Utf8);
        else if (!declared.isEmpty() && declared.compare("utf-8", Qt::CaseInsensitive) != 0)
            decoder = TextDecoder::forCharset(declared);
    }
    // When no decoder was chosen and the page is UTF-8, the bytes are used in place, past any byte
    // order mark, without a copy.
    if (!decoder && found.encoding == TextEncoding::Utf8)
        return page.sliced(found.markLength);
    if (!decoder)
        decoder.emplace(found.encoding);
    // The decoded text, then its UTF-8 form, each up to three times the bytes.
    budget.charge(MemoryBudget::heapBlock(std::uint64_t(page.size()) * 2 + 64));
    const QString decoded = (*decoder)(page.sliced(found.markLength));
    budget.charge(MemoryBudget::heapBlock(std::uint64_t(decoded.size()) * 3 + 64));
    holder = decoded.toUtf8();
    budget.release(MemoryBudget::heapBlock(std::uint64_t(page.size()) * 2 + 64));
    return holder;
}

} // namespace

Workbook readHtmlTables(QByteArrayView bytes, const QString& sheetName, const ReadLimits& limits) {
    MemoryBudget budget(limits.memory);
    return withErrorContext("Unreadable web page table: ", [&] {
        WorkMeter meter(limits.freeWork, "far more markup than the cells it holds (padded)");
        QByteArray holder;
        const QByteArrayView page = asUtf8(bytes, holder, budget);
        // Runs on the UTF-8 form, so a tag with too many attributes is refused before libxml2 ever
        // sees it.
        checkAttributeCounts(std::string_view(page.data(), std::size_t(page.size())), kMaxAttributes);

        Reader reader(budget, meter);
        Callbacks callbacks;
        callbacks.reader = &reader;
        htmlSAXHandler sax;
        std::memset(&sax, 0, sizeof sax);
        sax.startElement = Callbacks::onStart;
        sax.endElement = Callbacks::onEnd;
        sax.characters = Callbacks::onText;
        // Whitespace-only text goes to the same handler, so blanks between inline elements still
        // keep words apart.
        sax.ignorableWhitespace = Callbacks::onText;
        // The contents of script and style come through cdataBlock and are dropped.
        sax.cdataBlock = Callbacks::onRawText;
        callbacks.context =
            htmlCreatePushParserCtxt(&sax, &callbacks, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
        if (!callbacks.context)
            throw std::bad_alloc();
        // Frees the context on every exit, including a throw from the loop.
        struct Free {
            htmlParserCtxtPtr context;
            ~Free() { htmlFreeParserCtxt(context); }
        } free{callbacks.context};
        htmlCtxtUseOptions(callbacks.context, HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                                  HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC);
        // Example: a page of 150,000 bytes goes in chunks of 65,536, 65,536 and 18,928, the last
        // flagged as final; an empty page gives one empty final chunk.
        for (qsizetype at = 0;;) {
            const qsizetype n = std::min(kChunk, page.size() - at);
            const bool last = at + n == page.size();
            htmlParseChunk(callbacks.context, page.data() + at, int(n), last);
            if (callbacks.error)
                std::rethrow_exception(callbacks.error);
            // The bytes of each chunk are charged after it is parsed, and the meter is checked
            // after each chunk.
            meter.spend(std::uint64_t(n) * kWorkPerByte);
            meter.check();
            if (last)
                break;
            at += n;
        }
        return reader.finish(sheetName);
    });
}

} // namespace sabrel::workbook

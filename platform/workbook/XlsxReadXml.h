#pragma once
// What the .xlsx reader's parts share: the archive that streams a part through the XML parser into a
// handler, and small parsers of attribute values. Internal to the reader.

#include "platform/workbook/MemoryBudget.h"
#include "platform/workbook/ReadLimits.h"
#include "platform/workbook/XmlStream.h"

#include <QByteArray>
#include <QString>

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <zip.h>

namespace sabrel::workbook::xlsx {

using Budget = MemoryBudget;

constexpr std::size_t kMaxValueBytes = 1 << 20; // one cell value, shared string or formula (UTF-8)
constexpr int kMaxRows = 1 << 20;
constexpr int kMaxColumns = 1 << 14;

// The work of reading, in units of about 1.5 ns of parsing: an inflated byte is one unit, an element or an
// attribute forty, making a shared string some more. A file may make us work only in proportion to what it
// yields: a fixed allowance (XlsxReadLimits::freeWork, well under a second), plus some for each cell loaded,
// plus the bytes of the texts kept (which the memory budget bounds), plus, for each sheet, the opening of its
// part and the markup that every sheet part carries. A sheet's entry in the workbook and a relationship
// cost what making their strings and map entries costs; they earn nothing, so the free allowance bounds how
// many sheets a workbook may list (some 250,000). Padding (unknown elements, repeated empty rows, cells
// that replace cells, shared strings without end, formatting that nothing uses, sheets that name one part
// over and over) then ends the load early.
constexpr std::uint64_t kWorkPerCell = 512;
constexpr std::uint64_t kWorkPerString = 160;
constexpr std::uint64_t kWorkPerElement = 40;
constexpr std::uint64_t kWorkPerAttribute = 40;
constexpr std::uint64_t kWorkPerPart = 64 << 10; // opening a part, setting up its parser
constexpr std::uint64_t kWorkPerSheet = 4 << 10; // a sheet part's own markup: views, margins, page setup
constexpr std::uint64_t kWorkPerEntry = 512; // a sheet's entry or a relationship: its strings, its map node

[[noreturn]] void damaged(const std::string& what);

// A value from the file as a message quotes it: in quotes, cut to a short prefix (never inside a UTF-8
// sequence), so that a hostile value of megabytes stays out of the message.
std::string excerpt(std::string_view value);

// The meter's message once padding passes the allowance.
constexpr const char* kPaddedMessage =
    "Damaged .xlsx workbook: far more XML than the cells it holds (padded or forged)";

// "1" or "true".
bool isTrue(const char* v);
inline std::string_view trimmed(std::string_view s) {
    return trimmedBlanks(s);
}

template <typename Int> bool parseInt(std::string_view s, Int& out) {
    s = trimmed(s);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}
// A finite number.
bool parseDouble(std::string_view s, double& out);

// The zero-based column of a reference such as "AB12" (its letters), or -1.
int columnOfReference(const char* ref);
// A reference such as "B2", without '$'; false for anything else or outside the sheet's limits.
bool parseCellReference(std::string_view ref, int& row, int& column);

// Strings in the file escape characters that XML cannot carry as _xHHHH_, with exactly four hex digits.
QString decodeEscapes(QString s);

class Archive {
public:
    Archive(zip_source_t* source, WorkMeter& meter);
    ~Archive() { zip_discard(zip_); }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    bool has(const std::string& part) const { return index_.count(normalise(part)) != 0; }

    // Streams the part through expat into `handler`. Throws when the part is missing or damaged. The first
    // reading of the part earns `firstReading` units of work; reading it again earns nothing.
    void parse(const std::string& part, XmlHandler& handler, std::uint64_t firstReading = 0) {
        read(part, handler, firstReading, nullptr, nullptr);
    }
    // The same, keeping the part's bytes in `keep` too, charged to `budget`.
    void parse(const std::string& part, XmlHandler& handler, QByteArray& keep, Budget& budget) {
        read(part, handler, 0, &keep, &budget);
    }

private:
    static std::string normalise(std::string_view name);
    void read(const std::string& part, XmlHandler& handler, std::uint64_t firstReading, QByteArray* keep,
              Budget* budget);

    WorkMeter& meter_;
    zip_t* zip_ = nullptr;
    std::unordered_map<std::string, zip_int64_t> index_;
    std::vector<bool> read_; // by entry index
    // One parser serves every part: setting one up for each of thousands of sheets costs more than they do.
    std::unique_ptr<XmlParser> parser_;
    std::uint64_t total_ = 0;
};

} // namespace sabrel::workbook::xlsx

#pragma once
// Record numbers and small helpers shared by the .xls reader and writer (BIFF8, little-endian). The reader
// also takes the Excel 5.0/95 form (BIFF5), whose records differ where they hold text.

#include <QString>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace sabrel::workbook::biff {

enum Record : std::uint16_t {
    Formula = 0x0006,
    Eof = 0x000A,
    ExternSheet = 0x0017,
    Name = 0x0018,
    FilePass = 0x002F,
    DateMode = 0x0022,
    Font = 0x0031,
    Continue = 0x003C,
    Window1 = 0x003D,
    Pane = 0x0041,
    CodePage = 0x0042,
    DefColWidth = 0x0055,
    ColInfo = 0x007D,
    BoundSheet = 0x0085,
    Palette = 0x0092,
    StandardWidth = 0x0099,
    MulRk = 0x00BD,
    MulBlank = 0x00BE,
    RString = 0x00D6,
    Xf = 0x00E0,
    MergedCells = 0x00E5,
    Sst = 0x00FC,
    LabelSst = 0x00FD,
    ExtSst = 0x00FF,
    SupBook = 0x01AE,
    Dimensions = 0x0200,
    Blank = 0x0201,
    Number = 0x0203,
    Label = 0x0204,
    BoolErr = 0x0205,
    String = 0x0207,
    Array = 0x0221,
    RowRecord = 0x0208,
    DefaultRowHeight = 0x0225,
    Window2 = 0x023E,
    Rk = 0x027E,
    Style = 0x0293,
    Format = 0x041E,
    ShrFmla = 0x04BC,
    Bof = 0x0809,
};

constexpr std::uint16_t kBiff8Version = 0x0600;
constexpr std::uint16_t kBiff5Version = 0x0500; // Excel 5.0 and 95 alike
constexpr std::uint16_t kBofGlobals = 0x0005;
constexpr std::uint16_t kBofWorksheet = 0x0010;
// Largest record body BIFF8 allows; longer data goes on in CONTINUE records.
constexpr std::size_t kMaxRecordBody = 8224;
constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;
constexpr int kMaxSheetName = 31;
// Cell formats 0-14 are style formats and 15 the default cell format; ours follow.
constexpr std::uint16_t kFirstCellXf = 16;
// Number format ids from 164 on are the workbook's own.
constexpr std::uint16_t kFirstCustomFormat = 164;

enum class Version : std::uint8_t { Biff5, Biff8 };

// The fixed fields that a record of this type holds before anything of variable length; a shorter record
// is damaged. Strings and lists are read with checks of their own.
constexpr std::size_t minimumBody(std::uint16_t type, Version version = Version::Biff8) {
    if (version == Version::Biff5) {
        // 8-bit strings: a one-byte count, or a two-byte one in cells and STRING, and no options byte; a
        // shorter cell format.
        switch (type) {
        case BoundSheet:
            return 7;
        case Format:
            return 3;
        case CodePage:
        case String:
            return 2;
        case Xf:
            return 16;
        default:
            break;
        }
    }
    switch (type) {
    case Bof:
    case DefaultRowHeight:
        return 4;
    case DateMode:
    case Format:
    case Window2: // only the options are read
    case DefColWidth:
    case StandardWidth:
    case Style:
    case Palette:
    case MergedCells:
        return 2;
    case Pane:
        return 8;
    case ColInfo:
        return 10;
    case Font:
        return 14; // the fields before the name
    case RowRecord:
        return 16;
    case Xf:
        return 20;
    case Window1:
        return 12;
    case BoundSheet:
    case Sst:
    case Label:
    case RString:
    case BoolErr:
        return 8; // BOUNDSHEET and the labels: the fields before their string and its count
    case Number:
        return 14;
    case Rk:
    case LabelSst:
        return 10;
    case Blank:
    case MulRk:
    case MulBlank:
        return 6;
    case Formula:
        return 20;
    default:
        return 0;
    }
}

// A record as the reader sees it: its type and body.
struct RecordView {
    std::uint16_t type = 0;
    const std::uint8_t* body = nullptr;
    std::size_t size = 0;
};

// A fault in the records, thrown by the record decoders; the reader adds the file's name.
struct Damaged {
    std::string what;
};

[[noreturn]] inline void damaged(std::string what) {
    throw Damaged{std::move(what)};
}

inline std::uint16_t u16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}
inline std::uint32_t u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
inline double f64(const std::uint8_t* p) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | p[i];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The characters of a string that lies whole inside `data` at `at`: a flags byte (bit 0: 16-bit characters)
// and `count` characters, with no formatting runs. Moves `at` past them; nothing when they run past the end.
inline std::optional<QString> flatChars(std::span<const std::uint8_t> data, std::size_t& at,
                                        std::size_t count) {
    if (at >= data.size())
        return std::nullopt;
    const bool wide = data[at] & 1;
    const std::size_t bytes = wide ? 2 * count : count;
    if (data.size() - at - 1 < bytes)
        return std::nullopt;
    const std::uint8_t* p = data.data() + at + 1;
    QString s(qsizetype(count), Qt::Uninitialized);
    for (std::size_t i = 0; i < count; ++i)
        s[qsizetype(i)] =
            QChar(wide ? u16(p + 2 * i) : p[i]); // 8-bit characters are the first 256 of Unicode
    at += 1 + bytes;
    return s;
}

// An RK value: a 30-bit integer or the top 30 bits of a double, optionally divided by 100.
inline double rkValue(std::uint32_t rk) {
    double v;
    if (rk & 2) {
        v = double(std::int32_t(rk) >> 2);
    } else {
        std::uint64_t bits = std::uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & 1) ? v / 100 : v;
}

// The error literal of a BOOLERR or formula error code.
inline QString errorLiteral(std::uint8_t code) {
    switch (code) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    case 0x2B:
        return QStringLiteral("#GETTING_DATA");
    default:
        return QStringLiteral("#N/A"); // 0x2A, and codes no version of the format defines
    }
}

inline std::optional<std::uint8_t> errorCode(const QString& literal) {
    for (std::uint8_t code : {0x00, 0x07, 0x0F, 0x17, 0x1D, 0x24, 0x2A, 0x2B}) {
        if (errorLiteral(code) == literal)
            return code;
    }
    return std::nullopt;
}

} // namespace sabrel::workbook::biff

/*
 * Helpers for the .xlsx reader: they parse attribute values and cell references, quote file values
 * for messages, and undo the _xHHHH_ escapes of stored strings. Archive indexes a zip source's
 * entries by normalised name once. After that, read streams any part through one reused XML parser
 * into the caller's handler. Every reading spends a fixed cost on the WorkMeter, and only the
 * first reading of an entry earns its allowance. Inflated bytes are capped per part and across all
 * parts of the archive.
 */
#include "platform/workbook/XlsxReadXml.h"

#include "platform/text/AsciiText.h"

#include <algorithm>
#include <cmath>

namespace sabrel::workbook::xlsx {

namespace {

constexpr std::uint64_t kMaxPartBytes = std::uint64_t(1) << 30;  // inflated size of one part
constexpr std::uint64_t kMaxTotalBytes = std::uint64_t(2) << 30; // inflated bytes read for one workbook
constexpr std::uint64_t kMaxSilentBytes = 16 << 20; // XML fed without a single event: an endless token
constexpr int kChunk = 256 << 10;
constexpr int kMinChunk = 16 << 10; // see Archive::read

} // namespace

void damaged(const std::string& what) {
    throw WorkbookError("Damaged .xlsx workbook: " + what);
}

std::string excerpt(std::string_view value) {
    constexpr std::size_t kMax = 40;
    if (value.size() <= kMax)
        return '"' + std::string(value) + '"';
    // Backs off over continuation bytes (10xxxxxx) so the cut falls on a lead byte. If value[40]
    // continues a sequence begun at 39, cut becomes 39 and that character is dropped whole.
    std::size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
        --cut;
    return '"' + std::string(value.substr(0, cut)) + "...\" (" + std::to_string(value.size()) + " bytes)";
}

bool isTrue(const char* v) {
    return v && (std::string_view(v) == "1" || std::string_view(v) == "true");
}

bool parseDouble(std::string_view s, double& out) {
    s = trimmed(s);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && !s.empty() && std::isfinite(out);
}

// Letters fold to upper case and form a bijective base-26 number. "AB12" gives 1, then 1*26+2 =
// 28, returned as 27. The first non-letter ends the scan, and a fourth letter gives -1.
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

bool parseCellReference(std::string_view ref, int& row, int& column) {
    std::size_t letters = 0;
    column = 0;
    for (; letters < ref.size(); ++letters) {
        const char c = text::asciiLower(ref[letters]);
        if (c < 'a' || c > 'z')
            break;
        column = column * 26 + (c - 'a' + 1);
    }
    const std::string_view digits = ref.substr(letters);
    // The digits must start with a digit, so a sign or blank there fails even though parseInt
    // would trim it. The column is checked while still one-based, so "XFD" (16384) passes and
    // becomes 16383.
    if (letters == 0 || letters > 3 || digits.empty() || digits.front() < '0' || digits.front() > '9' ||
        !parseInt(digits, row) || row < 1 || row > kMaxRows || column > kMaxColumns)
        return false;
    --column;
    --row;
    return true;
}

QString decodeEscapes(QString s) {
    qsizetype at = s.indexOf(u"_x");
    if (at < 0)
        return s;
    QString out;
    out.reserve(s.size());
    qsizetype from = 0;
    for (; at >= 0; at = s.indexOf(u"_x", at + 1)) {
        // An escape needs seven characters: "_x", four hex digits and "_". "_x0041_" becomes 'A';
        // one with a non-hex digit or no closing underscore stays as text.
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
        // Moves past the escape so the next search begins at its closing underscore's successor,
        // which is `from`.
        at += 6;
    }
    out += QStringView(s).mid(from);
    return out;
}

// ---- the archive --------------------------------------------------------------------------------------

Archive::Archive(zip_source_t* source, WorkMeter& meter) : meter_(meter) {
    zip_error_t error;
    zip_error_init(&error);
    zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!zip_) {
        // When the open fails, the source is not taken over, so it is freed here before throwing.
        zip_source_free(source);
        const std::string what = zip_error_strerror(&error);
        zip_error_fini(&error);
        damaged(what);
    }
    zip_error_fini(&error);
    const zip_int64_t n = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(zip_, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        // Entries without a name are left out; when two names normalise alike, emplace keeps the
        // first.
        if (name)
            index_.emplace(normalise(name), i);
    }
    read_.assign(std::size_t(std::max<zip_int64_t>(n, 0)), false);
}

// Part names compare without regard to case; some writers use backslashes.
std::string Archive::normalise(std::string_view name) {
    std::string s(name);
    for (char& c : s) {
        if (c == '\\')
            c = '/';
        else
            c = text::asciiLower(c);
    }
    // "/XL\Workbook.xml" becomes "xl/workbook.xml".
    while (!s.empty() && s.front() == '/')
        s.erase(0, 1);
    return s;
}

void Archive::read(const std::string& part, XmlHandler& handler, std::uint64_t firstReading, QByteArray* keep,
                   Budget* budget) {
    const auto found = index_.find(normalise(part));
    if (found == index_.end())
        damaged("missing part " + excerpt(part));
    const auto entry = std::size_t(found->second);
    // Each reading spends kWorkPerPart and the meter is checked before the part is opened, so
    // rereading one part repeatedly still exhausts the allowance.
    if (!read_[entry])
        meter_.earn(firstReading);
    read_[entry] = true;
    meter_.spend(kWorkPerPart);
    meter_.check();
    zip_file_t* file = zip_fopen_index(zip_, zip_uint64_t(entry), 0);
    if (!file)
        damaged(excerpt(part) + ": " + zip_strerror(zip_));
    // Closes the file on every exit, the throws below included.
    struct Close {
        zip_file_t* file;
        ~Close() { zip_fclose(file); }
    } close{file};

    if (parser_)
        parser_->reset(handler);
    else
        parser_ = std::make_unique<XmlParser>(handler, meter_, kMaxSilentBytes);
    XmlParser& parser = *parser_;
    // A small part needs no more than its size of buffer. The size is what the archive states, which
    // libzip does not hold the part to: a floor keeps a part stated as tiny from being fed byte by byte.
    int chunk = kChunk;
    zip_stat_t stat;
    if (zip_stat_index(zip_, zip_uint64_t(entry), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
        chunk = int(std::clamp<zip_uint64_t>(stat.size + 1, kMinChunk, kChunk));
    std::uint64_t partBytes = 0;
    try {
        for (;;) {
            // The part inflates straight into the parser's buffer.
            char* buffer = parser.buffer(chunk);
            const zip_int64_t n = zip_fread(file, buffer, zip_uint64_t(chunk));
            if (n < 0)
                damaged(excerpt(part) + ": " + zip_file_strerror(file));
            partBytes += std::uint64_t(n);
            total_ += std::uint64_t(n);
            // total_ spans every part read through this archive, rereadings included.
            if (partBytes > kMaxPartBytes || total_ > kMaxTotalBytes)
                throw TooLarge();
            if (keep && n > 0) {
                // The copy may take up to twice its size while it grows.
                budget->charge(2 * std::uint64_t(n));
                keep->append(buffer, qsizetype(n));
            }
            // A zero-length read marks the end of the part and reaches the parser as its final
            // call.
            parser.parse(int(n), n == 0);
            if (n == 0)
                break;
        }
    } catch (const XmlError& e) {
        damaged(excerpt(part) + ": " + e.what());
    }
}

} // namespace sabrel::workbook::xlsx

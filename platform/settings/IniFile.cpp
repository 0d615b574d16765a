/*
 * Turns an INI file's bytes into an IniDocument of lines grouped by section, answers lookups from
 * it and writes it back. parse() picks the encoding from a byte-order mark, splits lines on that
 * encoding's code units, and keeps each line's decoded text beside its original bytes; serialize()
 * writes untouched lines from those bytes and changed lines by encoding their text. find()
 * searches the lines in file order until setValue() builds hash indexes, which removeKeys() drops.
 * IniFile reads the whole file through readBounded() for every call, and edit() parses it, applies
 * the change and writes the result, except when it read the file and the bytes came out unchanged.
 */
#include "platform/settings/IniFile.h"

#include "platform/files/FileReplace.h"
#include "platform/text/CodePage.h"
#include "platform/text/TextUtil.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace sabrel::settings {

namespace {

using text::utf8Trim;

bool sameName(QStringView a, QStringView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The form names are looked up by: the same for every spelling that sameName() takes as equal.
QString folded(QStringView name) {
    return utf8Trim(name).toCaseFolded();
}

// The '\n' between the parts cannot occur inside a name: parse() splits lines there and setValue()
// passes names through oneLine(), so one joined string comes from one section and key pair only.
QString keyIndexName(QStringView section, QStringView key) {
    return folded(section) + u'\n' + folded(key);
}

// UTF-16 is decoded and encoded unit by unit, so that any unit sequence (an unpaired surrogate included)
// comes back byte for byte.
QString fromUtf16(QByteArrayView bytes, bool bigEndian) {
    QString out;
    out.reserve(bytes.size() / 2);
    // Each pair of bytes is one unit, and the loop condition leaves out an odd final byte.
    // Example: little-endian bytes 41 00 give a = 0x41, b = 0 and the unit 0x0041.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        out.append(QChar(char16_t(bigEndian ? (a << 8) | b : (b << 8) | a)));
    }
    return out;
}

QByteArray toUtf16(QStringView text, bool bigEndian) {
    QByteArray out;
    out.reserve(text.size() * 2);
    for (QChar c : text) {
        const char hi = char(c.unicode() >> 8);
        const char lo = char(c.unicode() & 0xFF);
        out.append(bigEndian ? hi : lo);
        out.append(bigEndian ? lo : hi);
    }
    return out;
}

bool startsWith(QByteArrayView bytes, QByteArrayView mark) {
    return bytes.size() >= mark.size() && bytes.first(mark.size()) == mark;
}

constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";
constexpr char kUtf16LEMark[] = "\xFF\xFE";
constexpr char kUtf16BEMark[] = "\xFE\xFF";

QString decode(QByteArrayView bytes, IniEncoding encoding) {
    switch (encoding) {
    case IniEncoding::Utf8:
        return QString::fromUtf8(bytes);
    case IniEncoding::Utf16LE:
        return fromUtf16(bytes, false);
    case IniEncoding::Utf16BE:
        return fromUtf16(bytes, true);
    // Ansi leaves the switch so that it shares the final return with any value outside the enum.
    case IniEncoding::Ansi:
        break;
    }
    return text::fromAnsi(bytes);
}

QByteArray encode(QStringView text, IniEncoding encoding) {
    switch (encoding) {
    case IniEncoding::Utf8:
        return text.toUtf8();
    case IniEncoding::Utf16LE:
        return toUtf16(text, false);
    case IniEncoding::Utf16BE:
        return toUtf16(text, true);
    case IniEncoding::Ansi:
        break;
    }
    return text::toAnsi(text);
}

// The bytes of each line, without its end, split on the encoding's code units: CR LF, LF and a lone CR
// all end a line. A final odd byte of UTF-16 is no unit and is dropped.
std::vector<QByteArrayView> splitLines(QByteArrayView body, IniEncoding encoding) {
    const bool wide = encoding == IniEncoding::Utf16LE || encoding == IniEncoding::Utf16BE;
    const qsizetype width = wide ? 2 : 1;
    // Only whole units are scanned: a UTF-16 body of 7 bytes gives end 6.
    const qsizetype end = wide ? body.size() - body.size() % 2 : body.size();
    const auto unit = [&](qsizetype i) -> char16_t {
        if (!wide)
            return static_cast<unsigned char>(body[i]);
        const auto a = static_cast<unsigned char>(body[i]);
        const auto b = static_cast<unsigned char>(body[i + 1]);
        return char16_t(encoding == IniEncoding::Utf16BE ? (a << 8) | b : (b << 8) | a);
    };
    std::vector<QByteArrayView> lines;
    qsizetype start = 0;
    // Example in Ansi: "a\r\nb\rc" gives "a" (the LF is skipped together with its CR), then "b",
    // then "c" from the check after the loop; a body that ends in a line break adds no empty last
    // line.
    for (qsizetype i = 0; i < end; i += width) {
        const char16_t c = unit(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.push_back(body.sliced(start, i - start));
        // The bound keeps the look-ahead inside the whole units, so a CR in the last unit is a
        // line end on its own.
        if (c == u'\r' && i + width < end && unit(i + width) == u'\n')
            i += width;
        start = i + width;
    }
    if (start < end)
        lines.push_back(body.sliced(start, end - start));
    return lines;
}

// A name or value written to the file stays on its own line.
QString oneLine(QString text) {
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

enum class FileState { Absent, Read, Unreadable };

// Reads the whole file, when it is a regular file of at most IniFile::kMaxSize bytes. Anything else is
// never opened, so that a FIFO cannot block and a device cannot be read without end.
FileState readBounded(const QString& path, QByteArray& bytes) {
    const QFileInfo info(path);
    // Absent and Unreadable are kept apart because edit() creates a missing file but refuses to
    // touch one it could not read.
    if (!info.exists())
        return FileState::Absent;
    if (!info.isFile() || info.size() > IniFile::kMaxSize)
        return FileState::Unreadable;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FileState::Unreadable;
    // In pieces rather than by the size stated, which a file that grows or a kernel file does not keep.
    constexpr qint64 kPiece = 64 * 1024;
    while (true) {
        // An empty piece means end of file or an error; file.error() below tells them apart.
        const QByteArray piece = file.read(kPiece);
        if (piece.isEmpty())
            break;
        bytes += piece;
        // Reading stops once the limit is passed, so a file that grows while it is read holds at
        // most kMaxSize plus one piece in memory.
        if (bytes.size() > IniFile::kMaxSize)
            return FileState::Unreadable;
    }
    return file.error() == QFileDevice::NoError ? FileState::Read : FileState::Unreadable;
}

} // namespace

IniDocument IniDocument::parse(QByteArrayView bytes) {
    IniDocument doc;
    // Without a mark the bytes are ANSI, encoding_'s default; a mark is cut from the body, and
    // serialize() writes it back.
    QByteArrayView body = bytes;
    if (startsWith(bytes, kUtf8Mark)) {
        doc.encoding_ = IniEncoding::Utf8;
        body = bytes.sliced(3);
    } else if (startsWith(bytes, kUtf16LEMark)) {
        doc.encoding_ = IniEncoding::Utf16LE;
        body = bytes.sliced(2);
    } else if (startsWith(bytes, kUtf16BEMark)) {
        doc.encoding_ = IniEncoding::Utf16BE;
        body = bytes.sliced(2);
    }

    Section* current = nullptr;
    // serialize() writes one blank line after each section, so blank lines at a section's end are
    // dropped here. Example: "k=v\r\n\r\n" splits into "k=v" and "", the "" is dropped, and
    // serialize() gives back "k=v\r\n\r\n", so blank lines do not pile up from save to save.
    const auto dropTrailingBlanks = [&current] {
        if (!current)
            return;
        auto& lines = current->lines;
        while (!lines.empty() && utf8Trim(lines.back().raw).isEmpty())
            lines.pop_back();
    };
    for (const QByteArrayView lineBytes : splitLines(body, doc.encoding_)) {
        // Every parsed line starts as kept, with its own bytes; only setValue() clears kept.
        Line entry{decode(lineBytes, doc.encoding_), lineBytes.toByteArray(), true, {}, {}, false};
        const QString line = utf8Trim(entry.raw);
        // The header test comes before the '=' test, so "[a=b]" heads a section named "a=b"; "[]"
        // heads a section with an empty name, and a lone "[" is no header.
        if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
            dropTrailingBlanks();
            QString name = utf8Trim(QStringView(line).sliced(1, line.size() - 2));
            // current always points at the newest section; when emplace_back moves the vector,
            // only earlier sections move, and they are not used through current.
            current = &doc.sections_.emplace_back(Section{std::move(entry), std::move(name), {}});
            continue;
        }
        // Lines before any header go to the preamble, which is written back but never searched.
        if (!current) {
            doc.preamble_.push_back(std::move(entry));
            continue;
        }
        // The first '=' of the trimmed line splits it: "a = b=c" gives key "a" and value "b=c",
        // and ";x=1" stays a comment.
        const qsizetype eq = line.indexOf(u'=');
        if (!line.startsWith(u';') && eq >= 0) {
            entry.key = utf8Trim(QStringView(line).first(eq));
            entry.value = utf8Trim(QStringView(line).sliced(eq + 1));
            entry.isValue = true;
        }
        current->lines.push_back(std::move(entry));
    }
    // The last section gets the same treatment, as no header follows it.
    dropTrailingBlanks();
    return doc;
}

void IniDocument::appendEncoded(QByteArray& out, const Line& line, const QByteArray& lineEnd) const {
    // Kept lines go out as their original bytes because decoding can lose them: fromAnsi() turns a
    // byte that Windows-874 lacks into U+FFFD, which toAnsi() would write back as '?'.
    out += line.kept ? line.bytes : encode(line.raw, encoding_);
    out += lineEnd;
}

QByteArray IniDocument::serialize() const {
    QByteArray out;
    switch (encoding_) {
    case IniEncoding::Utf8:
        out = kUtf8Mark;
        break;
    case IniEncoding::Utf16LE:
        out = kUtf16LEMark;
        break;
    case IniEncoding::Utf16BE:
        out = kUtf16BEMark;
        break;
    case IniEncoding::Ansi:
        break;
    }
    // The line end is encoded like the text: in UTF-16LE it is the four bytes 0D 00 0A 00.
    const QByteArray lineEnd = encode(u"\r\n", encoding_);
    for (const Line& line : preamble_)
        appendEncoded(out, line, lineEnd);
    for (const Section& section : sections_) {
        appendEncoded(out, section.header, lineEnd);
        for (const Line& line : section.lines)
            appendEncoded(out, line, lineEnd);
        // The blank line after every section, the last one included, is the one parse() drops.
        out += lineEnd;
    }
    return out;
}

void IniDocument::buildIndex() const {
    if (indexed_)
        return;
    sectionIndex_.clear();
    keyIndex_.clear();
    // The first section and the first entry of each name win, the same ones the linear search in
    // find() reaches first. Positions are stored as indices because setValue() appends to vectors
    // that can move their elements.
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const QString section = folded(sections_[s].name);
        if (!sectionIndex_.contains(section))
            sectionIndex_.insert(section, s);
        const auto& lines = sections_[s].lines;
        for (std::size_t l = 0; l < lines.size(); ++l) {
            if (!lines[l].isValue)
                continue;
            const QString key = section + u'\n' + folded(lines[l].key);
            if (!keyIndex_.contains(key))
                keyIndex_.insert(key, {s, l});
        }
    }
    indexed_ = true;
}

bool IniDocument::sectionExists(QStringView section) const {
    const QString name = utf8Trim(section);
    return std::any_of(sections_.begin(), sections_.end(),
                       [&](const Section& s) { return sameName(s.name, name); });
}

const IniDocument::Line* IniDocument::find(QStringView section, QStringView key) const {
    if (indexed_) {
        // keyIndexName() folds both names, so any spelling that sameName() accepts finds the
        // entry.
        const auto it = keyIndex_.constFind(keyIndexName(section, key));
        return it == keyIndex_.constEnd() ? nullptr : &sections_[it->first].lines[it->second];
    }
    // A document read for a few lookups is not worth indexing.
    const QString sectionName = utf8Trim(section);
    const QString keyName = utf8Trim(key);
    for (const Section& s : sections_) {
        if (!sameName(s.name, sectionName))
            continue;
        for (const Line& line : s.lines) {
            if (line.isValue && sameName(line.key, keyName))
                return &line;
        }
    }
    return nullptr;
}

std::optional<QString> IniDocument::value(QStringView section, QStringView key) const {
    if (const Line* line = find(section, key))
        return line->value;
    return std::nullopt;
}

QList<QPair<QString, QString>> IniDocument::entries(QStringView section) const {
    const QString name = utf8Trim(section);
    QList<QPair<QString, QString>> out;
    for (const Section& s : sections_) {
        if (!sameName(s.name, name))
            continue;
        for (const Line& line : s.lines) {
            if (line.isValue)
                out.append({line.key, line.value});
        }
    }
    return out;
}

QStringList IniDocument::sectionNames() const {
    QStringList out;
    for (const Section& s : sections_)
        out.append(s.name);
    return out;
}

void IniDocument::setValue(const QString& section, const QString& key, const QString& value) {
    // Names lose line breaks and are then trimmed: " a\nb " becomes "a b". The value keeps its
    // spaces in the written line but is stored trimmed, as parse() would read it back.
    const QString sectionName = utf8Trim(oneLine(section));
    const QString keyName = utf8Trim(oneLine(key));
    const QString written = oneLine(value);
    // The first setValue() builds the index in one pass over the lines; later calls look up by
    // hash.
    buildIndex();
    if (Line* line = find(sectionName, keyName)) {
        // The file's spelling of the key stays, but any spaces around '=' do not; clearing kept
        // makes serialize() encode raw instead of the old bytes.
        line->raw = line->key + u'=' + written;
        line->value = utf8Trim(written);
        line->kept = false;
        return;
    }
    std::size_t s;
    // A new key goes to the end of the first section of that name.
    if (const auto it = sectionIndex_.constFind(folded(sectionName)); it != sectionIndex_.constEnd()) {
        s = *it;
    } else {
        s = sections_.size();
        sections_.push_back(
            Section{Line{u'[' + sectionName + u']', {}, false, {}, {}, false}, sectionName, {}});
        sectionIndex_.insert(folded(sectionName), s);
    }
    auto& lines = sections_[s].lines;
    lines.push_back(Line{keyName + u'=' + written, {}, false, keyName, utf8Trim(written), true});
    // The stored index stays valid because lines are only appended, never inserted before existing
    // ones.
    keyIndex_.insert(keyIndexName(sectionName, keyName), {s, lines.size() - 1});
}

bool IniDocument::removeKeys(QStringView section, const std::function<bool(const QString& key)>& which) {
    const QString sectionName = utf8Trim(section);
    bool removed = false;
    for (Section& s : sections_) {
        if (!sameName(s.name, sectionName))
            continue;
        const auto gone = std::remove_if(s.lines.begin(), s.lines.end(),
                                         [&](const Line& line) { return line.isValue && which(line.key); });
        // The result is taken before erase() moves the end of the vector.
        removed = removed || gone != s.lines.end();
        s.lines.erase(gone, s.lines.end());
        // Blank lines that were followed by removed keys now end the section and are trimmed, for
        // the reason given in parse().
        while (!s.lines.empty() && utf8Trim(s.lines.back().raw).isEmpty())
            s.lines.pop_back();
    }
    // Positions after the removed lines have shifted, so the index is dropped and the next
    // setValue() rebuilds it.
    if (removed)
        indexed_ = false;
    return removed;
}

bool IniDocument::removeKey(QStringView section, QStringView key) {
    const QString keyName = utf8Trim(key);
    return removeKeys(section, [&](const QString& k) { return sameName(k, keyName); });
}

IniFile::IniFile(QString path) : path_(std::move(path)) {}

IniDocument IniFile::load() const {
    QByteArray bytes;
    // A missing or unreadable file reads as an empty document, so every reader gets no sections
    // and its fallback.
    if (readBounded(path_, bytes) != FileState::Read)
        return {};
    return IniDocument::parse(bytes);
}

bool IniFile::sectionExists(const QString& section) const {
    // Each reader parses the file afresh, so it sees changes made since the last call.
    return load().sectionExists(section);
}

bool IniFile::valueExists(const QString& section, const QString& key) const {
    return load().value(section, key).has_value();
}

QString IniFile::readString(const QString& section, const QString& key, const QString& fallback) const {
    return load().value(section, key).value_or(fallback);
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const {
    return load().value(section, key);
}

QStringList IniFile::keys(const QString& section) const {
    QStringList out;
    for (const auto& entry : load().entries(section))
        out.append(entry.first);
    return out;
}

QList<QPair<QString, QString>> IniFile::readSection(const QString& section) const {
    return load().entries(section);
}

bool IniFile::edit(const std::function<void(IniDocument&)>& change) {
    QByteArray old;
    const FileState state = readBounded(path_, old);
    // Rewriting a file we could not read would throw its other values away.
    if (state == FileState::Unreadable)
        return false;
    if (state == FileState::Read) {
        // A file the user made read-only stays as it is. Root passes every access check, so the owner's
        // write bit decides as well.
        const QFileInfo info(path_);
        if (!info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner))
            return false;
    }
    IniDocument doc = IniDocument::parse(old);
    change(doc);
    const QByteArray bytes = doc.serialize();
    // Unchanged bytes need no rewrite. Example: writeString() with the current value turns "k=v"
    // into "k=v" again and skips the write, while "k = v" becomes "k=v" and is written.
    if (state == FileState::Read && bytes == old)
        return true;
    return files::replaceFileContent(path_, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    // edit()'s result is dropped, so a failed write is not reported to the caller.
    edit([&](IniDocument& doc) { doc.setValue(section, key, value); });
}

void IniFile::deleteKey(const QString& section, const QString& key) {
    edit([&](IniDocument& doc) { doc.removeKey(section, key); });
}

} // namespace sabrel::settings

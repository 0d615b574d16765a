#include "platform/settings/IniFile.h"

#include "platform/text/CodePage.h"
#include "platform/text/TextUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <utility>

namespace sabrel::settings {

namespace {

using text::utf8Trim;

bool sameName(QStringView a, QStringView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// UTF-16 is decoded and encoded unit by unit, so that any unit sequence (an unpaired surrogate included)
// comes back byte for byte.
QString fromUtf16(QByteArrayView bytes, bool bigEndian) {
    QString out;
    out.reserve(bytes.size() / 2);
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

QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

// A name or value written to the file stays on its own line.
QString oneLine(QString text) {
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

} // namespace

IniDocument IniDocument::parse(QByteArrayView bytes) {
    IniDocument doc;
    QString text;
    if (startsWith(bytes, kUtf8Mark)) {
        doc.encoding_ = IniEncoding::Utf8;
        text = QString::fromUtf8(bytes.sliced(3));
    } else if (startsWith(bytes, kUtf16LEMark)) {
        doc.encoding_ = IniEncoding::Utf16LE;
        text = fromUtf16(bytes.sliced(2), false);
    } else if (startsWith(bytes, kUtf16BEMark)) {
        doc.encoding_ = IniEncoding::Utf16BE;
        text = fromUtf16(bytes.sliced(2), true);
    } else {
        text = text::fromAnsi(bytes);
    }

    Section* current = nullptr;
    const auto dropTrailingBlanks = [&current] {
        if (!current)
            return;
        auto& lines = current->lines;
        while (!lines.empty() && utf8Trim(lines.back().raw).isEmpty())
            lines.pop_back();
    };
    for (const QString& raw : splitLines(text)) {
        const QString line = utf8Trim(raw);
        if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
            dropTrailingBlanks();
            current = &doc.sections_.emplace_back(
                Section{raw, utf8Trim(QStringView(line).sliced(1, line.size() - 2)), {}});
            continue;
        }
        if (!current) {
            doc.preamble_.append(raw);
            continue;
        }
        Line entry{raw, {}, {}, false};
        const qsizetype eq = line.indexOf(u'=');
        if (!line.startsWith(u';') && eq >= 0) {
            entry.key = utf8Trim(QStringView(line).first(eq));
            entry.value = utf8Trim(QStringView(line).sliced(eq + 1));
            entry.isValue = true;
        }
        current->lines.push_back(std::move(entry));
    }
    dropTrailingBlanks();
    return doc;
}

QByteArray IniDocument::serialize() const {
    QString text;
    const auto put = [&text](const QString& line) {
        text += line;
        text += u"\r\n";
    };
    for (const QString& line : preamble_)
        put(line);
    for (const Section& section : sections_) {
        put(section.header);
        for (const Line& line : section.lines)
            put(line.raw);
        put(QString());
    }
    switch (encoding_) {
    case IniEncoding::Utf8:
        return QByteArray(kUtf8Mark) + text.toUtf8();
    case IniEncoding::Utf16LE:
        return QByteArray(kUtf16LEMark) + toUtf16(text, false);
    case IniEncoding::Utf16BE:
        return QByteArray(kUtf16BEMark) + toUtf16(text, true);
    case IniEncoding::Ansi:
        break;
    }
    return text::toAnsi(text);
}

bool IniDocument::sectionExists(QStringView section) const {
    const QString name = utf8Trim(section);
    return std::any_of(sections_.begin(), sections_.end(),
                       [&](const Section& s) { return sameName(s.name, name); });
}

const IniDocument::Line* IniDocument::find(QStringView section, QStringView key) const {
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
    const QString sectionName = utf8Trim(oneLine(section));
    const QString keyName = utf8Trim(oneLine(key));
    const QString written = oneLine(value);
    if (Line* line = find(sectionName, keyName)) {
        line->raw = line->key + u'=' + written;
        line->value = utf8Trim(written);
        return;
    }
    Line entry{keyName + u'=' + written, keyName, utf8Trim(written), true};
    for (Section& s : sections_) {
        if (sameName(s.name, sectionName)) {
            s.lines.push_back(std::move(entry));
            return;
        }
    }
    sections_.push_back(Section{u'[' + sectionName + u']', sectionName, {}});
    sections_.back().lines.push_back(std::move(entry));
}

bool IniDocument::removeKey(QStringView section, QStringView key) {
    const QString sectionName = utf8Trim(section);
    const QString keyName = utf8Trim(key);
    bool removed = false;
    for (Section& s : sections_) {
        if (!sameName(s.name, sectionName))
            continue;
        const auto gone = std::remove_if(s.lines.begin(), s.lines.end(), [&](const Line& line) {
            return line.isValue && sameName(line.key, keyName);
        });
        removed = removed || gone != s.lines.end();
        s.lines.erase(gone, s.lines.end());
        while (!s.lines.empty() && utf8Trim(s.lines.back().raw).isEmpty())
            s.lines.pop_back();
    }
    return removed;
}

IniFile::IniFile(QString path) : path_(std::move(path)) {}

IniDocument IniFile::load() const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return IniDocument::parse(file.readAll());
}

bool IniFile::sectionExists(const QString& section) const {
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

template <typename Change> void IniFile::update(Change change) {
    const QFileInfo info(path_);
    const bool exists = info.exists();
    QByteArray old;
    if (exists) {
        // A file the user made read-only stays as it is. Root passes every access check, so the owner's
        // write bit decides as well.
        if (!info.isFile() || !info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner))
            return;
        // Rewriting a file we could not read would throw its other values away.
        QFile in(path_);
        if (!in.open(QIODevice::ReadOnly))
            return;
        old = in.readAll();
        if (in.error() != QFileDevice::NoError)
            return;
    }
    IniDocument doc = IniDocument::parse(old);
    change(doc);
    const QByteArray bytes = doc.serialize();
    if (exists && bytes == old)
        return;

    QSaveFile out(path_);
    if (!out.open(QIODevice::WriteOnly))
        return;
    // The file may hold a password in clear text. QSaveFile gives an existing file's permissions to its
    // replacement; a new file is for its owner only.
    if (!exists)
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return;
    }
    out.commit();
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    update([&](IniDocument& doc) { doc.setValue(section, key, value); });
}

void IniFile::deleteKey(const QString& section, const QString& key) {
    update([&](IniDocument& doc) { doc.removeKey(section, key); });
}

} // namespace sabrel::settings

#pragma once
// INI files kept the way a Windows desktop program keeps them:
//  * 8-bit text in the system's ANSI code page (Windows-874) without a byte-order mark; a file that begins
//    with a UTF-8 or UTF-16 (LE or BE) mark is read in that encoding and written back in it, mark included.
//    A character that Windows-874 lacks is written as '?', as the ANSI code page conversion does.
//  * Sections and keys match without regard to case.
//  * Every line loses U+0000..U+0020 at both ends, key and value lose them around the first '='; a line that
//    then begins with ';' is a comment; lines before the first section are ignored (but kept in the file).
//  * Lines end in CR LF when written; CR LF, LF and a lone CR all end a line when read.
//  * A replaced key keeps its place (and the file's spelling of its name), a new key goes to the end of its
//    section, a new section to the end of the file; one empty line follows each section.
//  * A value goes out exactly as given, without quotes or escapes, except that a line break inside it
//    becomes a space: a value can never add lines of its own to the file.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace sabrel::settings {

enum class IniEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

// The parsed text of one INI file. Comments, blank lines and the lines before the first section are kept,
// and every line that no change touched goes back out byte for byte (bytes the encoding does not define
// included), so that writing a value changes nothing else in the file.
class IniDocument {
public:
    static IniDocument parse(QByteArrayView bytes);
    QByteArray serialize() const;

    IniEncoding encoding() const { return encoding_; }

    bool sectionExists(QStringView section) const;
    // The value of the first entry of that key; a section named twice counts as one, in file order.
    std::optional<QString> value(QStringView section, QStringView key) const;
    // Every key=value entry of the section, in file order.
    QList<QPair<QString, QString>> entries(QStringView section) const;
    QStringList sectionNames() const;

    void setValue(const QString& section, const QString& key, const QString& value);
    // Removes every entry of that key; false when there was none.
    bool removeKey(QStringView section, QStringView key);
    // Removes every entry of the section whose key `which` picks, in one pass; false when there was none.
    bool removeKeys(QStringView section, const std::function<bool(const QString& key)>& which);

private:
    struct Line {
        QString raw;      // as it stands in the file
        QByteArray bytes; // its bytes in the file, without the line end; written back while `kept`
        bool kept = false;
        QString key; // set for key=value lines only
        QString value;
        bool isValue = false;
    };
    struct Section {
        Line header;
        QString name;
        std::vector<Line> lines; // no trailing blank lines: serialize() writes the one that follows
    };
    const Line* find(QStringView section, QStringView key) const;
    Line* find(QStringView section, QStringView key) {
        return const_cast<Line*>(static_cast<const IniDocument*>(this)->find(section, key));
    }
    void buildIndex() const;
    void appendEncoded(QByteArray& out, const Line& line, const QByteArray& lineEnd) const;

    IniEncoding encoding_ = IniEncoding::Ansi;
    std::vector<Line> preamble_;
    std::vector<Section> sections_;
    // Lookups by case-folded name, so that writing thousands of keys stays linear. Built by the first
    // setValue() and dropped whenever lines are removed; plain reads search the lines.
    mutable bool indexed_ = false;
    mutable QHash<QString, std::size_t> sectionIndex_;                     // the first section of that name
    mutable QHash<QString, std::pair<std::size_t, std::size_t>> keyIndex_; // "section\nkey": first entry
};

// An INI file on disk. The file is read afresh before every read and every write, and each write rewrites
// the whole file: into a temporary file beside it that is then renamed over it, once every byte is written
// and on disk, so a crash, a full disk or a file size limit never leaves a truncated file. A file created
// here is readable and writable by its owner only (it may hold a password in clear text); an existing
// file keeps its permissions. Only a regular file of at most kMaxSize bytes is read: anything else (a
// FIFO, a device, a directory, a larger file), and a file that cannot be read, reads as empty and is
// never written; so is a read-only file. Write failures are silent to the user.
class IniFile {
public:
    // No settings file comes near this size.
    static constexpr qint64 kMaxSize = 16 * 1024 * 1024;

    explicit IniFile(QString path);

    const QString& path() const { return path_; }

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    QString readString(const QString& section, const QString& key, const QString& fallback) const;
    // The value, or nothing when the key is absent.
    std::optional<QString> value(const QString& section, const QString& key) const;
    // The keys of a section in file order.
    QStringList keys(const QString& section) const;
    // All key=value entries of a section in file order, from one reading of the file.
    QList<QPair<QString, QString>> readSection(const QString& section) const;

    void writeString(const QString& section, const QString& key, const QString& value);
    void deleteKey(const QString& section, const QString& key);
    // Any number of changes in one reading and one writing of the file. True when the file holds the
    // changes afterwards; false when it may not be written, or the write failed and left it as it was.
    bool edit(const std::function<void(IniDocument&)>& change);

private:
    IniDocument load() const;

    QString path_;
};

} // namespace sabrel::settings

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
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace sabrel::settings {

enum class IniEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

// The parsed text of one INI file. Comments, blank lines and the lines before the first section are kept,
// so that writing a value changes nothing else in the file.
class IniDocument {
public:
    static IniDocument parse(QByteArrayView bytes);
    QByteArray serialize() const;

    IniEncoding encoding() const { return encoding_; }
    void setEncoding(IniEncoding encoding) { encoding_ = encoding; }

    bool sectionExists(QStringView section) const;
    // The value of the first entry of that key; a section named twice counts as one, in file order.
    std::optional<QString> value(QStringView section, QStringView key) const;
    // Every key=value entry of the section, in file order.
    QList<QPair<QString, QString>> entries(QStringView section) const;
    QStringList sectionNames() const;

    void setValue(const QString& section, const QString& key, const QString& value);
    // Removes every entry of that key; false when there was none.
    bool removeKey(QStringView section, QStringView key);

private:
    struct Line {
        QString raw; // as it stands in the file
        QString key; // set for key=value lines only
        QString value;
        bool isValue = false;
    };
    struct Section {
        QString header;
        QString name;
        std::vector<Line> lines; // no trailing blank lines: serialize() writes the one that follows
    };
    const Line* find(QStringView section, QStringView key) const;
    Line* find(QStringView section, QStringView key) {
        return const_cast<Line*>(static_cast<const IniDocument*>(this)->find(section, key));
    }

    IniEncoding encoding_ = IniEncoding::Ansi;
    QStringList preamble_;
    std::vector<Section> sections_;
};

// An INI file on disk. The file is read afresh before every read and every write, and each write rewrites
// the whole file: into a temporary file beside it that is then renamed over it, so a crash or a full disk
// never leaves a truncated file. A file created here is readable and writable by its owner only (it may
// hold a password in clear text); an existing file keeps its permissions. A read-only file, or one that
// exists but cannot be read, is never written. Write failures are silent.
class IniFile {
public:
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

private:
    IniDocument load() const;
    template <typename Change> void update(Change change);

    QString path_;
};

} // namespace sabrel::settings

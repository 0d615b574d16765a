/*
 * Loads a workbook by sniffing the first kSniffBytes of the file and sending it to the reader for
 * that content, whatever the extension. Reader errors are thrown again with the path in the
 * message. The .xlsx and .xls readers open the file by path, so it is closed first. The text
 * formats are read from a memory map of the already open file. Saving picks the writer by
 * extension, writes a temporary file beside the target, flushes it to disk and then replaces the
 * target with it.
 */
#include "platform/workbook/WorkbookFile.h"

#include "platform/files/FileReplace.h"
#include "platform/workbook/ContentSniff.h"
#include "platform/workbook/DelimitedTextFormat.h"
#include "platform/workbook/HtmlTableFormat.h"
#include "platform/workbook/MemoryBudget.h"
#include "platform/workbook/XlsFormat.h"
#include "platform/workbook/XlsxFormat.h"
#include "platform/workbook/XmlSpreadsheetFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <optional>

namespace sabrel::workbook {

namespace {

enum class Format { Xlsx, Xls };

// The suffix follows the last dot and is compared ignoring case: "a.XLSX" gives Xlsx, and
// "a.xlsx.bak" gives nothing.
std::optional<Format> formatOfName(const QString& path) {
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.compare(u"xlsx", Qt::CaseInsensitive) == 0)
        return Format::Xlsx;
    if (suffix.compare(u"xls", Qt::CaseInsensitive) == 0)
        return Format::Xls;
    return std::nullopt;
}

[[noreturn]] void fail(const QString& what) {
    throw WorkbookError(what.toStdString());
}

// The text-based formats are read from the file mapped into memory: its pages come from the file, not
// from the heap. Nothing near this size is a table the application could work with.
constexpr qint64 kMaxTextFileBytes = qint64(512) << 20;

// A sheet named after the file, as spreadsheet programs name the one sheet of a text file, within the
// rules of sheet names (31 characters, none of : \\ / ? * [ ]) so that it can be saved again.
QString sheetNameOf(const QString& path) {
    QString name = QFileInfo(path).completeBaseName();
    for (QChar& c : name) {
        if (QStringView(u":\\/?*[]").contains(c))
            c = u'_';
    }
    if (name.size() > 31)
        name.truncate(name[30].isHighSurrogate() ? 30 : 31);
    // An apostrophe at either end also becomes '_'. A name left empty, as for ".csv" whose base
    // name is empty, becomes "Sheet1".
    if (name.startsWith(u'\''))
        name[0] = u'_';
    if (name.endsWith(u'\''))
        name[name.size() - 1] = u'_';
    return name.isEmpty() ? QStringLiteral("Sheet1") : name;
}

Workbook readText(QFile& file, const QString& path, Content content) {
    if (file.size() > kMaxTextFileBytes)
        fail(QStringLiteral("The workbook \"%1\" is too large to be read").arg(path));
    QByteArray copy;
    QByteArrayView bytes;
    // Mapping is tried first; if it fails, the file is read into copy. An empty file leaves bytes
    // empty and passes the size check as 0 equals 0.
    if (uchar* mapped = file.map(0, file.size()))
        bytes = QByteArrayView(reinterpret_cast<const char*>(mapped), file.size());
    else if (file.seek(0) && !(copy = file.readAll()).isEmpty())
        bytes = copy;
    // A failed or short read leaves bytes shorter than the file.
    if (bytes.size() != file.size())
        fail(QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString()));
    // bytes may point into the mapping, which belongs to file and lasts while the caller keeps
    // file open.
    try {
        switch (content) {
        case Content::XmlSpreadsheet:
            return readXmlSpreadsheet(bytes);
        case Content::Html:
            return readHtmlTables(bytes, sheetNameOf(path));
        default:
            return readDelimitedText(bytes, sheetNameOf(path));
        }
    } catch (const UnsupportedFormat&) {
        throw UnsupportedFormat(path, content == Content::Html
                                          ? QStringLiteral("a web page without a table")
                                          : QStringLiteral("an XML document that is not a spreadsheet"));
    } catch (const TooLarge&) {
        throw tooLarge(path);
    } catch (const WorkbookError& e) {
        // UnsupportedFormat is itself a WorkbookError, so its handler has to come before this one
        // to keep its own message.
        fail(QStringLiteral("\"%1\": %2").arg(path, QString::fromStdString(e.what())));
    }
}

} // namespace

Workbook loadWorkbook(const QString& path) {
    QFile file(path);
    // QFile can open a directory without an error, so the directory check follows; with no file
    // error, "Is a directory" is given as the reason.
    if (!file.open(QIODevice::ReadOnly) || QFileInfo(path).isDir())
        fail(QStringLiteral("Cannot open \"%1\": %2")
                 .arg(path, file.error() == QFileDevice::NoError ? QStringLiteral("Is a directory")
                                                                 : file.errorString()));
    const QByteArray head = file.read(kSniffBytes);
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString()));
    const Sniffed sniffed = sniffContent(head);
    switch (sniffed.content) {
    case Content::Zip:
        // Closed here because readXlsx opens the file again by its path; the same holds for
        // readXls below.
        file.close();
        try {
            return readXlsx(path);
        } catch (const UnsupportedFormat&) {
            throw UnsupportedFormat(path, QStringLiteral("a ZIP package without a workbook"));
        }
    case Content::Compound:
        file.close();
        try {
            return readXls(path);
        } catch (const UnsupportedFormat&) {
            throw UnsupportedFormat(path, QStringLiteral("an Office document without a workbook"));
        }
    case Content::XmlSpreadsheet:
    case Content::Html:
    case Content::Text:
        return readText(file, path, sniffed.content);
    case Content::Unknown:
        break;
    }
    // Unknown content breaks out of the switch to this throw, which uses the sniffer's
    // description.
    throw UnsupportedFormat(path, sniffed.looksLike);
}

void saveWorkbook(const Workbook& workbook, const QString& path) {
    const auto format = formatOfName(path);
    // Thrown before any temporary file exists.
    if (!format)
        throw UnsupportedFormat();
    files::ignoreFileSizeSignal();

    const QString finalPath = files::replacementTarget(path);
    const QFileInfo target(finalPath);

    // QTemporaryFile replaces the XXXXXX with unique characters, keeping the file in the target's
    // directory.
    QTemporaryFile temp(target.absolutePath() + u'/' + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        fail(QStringLiteral("Cannot write \"%1\": %2").arg(path, temp.errorString()));
    const QString tempPath = temp.fileName();
    // Closed so the writer can open it by name. Auto-removal stays on, so any throw below deletes
    // the file when temp is destroyed.
    temp.close();
    // An existing target's permissions carry over; a new file gets owner read and write, and read
    // for group and others.
    temp.setPermissions(target.exists()
                            ? QFile::permissions(finalPath)
                            : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    try {
        if (*format == Format::Xlsx)
            writeXlsx(workbook, tempPath);
        else
            writeXls(workbook, tempPath);
    } catch (const UnsupportedFormat&) {
        // Passed on unchanged rather than being wrapped by the WorkbookError handler below.
        throw;
    } catch (const WorkbookError& e) {
        fail(QStringLiteral("Cannot write \"%1\": %2").arg(path, QString::fromStdString(e.what())));
    }
    if (!files::flushToDisk(tempPath))
        fail(QStringLiteral("Cannot write \"%1\": %2")
                 .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    QString error;
    if (!files::replaceFile(tempPath, finalPath, error))
        fail(QStringLiteral("Cannot write \"%1\": %2").arg(path, error));
    // Once the file has been moved into place, auto-removal is turned off so the destructor
    // deletes nothing at tempPath.
    temp.setAutoRemove(false);
}

} // namespace sabrel::workbook

#include "platform/workbook/WorkbookFile.h"

#include "platform/files/FileReplace.h"
#include "platform/workbook/XlsFormat.h"
#include "platform/workbook/XlsxFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <optional>

namespace sabrel::workbook {

namespace {

enum class Format { Xlsx, Xls };

std::optional<Format> formatOfName(const QString& path) {
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.compare(u"xlsx", Qt::CaseInsensitive) == 0)
        return Format::Xlsx;
    if (suffix.compare(u"xls", Qt::CaseInsensitive) == 0)
        return Format::Xls;
    return std::nullopt;
}

Workbook read(Format format, const QString& path) {
    return format == Format::Xlsx ? readXlsx(path) : readXls(path);
}

[[noreturn]] void fail(const QString& what) {
    throw WorkbookError(what.toStdString());
}

} // namespace

Workbook loadWorkbook(const QString& path) {
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || QFileInfo(path).isDir())
            fail(QStringLiteral("Cannot open \"%1\": %2")
                     .arg(path, file.error() == QFileDevice::NoError ? QStringLiteral("Is a directory")
                                                                     : file.errorString()));
    }
    std::vector<Format> order;
    if (const auto byName = formatOfName(path))
        order.push_back(*byName);
    for (Format f : {Format::Xlsx, Format::Xls}) {
        if (order.empty() || order.front() != f)
            order.push_back(f);
    }
    // The format the name picks decides alone unless the content is plainly not its own; the others are
    // tried on the content, and a damaged file of one of them reports its damage.
    std::optional<WorkbookError> damage;
    for (std::size_t i = 0; i < order.size(); ++i) {
        try {
            return read(order[i], path);
        } catch (const UnsupportedFormat&) {
            continue;
        } catch (const WorkbookError& e) {
            if (i == 0 && formatOfName(path))
                throw;
            if (!damage)
                damage = e;
        }
    }
    if (damage)
        throw *damage;
    throw UnsupportedFormat();
}

void saveWorkbook(const Workbook& workbook, const QString& path) {
    const auto format = formatOfName(path);
    if (!format)
        throw UnsupportedFormat();
    files::ignoreFileSizeSignal();

    const QString finalPath = files::replacementTarget(path);
    const QFileInfo target(finalPath);

    QTemporaryFile temp(target.absolutePath() + u'/' + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        fail(QStringLiteral("Cannot write \"%1\": %2").arg(path, temp.errorString()));
    const QString tempPath = temp.fileName();
    temp.close();
    temp.setPermissions(target.exists()
                            ? QFile::permissions(finalPath)
                            : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    try {
        if (*format == Format::Xlsx)
            writeXlsx(workbook, tempPath);
        else
            writeXls(workbook, tempPath);
    } catch (const UnsupportedFormat&) {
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
    temp.setAutoRemove(false);
}

} // namespace sabrel::workbook

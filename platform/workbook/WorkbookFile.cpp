#include "platform/workbook/WorkbookFile.h"

#include "platform/workbook/XlsFormat.h"
#include "platform/workbook/XlsxFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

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

// Makes the written bytes durable before the rename makes them the file.
bool flushToDisk(const QString& path) {
#ifdef _WIN32
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    return FlushFileBuffers(HANDLE(_get_osfhandle(f.handle()))) != 0;
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
#endif
}

bool replaceFile(const QString& from, const QString& to, QString& error) {
#ifdef _WIN32
    if (MoveFileExW(reinterpret_cast<const wchar_t*>(from.utf16()),
                    reinterpret_cast<const wchar_t*>(to.utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = QStringLiteral("error %1").arg(GetLastError());
    return false;
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
#endif
}

// A write past the process's file size limit (ulimit -f) raises SIGXFSZ, whose default action ends the
// process, leaving temporary files behind. Ignored, the write fails with EFBIG ("File too large") and the
// save reports it like any failed write. Set for the whole process at every save (a single system call,
// safe from any thread), so that no handler restored in between can let a save kill the process.
void ignoreFileSizeSignal() {
#ifndef _WIN32
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
#endif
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
    ignoreFileSizeSignal();

    // Replace what a link points at, not the link.
    QFileInfo target(path);
    const QString finalPath = target.isSymLink() && target.exists() ? target.canonicalFilePath() : path;
    target = QFileInfo(finalPath);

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
    if (!flushToDisk(tempPath))
        fail(QStringLiteral("Cannot write \"%1\": %2")
                 .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    QString error;
    if (!replaceFile(tempPath, finalPath, error))
        fail(QStringLiteral("Cannot write \"%1\": %2").arg(path, error));
    temp.setAutoRemove(false);
}

} // namespace sabrel::workbook

#include "platform/files/FileReplace.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace sabrel::files {

namespace {

QString lastSystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool syncHandle(int fd) {
#ifdef _WIN32
    return FlushFileBuffers(HANDLE(_get_osfhandle(fd))) != 0;
#else
    return ::fsync(fd) == 0;
#endif
}

} // namespace

void ignoreFileSizeSignal() {
#ifndef _WIN32
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
#endif
}

QString replacementTarget(const QString& path) {
    const QFileInfo info(path);
    return info.isSymLink() && info.exists() ? info.canonicalFilePath() : path;
}

bool flushToDisk(const QString& path) {
#ifdef _WIN32
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    return syncHandle(f.handle());
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = syncHandle(fd);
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
    error = lastSystemError();
    return false;
#endif
}

bool replaceFileContent(const QString& path, QByteArrayView bytes,
                        QFileDevice::Permissions newFilePermissions, QString* error) {
    ignoreFileSizeSignal();
    const QString target = replacementTarget(path);
    const QFileInfo info(target);
    QString reason;
    const auto failed = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };

    // Auto-removed unless the rename below gives it the target's name.
    QTemporaryFile temp(info.absolutePath() + u'/' + info.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        return failed(temp.errorString());
    // Set before a byte is written: the content may be a password in clear text.
    if (!temp.setPermissions(info.exists() ? QFile::permissions(target) : newFilePermissions))
        return failed(temp.errorString());
    // A short write (a full disk, a file size limit) shows in the count, or later in flush() or the size.
    if (temp.write(bytes.data(), bytes.size()) != bytes.size() || !temp.flush())
        return failed(temp.errorString());
    if (temp.size() != bytes.size())
        return failed(QStringLiteral("short write"));
    if (!syncHandle(temp.handle()))
        return failed(lastSystemError());
    temp.close();
    if (temp.error() != QFileDevice::NoError)
        return failed(temp.errorString());
    if (!replaceFile(temp.fileName(), target, reason))
        return failed(reason);
    temp.setAutoRemove(false);
    return true;
}

} // namespace sabrel::files

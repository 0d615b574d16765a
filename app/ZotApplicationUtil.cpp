#include "app/ZotApplicationUtil.h"

#include "platform/log/ProcessInfo.h"

#include <QFile>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sabrel::app::ZotApplicationUtil {
namespace {

std::unique_ptr<State> current;

} // namespace

void deleteStaleLogFile(const QString& executablePath) noexcept {
    try {
        const QString name = executablePath + QStringLiteral(".log.txt");
#ifdef _WIN32
        const std::wstring path = name.toStdWString();
        if (!DeleteFileW(path.c_str())) {
            // DeleteFile refuses a directory link; it goes as a directory. The caller's last error stays.
            const DWORD error = GetLastError();
            const DWORD attributes = GetFileAttributesW(path.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
                RemoveDirectoryW(path.c_str());
            else
                SetLastError(error);
        }
#else
        // unlink() removes a symbolic link itself, whatever it points to, so a link to a directory goes in
        // this one call; a real directory stays (EISDIR), and so does a file the folder protects. unlink()
        // would also remove a read-only file from a writable folder, which the desktop's deletion keeps:
        // a file its owner may not write stays.
        const QByteArray path = QFile::encodeName(name);
        struct stat info {};
        if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) && !(info.st_mode & S_IWUSR))
            return;
        ::unlink(path.constData());
#endif
    } catch (...) {
        // A stale log file that stays is no reason to stop the program.
    }
}

void startUp() {
    deleteStaleLogFile(log::executablePath());
    auto s = std::make_unique<State>();
    s->Lists[2].sorted = true;
    current = std::move(s);
}

void shutDown() {
    current.reset();
}

bool isStarted() {
    return current != nullptr;
}

State& state() {
    return *current;
}

} // namespace sabrel::app::ZotApplicationUtil

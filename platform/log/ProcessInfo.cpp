/*
 * Finds the running executable's path from the operating system and the computer's name through
 * Qt. On Windows the path comes from GetModuleFileNameW; elsewhere it comes from the
 * /proc/self/exe link.
 */
#include "platform/log/ProcessInfo.h"

#include <QFileInfo>
#include <QSysInfo>

#ifdef _WIN32
#include <windows.h>
#else
#include <climits>
#include <unistd.h>
#endif

namespace sabrel::log {

QString executablePath() {
#ifdef _WIN32
    wchar_t buf[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, buf, DWORD(std::size(buf)));
    return QString::fromWCharArray(buf, int(n));
#else
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    // readlink does not null-terminate, so its length is used. On failure the path, and so the
    // file name, is empty.
    return n > 0 ? QString::fromLocal8Bit(buf, n) : QString();
#endif
}

QString executableFileName() {
    return QFileInfo(executablePath()).fileName();
}

QString hostName() {
    return QSysInfo::machineHostName();
}

} // namespace sabrel::log

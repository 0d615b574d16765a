#include "platform/settings/SettingsLocation.h"

#include <QDir>
#include <QTemporaryFile>

namespace sabrel::settings {

namespace {

const QString kFileName = QStringLiteral("storage.ini");

// Whether a file can be created there, which is what replacing storage.ini takes. Trying is the only
// answer that holds for every case: permissions, access lists, a read-only file system, root.
bool canCreateFilesIn(const QString& folder) {
    QTemporaryFile probe(QDir(folder).filePath(kFileName + QStringLiteral(".XXXXXX")));
    return probe.open();
}

} // namespace

QString settingsFilePath(const QString& programFolder, const QString& userConfigFolder) {
    if (canCreateFilesIn(programFolder))
        return QDir(programFolder).filePath(kFileName);
    QDir().mkpath(userConfigFolder);
    return QDir(userConfigFolder).filePath(kFileName);
}

} // namespace sabrel::settings

#pragma once

#include <QString>

namespace sabrel::settings {

// Where storage.ini lives: in the program's folder when that folder can be written, as it always has;
// otherwise (a program installed for all users and run by one of them) in the user's own configuration
// folder, which is created when it is missing. A file in an unwritable folder could not be replaced, so
// every setting would be lost at each close.
QString settingsFilePath(const QString& programFolder, const QString& userConfigFolder);

} // namespace sabrel::settings

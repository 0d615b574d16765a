#pragma once

#include <QString>

namespace sabrel::log {

// Full path of the running executable.
QString executablePath();
// The executable's file name without its folder, extension included.
QString executableFileName();
// This computer's name.
QString hostName();

} // namespace sabrel::log

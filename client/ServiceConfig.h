#pragma once

#include <QString>

namespace sabrel::client {

// The immunization service's host: the environment variable SABREL_SERVICE_HOST when it is set and not
// empty, else the host the build was configured with (CMake cache variable SABREL_SERVICE_HOST).
QString serviceHost();

} // namespace sabrel::client

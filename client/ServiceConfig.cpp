/*
 * Picks the service host at run time, preferring a non-empty environment value over the built-in
 * default.
 */
#include "client/ServiceConfig.h"

namespace sabrel::client {

QString serviceHost() {
    const QString fromEnvironment = qEnvironmentVariable("SABREL_SERVICE_HOST");
    return fromEnvironment.isEmpty() ? QStringLiteral(SABREL_SERVICE_HOST_DEFAULT) : fromEnvironment;
}

} // namespace sabrel::client

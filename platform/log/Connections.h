#pragma once

#include <QMap>
#include <QString>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace sabrel::log {

// One entry of a connection string such as "tcp()" or "pipe(reconnect=true, reconnect.interval=1s)".
struct Connection {
    QString protocol;
    QMap<QString, QString> options; // names in lower case
};

struct ConnectionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses a comma-separated list of protocol(options) entries; throws ConnectionError on bad syntax.
std::vector<Connection> parseConnections(const QString& text);

// Where a "tcp" connection goes. Defaults: 127.0.0.1, port 4228, 30,000 ms for connecting and each send.
struct TcpEndpoint {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 4228;
    std::chrono::milliseconds timeout{30000};
};

// Reads the host, port and timeout options of a tcp connection; throws ConnectionError on a bad value.
TcpEndpoint tcpEndpoint(const Connection& connection);

} // namespace sabrel::log

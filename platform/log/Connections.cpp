/*
 * Turns a connection string into a list of Connection entries and reads the host, port and timeout
 * of a tcp entry. parseConnections walks the text once with a single index: a protocol name up to
 * "(", the options up to the next ")", then a comma or the end. parseDuration turns a timeout
 * value into milliseconds for tcpEndpoint. Every syntax or value problem is thrown as
 * ConnectionError, so a caller can check a string just by parsing it.
 */
#include "platform/log/Connections.h"

namespace sabrel::log {
namespace {

std::chrono::milliseconds parseDuration(const QString& text) {
    // "30000" and "30000ms" are milliseconds; "30s", "1m" and "1h" carry their unit.
    static const struct {
        const char* suffix;
        long long factor;
    } units[] = {{"ms", 1}, {"s", 1000}, {"m", 60000}, {"h", 3600000}};
    QString number = text.trimmed();
    long long factor = 1;
    // Suffixes are tried in table order and the first match wins; "ms" comes before "s", so
    // "250ms" gives 250 × 1 rather than leaving "250m" to fail as a number.
    for (const auto& u : units) {
        if (number.endsWith(QLatin1String(u.suffix), Qt::CaseInsensitive)) {
            number.chop(qsizetype(strlen(u.suffix)));
            factor = u.factor;
            break;
        }
    }
    bool ok = false;
    // The second trim allows "30 s". A bare "s" leaves empty text, which toLongLong rejects, so it
    // throws.
    const long long value = number.trimmed().toLongLong(&ok);
    if (!ok || value < 0)
        throw ConnectionError("invalid time span \"" + text.toStdString() + "\"");
    // Example: "1m" leaves "1" with factor 60000, giving 60000 ms.
    return std::chrono::milliseconds(value * factor);
}

} // namespace

std::vector<Connection> parseConnections(const QString& text) {
    std::vector<Connection> result;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto skipBlanks = [&] {
        while (i < n && text[i].isSpace())
            ++i;
    };
    while (true) {
        skipBlanks();
        if (i >= n)
            break;
        // Example: "tcp(host=a), pipe()" gives protocol "tcp" with options "host=a", then a comma,
        // then "pipe" with no options.
        const qsizetype open = text.indexOf(QLatin1Char('('), i);
        if (open < 0)
            throw ConnectionError("missing \"(\" in connection string");
        // The first ")" ends the entry, so an option value cannot contain ")"; the split on ","
        // below keeps commas out of values too.
        const qsizetype close = text.indexOf(QLatin1Char(')'), open);
        if (close < 0)
            throw ConnectionError("missing \")\" in connection string");
        Connection c;
        c.protocol = text.mid(i, open - i).trimmed().toLower();
        if (c.protocol.isEmpty())
            throw ConnectionError("missing protocol name in connection string");
        const QString options = text.mid(open + 1, close - open - 1);
        // Empty parts are skipped, so "tcp()" and "tcp(host=a,)" are accepted. QMap::insert
        // replaces a repeated name, so the last value wins.
        for (const QString& part : options.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const qsizetype eq = part.indexOf(QLatin1Char('='));
            if (eq < 0)
                throw ConnectionError("option without \"=\": " + part.trimmed().toStdString());
            // Only the name is lower-cased. The value keeps its case, and everything after the
            // first "=" belongs to it, further "=" signs included.
            c.options.insert(part.left(eq).trimmed().toLower(), part.mid(eq + 1).trimmed());
        }
        result.push_back(std::move(c));
        i = close + 1;
        skipBlanks();
        // After a comma the loop starts again, so a trailing comma ("tcp(),") simply ends the
        // list.
        if (i < n) {
            if (text[i] != QLatin1Char(','))
                throw ConnectionError("expected \",\" between connections");
            ++i;
        }
    }
    return result;
}

TcpEndpoint tcpEndpoint(const Connection& connection) {
    TcpEndpoint e;
    if (auto it = connection.options.find(QStringLiteral("host")); it != connection.options.end())
        e.host = it.value();
    // Port 0 and anything above 65535 are rejected before the narrowing to quint16.
    if (auto it = connection.options.find(QStringLiteral("port")); it != connection.options.end()) {
        bool ok = false;
        const uint port = it.value().toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            throw ConnectionError("invalid port \"" + it.value().toStdString() + "\"");
        e.port = quint16(port);
    }
    if (auto it = connection.options.find(QStringLiteral("timeout")); it != connection.options.end())
        e.timeout = parseDuration(it.value());
    return e;
}

} // namespace sabrel::log

/*
 * Tests two things: the parser that splits a connection string into protocol entries with option
 * maps, and tcpEndpoint, which turns one entry into a host, port and time-out, filling in
 * defaults. It also checks the state in which the Logger singleton starts. Syntax errors throw
 * ConnectionError from parseConnections, while bad option values throw only once tcpEndpoint reads
 * them.
 */
#include "platform/log/Connections.h"
#include "platform/log/Logger.h"

#include <gtest/gtest.h>

using namespace sabrel::log;

TEST(Connections, TcpWithoutOptionsMeansTheLocalViewer) {
    const auto list = parseConnections(QStringLiteral("tcp()"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].protocol, QStringLiteral("tcp"));
    const TcpEndpoint e = tcpEndpoint(list[0]);
    EXPECT_EQ(e.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(e.port, 4228);
    EXPECT_EQ(e.timeout, std::chrono::milliseconds(30000));
}

// The mixed-case "TCP" and "Host" still give a usable endpoint, so tcpEndpoint accepts them. A
// dotted key such as reconnect.interval is stored whole, as one option name.
TEST(Connections, ParsesOptionsAndLists) {
    const auto list = parseConnections(
        QStringLiteral("pipe(reconnect=true, reconnect.interval=1s), TCP(Host=viewer.local, port=5000, "
                       "timeout=2s)"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].protocol, QStringLiteral("pipe"));
    EXPECT_EQ(list[0].options.value(QStringLiteral("reconnect.interval")), QStringLiteral("1s"));
    const TcpEndpoint e = tcpEndpoint(list[1]);
    EXPECT_EQ(e.host, QStringLiteral("viewer.local"));
    EXPECT_EQ(e.port, 5000);
    EXPECT_EQ(e.timeout, std::chrono::milliseconds(2000));
    // A time-out with a unit is converted, so 2s becomes 2000 ms, while a bare number is taken as
    // milliseconds.
    EXPECT_EQ(tcpEndpoint(parseConnections(QStringLiteral("tcp(timeout=750)"))[0]).timeout,
              std::chrono::milliseconds(750));
    // A blank string parses to an empty list rather than throwing.
    EXPECT_TRUE(parseConnections(QStringLiteral("  ")).empty());
}

TEST(Connections, RejectsMalformedStrings) {
    // Each of these fails at parse time: no parentheses, unclosed ones, no protocol name, a key
    // without a value, or two entries without a comma between them.
    for (const char* bad : {"tcp", "tcp(", "(port=1)", "tcp(port)", "tcp() tcp()"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parseConnections(QString::fromLatin1(bad)), ConnectionError);
    }
    // These strings parse cleanly and fail only when tcpEndpoint converts them: port 0 and port
    // 70000 fall outside the accepted range, and x and soon are not numbers.
    for (const char* bad : {"tcp(port=0)", "tcp(port=70000)", "tcp(port=x)", "tcp(timeout=soon)"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(tcpEndpoint(parseConnections(QString::fromLatin1(bad))[0]), ConnectionError);
    }
}

// Relies on no earlier test in this binary having changed the singleton's connections or enabled
// state.
TEST(Logger, StartsDisabledWithThePipeConnectionHeld) {
    Logger& logger = Logger::instance();
    EXPECT_FALSE(logger.isEnabled());
    EXPECT_EQ(logger.connections(), QStringLiteral("pipe(reconnect=true, reconnect.interval=1s)"));
    EXPECT_EQ(mainLog().name(), QStringLiteral("Main"));
    EXPECT_EQ(logger.appName(), QStringLiteral("log_test"));
    // Enabling with only a pipe connection opens nothing and logging goes on.
    logger.setEnabled(true);
    mainLog().logMessage(QStringLiteral("nobody listens"));
    logger.setEnabled(false);
    // A string that fails to parse throws and leaves the previously held connection string in
    // place.
    EXPECT_THROW(logger.setConnections(QStringLiteral("tcp(")), ConnectionError);
    EXPECT_EQ(logger.connections(), QStringLiteral("pipe(reconnect=true, reconnect.interval=1s)"));
}

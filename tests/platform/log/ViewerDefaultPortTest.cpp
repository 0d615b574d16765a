// The one test that binds the viewer's default port: "tcp()" without options reaches 127.0.0.1:4228.
#include "platform/log/Logger.h"
#include "tests/support/TestViewer.h"

#include <gtest/gtest.h>

using namespace sabrel::log;
using sabrel::test::Viewer;

// The viewer listens on port 4228 before the connections are set, so the connection made on
// enabling finds it. Logging is switched off before any assertion, so an ASSERT that returns early
// cannot leave the singleton enabled. Exactly one record is expected, because nothing here calls
// enterProcess.
TEST(ViewerDefaultPort, TcpWithoutOptionsReachesPort4228) {
    Viewer viewer(4228);
    Logger::instance().setConnections(QStringLiteral("tcp()"));
    Logger::instance().setEnabled(true);
    const bool connected = viewer.accept(5000);
    mainLog().logMessage(QStringLiteral("to the default port"));
    Logger::instance().setEnabled(false);
    ASSERT_TRUE(connected);
    const auto lines = viewer.readAll();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["title"], "to the default port");
}

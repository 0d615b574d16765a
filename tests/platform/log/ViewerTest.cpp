// The logger against a real viewer socket on a free port of 127.0.0.1, so that a viewer of the
// developer's own on the default port changes nothing here.
#include "platform/log/Logger.h"
#include "tests/platform/log/TestViewer.h"

#include <gtest/gtest.h>
#include <thread>

using namespace sabrel::log;
using sabrel::log::test::Viewer;

namespace {

class ViewerTest : public ::testing::Test {
protected:
    void TearDown() override { Logger::instance().setEnabled(false); }
};

} // namespace

TEST_F(ViewerTest, ViewerReceivesProcessEntryThenMessagesInOrder) {
    Viewer viewer;
    Logger::instance().setConnections(viewer.connections());
    Logger::instance().setEnabled(true);
    ASSERT_TRUE(viewer.accept(5000));
    mainLog().enterProcess();
    mainLog().logMessage(QString::fromUtf8("token : ทดสอบ"));
    mainLog().logMessage(QStringLiteral("RtcDataRequestDataReceived>200 OK\r\n{\"a\":1}"));
    std::thread([] {
        mainLog().logError(QStringLiteral("JWT Error : Malformed Compact Serialization"));
    }).join();
    Logger::instance().setEnabled(false);

    const auto lines = viewer.readAll();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0]["kind"], "enterProcess");
    EXPECT_EQ(lines[0]["title"], "log_viewer_test");
    EXPECT_EQ(lines[1]["kind"], "enterThread");
    EXPECT_EQ(lines[1]["title"], "Main Thread");
    EXPECT_EQ(lines[2]["kind"], "message");
    EXPECT_EQ(lines[2]["title"], "token : ทดสอบ");
    EXPECT_EQ(lines[3]["title"], "RtcDataRequestDataReceived>200 OK\r\n{\"a\":1}");
    EXPECT_EQ(lines[4]["kind"], "error");
    EXPECT_EQ(lines[4]["title"], "JWT Error : Malformed Compact Serialization");
    for (const auto& line : lines) {
        EXPECT_EQ(line["source"], "Main");
        EXPECT_EQ(line["app"], "log_viewer_test");
        EXPECT_FALSE(line["host"].get<std::string>().empty());
        EXPECT_FALSE(line["time"].get<std::string>().empty());
    }
}

TEST_F(ViewerTest, WithoutAViewerLoggingGoesOnAndNothingReconnects) {
    Viewer late(0, false);
    Logger::instance().setConnections(late.connections());
    Logger::instance().setEnabled(true); // refused: the one attempt is spent
    for (int i = 0; i < 100; ++i)
        mainLog().logMessage(QStringLiteral("dropped %1").arg(i));

    late.listen();
    mainLog().logMessage(QStringLiteral("still dropped"));
    EXPECT_FALSE(late.accept(300));
}

TEST_F(ViewerTest, AViewerThatGoesAwayCostsOnlyTheDroppedRecords) {
    Viewer viewer;
    Logger::instance().setConnections(viewer.connections());
    Logger::instance().setEnabled(true);
    ASSERT_TRUE(viewer.accept(5000));
    mainLog().logMessage(QStringLiteral("first"));
    EXPECT_NE(viewer.readSome().find("\"first\""), std::string::npos);
    viewer.dropConnection();

    // The peer's reset shows on a later send; none of this may raise or end the process (SIGPIPE).
    for (int i = 0; i < 200; ++i)
        mainLog().logMessage(QStringLiteral("after the viewer left %1").arg(i));
    EXPECT_FALSE(viewer.accept(300)) << "the logger must not reconnect";
}

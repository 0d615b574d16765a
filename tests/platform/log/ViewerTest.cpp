// The logger against a real viewer socket on a free port of 127.0.0.1, so that a viewer of the
// developer's own on the default port changes nothing here.
#include "platform/log/Logger.h"
#include "tests/support/TestViewer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

using namespace sabrel::log;
using sabrel::test::Viewer;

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

// A crash's error entry is the last thing the process says; flushing sends what is queued before it ends.
TEST_F(ViewerTest, AFlushSendsWhatIsQueuedBeforeTheProcessEnds) {
    Viewer viewer;
    EXPECT_EXIT(
        {
            Logger::instance().setConnections(viewer.connections());
            Logger::instance().setEnabled(true);
            for (int i = 0; i < 1000; ++i)
                mainLog().logMessage(QStringLiteral("trace %1").arg(i));
            mainLog().logError(QStringLiteral("last words"));
            Logger::instance().flush();
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    ASSERT_TRUE(viewer.accept(5000));
    const auto lines = viewer.readAll();
    ASSERT_EQ(lines.size(), 1001u);
    EXPECT_EQ(lines.back()["title"], "last words");
}

namespace {

// Far more than the socket buffers of a loopback connection and the sink's queue hold together.
constexpr int kFloodRecords = 6000;
const QString kFloodTitle = QStringLiteral("RtcDataRequestDataReceived>") + QString(4096, u'x');

void flood() {
    for (int i = 0; i < kFloodRecords; ++i)
        mainLog().logMessage(kFloodTitle);
}

} // namespace

// A viewer that takes the connection and stops reading once held every logging call until the send
// timed out: 30 s at a time, on whatever thread logged, the one waiting for a service's answer included.
TEST_F(ViewerTest, AViewerThatStopsReadingNeverHoldsTheLoggingThread) {
    Viewer viewer;
    Logger::instance().setConnections(viewer.connections()); // the default time-out
    Logger::instance().setEnabled(true);
    ASSERT_TRUE(viewer.accept(5000));
    auto logging = std::async(std::launch::async, flood);
    // Far below any send time-out: only a caller that never waits for the viewer gets through.
    ASSERT_EQ(logging.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST_F(ViewerTest, AViewerThatStopsReadingCountsAsAFailedConnection) {
    Viewer viewer;
    Logger::instance().setConnections(QStringLiteral("tcp(port=%1, timeout=200)").arg(viewer.port()));
    Logger::instance().setEnabled(true);
    ASSERT_TRUE(viewer.accept(5000));
    flood();
    std::this_thread::sleep_for(std::chrono::seconds(2)); // ten times the time-out, not reading
    mainLog().logMessage(QStringLiteral("after the viewer failed"));

    // The viewer reads again: it gets what the buffers held, then the end of the connection.
    const auto received = viewer.readUntilClosed(10000);
    ASSERT_TRUE(received.has_value()) << "the connection was not given up";
    EXPECT_LT(received->size(), std::size_t(kFloodRecords) * 4096);
    EXPECT_EQ(received->find("after the viewer failed"), std::string::npos);
    mainLog().logMessage(QStringLiteral("later still"));
    EXPECT_FALSE(viewer.accept(300)) << "the logger must not reconnect";
}

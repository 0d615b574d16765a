/*
 * Tests Capture, which collects the entries written through mainLog() as Records for as long as it
 * exists. enterProcess yields an EnterProcess and an EnterThread record ahead of the entries
 * logged after it; messages() and errors() return the texts of message and error entries only.
 * Entries from several threads are all taken, with each thread's order kept, and a destroyed
 * Capture no longer receives any.
 */
#include "platform/log/Capture.h"
#include "platform/log/Logger.h"

#include <gtest/gtest.h>
#include <thread>

using namespace sabrel::log;

TEST(Capture, RecordsKindsTitlesAndSourceExactly) {
    Capture capture;
    mainLog().enterProcess();
    mainLog().logMessage(QStringLiteral("token : "));
    mainLog().logError(QString::fromUtf8("JWT Error : ผิดพลาด"));
    mainLog().logMessage(QStringLiteral("line one\r\nline two"));

    const auto records = capture.records();
    // Five records: the two from enterProcess, then the three logged entries.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].kind, EntryKind::EnterProcess);
    EXPECT_EQ(records[0].title, QStringLiteral("log_test"));
    EXPECT_EQ(records[1].kind, EntryKind::EnterThread);
    EXPECT_EQ(records[1].title, QStringLiteral("Main Thread"));
    for (const Record& r : records) {
        EXPECT_EQ(r.source, QStringLiteral("Main"));
        EXPECT_EQ(r.appName, QStringLiteral("log_test"));
        EXPECT_FALSE(r.hostName.isEmpty());
    }
    EXPECT_EQ(capture.messages(),
              QStringList({QStringLiteral("token : "), QStringLiteral("line one\r\nline two")}));
    EXPECT_EQ(capture.errors(), QStringList({QString::fromUtf8("JWT Error : ผิดพลาด")}));
}

// Four threads log 200 messages each; threads may interleave, but each thread's own order must
// survive.
TEST(Capture, TakesEntriesFromManyThreadsAndStopsWhenDestroyed) {
    auto capture = std::make_unique<Capture>();
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i)
                mainLog().logMessage(QStringLiteral("%1:%2").arg(t).arg(i));
        });
    }
    for (auto& th : threads)
        th.join();
    const QStringList lines = capture->messages();
    ASSERT_EQ(lines.size(), kThreads * kEach);
    // Each thread's entries keep their order.
    for (int t = 0; t < kThreads; ++t) {
        int next = 0;
        for (const QString& line : lines) {
            if (line.startsWith(QString::number(t) + ':')) {
                EXPECT_EQ(line, QStringLiteral("%1:%2").arg(t).arg(next++));
            }
        }
        EXPECT_EQ(next, kEach);
    }

    // other exists before the first Capture is destroyed, yet holds only "after": a Capture sees
    // no entries logged before it was made, and the destroyed one no longer takes any.
    Capture other;
    capture.reset();
    mainLog().logMessage(QStringLiteral("after"));
    EXPECT_EQ(other.messages(), QStringList({QStringLiteral("after")}));
}

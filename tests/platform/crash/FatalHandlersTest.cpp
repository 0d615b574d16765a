// The crash reporter made process-wide: a dying process leaves an error entry in the process log. Each
// case dies in a child process (a death test); a sink there copies error entries to standard error, where
// the test reads them.
#include "platform/crash/CrashReporter.h"
#include "platform/log/Logger.h"
#include "platform/log/Record.h"

#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/mman.h>

using namespace sabrel;

namespace {

class ErrorEntriesToStderr final : public log::RecordSink {
    void write(const log::Record& record) override {
        if (record.kind == log::EntryKind::Error)
            std::fprintf(stderr, "error entry: %s\n", record.title.toUtf8().constData());
    }
};

// Installs the reporter as the program does, then runs `crash`.
template <class Crash> void dieInstalled(Crash crash) {
    log::Logger::instance().addSink(std::make_shared<ErrorEntriesToStderr>());
    crash::install();
    crash();
}

// A sink that crashes while the logger holds its locks: the report cannot be written.
class CrashingSink final : public log::RecordSink {
    void write(const log::Record&) override { std::raise(SIGSEGV); }
};

void throwUnsupported() {
    throw std::runtime_error("Unsupported document format");
}
void (*volatile thrower)() = throwUnsupported;

void throwFromNoexcept() noexcept {
    thrower();
}

volatile int recursionLimit = 1 << 30; // never reached: the stack runs out first

int recurse(int depth) {
    volatile char frame[1024];
    frame[0] = char(depth);
    if (depth == recursionLimit)
        return 0;
    return depth + recurse(depth + 1) + frame[0];
}

class FatalHandlers : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

} // namespace

TEST_F(FatalHandlers, EachFatalSignalLeavesAnErrorEntryAndKillsTheProcessWithIt) {
    struct Case {
        int signal;
        const char* entry;
    };
    const Case cases[] = {
        {SIGSEGV, "error entry: Fatal signal SIGSEGV \\(segmentation fault\\)"},
        {SIGABRT, "error entry: Fatal signal SIGABRT \\(abort\\)"},
        {SIGBUS, "error entry: Fatal signal SIGBUS \\(bus error\\)"},
        {SIGFPE, "error entry: Fatal signal SIGFPE \\(arithmetic error\\)"},
        {SIGILL, "error entry: Fatal signal SIGILL \\(illegal instruction\\)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        EXPECT_EXIT(dieInstalled([&] { std::raise(c.signal); }), ::testing::KilledBySignal(c.signal),
                    c.entry);
    }
}

TEST_F(FatalHandlers, ARealFaultAndAStackOverflowAreReported) {
    EXPECT_EXIT(dieInstalled([] {
                    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                    *static_cast<volatile int*>(page) = 1;
                }),
                ::testing::KilledBySignal(SIGSEGV), "error entry: Fatal signal SIGSEGV");
    EXPECT_EXIT(dieInstalled([] { std::printf("%d\n", recurse(0)); }), ::testing::KilledBySignal(SIGSEGV),
                "error entry: Fatal signal SIGSEGV");
}

TEST_F(FatalHandlers, TerminateLogsTheExceptionOnceThenAborts) {
    EXPECT_EXIT(dieInstalled([] { throwFromNoexcept(); }), ::testing::KilledBySignal(SIGABRT),
                "error entry: std::terminate: Unsupported document format\n$");
    EXPECT_EXIT(dieInstalled([] { std::terminate(); }), ::testing::KilledBySignal(SIGABRT),
                "error entry: std::terminate\n$");
}

TEST_F(FatalHandlers, AReportThatCannotBeWrittenStillLetsTheProcessEnd) {
    // The crash happens inside the logger, which keeps its lock: the report waits out its time limit.
    EXPECT_EXIT(
        {
            log::Logger::instance().addSink(std::make_shared<CrashingSink>());
            crash::install();
            log::mainLog().logMessage(QStringLiteral("crash in here"));
        },
        ::testing::KilledBySignal(SIGSEGV), "Fatal signal SIGSEGV");
}

TEST_F(FatalHandlers, UninstallPutsBackWhatInstallReplaced) {
    const std::terminate_handler before = std::get_terminate();
    struct sigaction segvBefore {};
    sigaction(SIGSEGV, nullptr, &segvBefore);

    crash::install();
    crash::install(); // a second call changes nothing
    EXPECT_NE(std::get_terminate(), before);
    crash::uninstall();

    struct sigaction segvAfter {};
    sigaction(SIGSEGV, nullptr, &segvAfter);
    EXPECT_EQ(std::get_terminate(), before);
    EXPECT_EQ(segvAfter.sa_sigaction, segvBefore.sa_sigaction);
    EXPECT_EQ(segvAfter.sa_flags & SA_ONSTACK, segvBefore.sa_flags & SA_ONSTACK);
}

// What the crash reporter does with an exception that no code handled: it is shown and logged.
#include "platform/crash/CrashReporter.h"
#include "platform/crash/GuardedApplication.h"
#include "platform/log/Capture.h"

#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace sabrel;

namespace {

// Records what the reporter would show, and puts the default back afterwards.
class ShownMessages {
public:
    ShownMessages() {
        // setPresenter hands back the presenter it replaced; keeping it in previous_ is what lets
        // the destructor restore it.
        previous_ = crash::setPresenter([this](const QString& m) { shown.append(m); });
    }
    ~ShownMessages() { crash::setPresenter(previous_); }
    QStringList shown;

private:
    crash::Presenter previous_;
};

} // namespace

TEST(CrashReporter, AnExceptionEscapingTheEntryRoutineIsShownLoggedAndEndsWithCodeOne) {
    struct Case {
        const char* name;
        std::function<int()> body;
        int exitCode;
        QString message; // empty: nothing reported
    };
    const Case cases[] = {
        {"returns normally", [] { return 0; }, 0, {}},
        {"std::exception", []() -> int { throw std::runtime_error("Unsupported document format"); }, 1,
         QStringLiteral("Unsupported document format")},
        {"UTF-8 message", []() -> int { throw std::runtime_error("ไม่พบไฟล์"); }, 1,
         QString::fromUtf8("ไม่พบไฟล์")},
        {"not a std::exception", []() -> int { throw 42; }, 1, QStringLiteral("Unknown exception")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so each case starts with an empty recorder and capture, and
        // nothing from one case leaks into the next.
        ShownMessages messages;
        log::Capture capture;
        EXPECT_EQ(crash::guardedEntry(c.body), c.exitCode);
        // An empty message means a clean return. For example, "returns normally" expects exit code
        // 0 and two empty lists, while "throw 42" expects {"Unknown exception"} in both lists.
        const QStringList expected = c.message.isEmpty() ? QStringList() : QStringList{c.message};
        EXPECT_EQ(messages.shown, expected);
        // The same text must reach both the presenter and the error log.
        EXPECT_EQ(capture.errors(), expected);
    }
}

TEST(CrashReporter, AnExceptionEscapingAnEventIsReportedAndTheLoopGoesOn) {
    int argc = 1;
    char name[] = "crash_test";
    char* argv[] = {name, nullptr};
    crash::GuardedApplication app(argc, argv);
    ShownMessages messages;
    log::Capture capture;

    bool laterEventRan = false;
    // Each of these first two callbacks throws; the third can only set the flag and quit if their
    // exceptions did not end exec().
    QTimer::singleShot(0, &app, [] { throw std::runtime_error("JWT Error : bad token"); });
    QTimer::singleShot(0, &app, [] { throw 7; });
    QTimer::singleShot(0, &app, [&] {
        laterEventRan = true;
        app.quit();
    });
    app.exec();

    EXPECT_TRUE(laterEventRan);
    // In order: the what() text of the std::exception, then the fixed text for the thrown int.
    const QStringList expected{QStringLiteral("JWT Error : bad token"), QStringLiteral("Unknown exception")};
    EXPECT_EQ(messages.shown, expected);
    EXPECT_EQ(capture.errors(), expected);
}

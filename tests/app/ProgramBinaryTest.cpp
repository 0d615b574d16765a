// The built Sabrel binary, run offscreen from a copy in a temporary folder (so that Sabrel.log.txt and
// storage.ini are the copy's own), watched from outside: what a log viewer on 127.0.0.1:4228 receives,
// what happens to a stale log file, and how the program ends.
#include "ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using sabrel::test::ChildProcess;

namespace {

constexpr int kWaitMs = 20000; // generous: sanitizer builds start slowly

// A log viewer: listens on the fixed port and reads the JSON lines of one connection at a time.
class Viewer {
public:
    Viewer() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(4228);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0)
            ADD_FAILURE() << "cannot listen on 127.0.0.1:4228";
    }
    ~Viewer() {
        closeConnection();
        close(fd_);
    }

    bool accept(int ms) {
        closeConnection();
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) != 1)
            return false;
        conn_ = ::accept(fd_, nullptr, nullptr);
        return conn_ >= 0;
    }
    // The next `count` records, or fewer when they do not come within `ms`.
    std::vector<nlohmann::json> read(std::size_t count, int ms) {
        std::vector<nlohmann::json> lines;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (lines.size() < count) {
            const std::size_t eol = pending_.find('\n');
            if (eol != std::string::npos) {
                lines.push_back(nlohmann::json::parse(pending_.substr(0, eol)));
                pending_.erase(0, eol + 1);
                continue;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{conn_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) != 1)
                break;
            char buf[4096];
            const ssize_t n = ::read(conn_, buf, sizeof buf);
            if (n <= 0)
                break;
            pending_.append(buf, std::size_t(n));
        }
        return lines;
    }

private:
    void closeConnection() {
        if (conn_ >= 0)
            close(conn_);
        conn_ = -1;
        pending_.clear();
    }

    int fd_ = -1;
    int conn_ = -1;
    std::string pending_;
};

bool waitUntil(const std::function<bool()>& condition, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Waits until the program has removed `stale`; fails at once, with the reason, when it ends first.
::testing::AssertionResult waitUntilUp(ChildProcess& sabrel, const QString& stale) {
    bool ended = false;
    if (waitUntil([&] { return !QFileInfo::exists(stale) || (ended = sabrel.waitForExit(0)); }, kWaitMs))
        return ended ? ::testing::AssertionFailure() << "the program ended early: exit code "
                                                     << sabrel.exitCode() << ", signal " << sabrel.killedBy()
                     : ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the stale log file is still there";
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

class SabrelBinary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        chmod(QFile::encodeName(temp_.path()).constData(), 0755); // a child run as nobody must get in
    }

    // A folder of the temporary folder holding a copy of the built binary; returns the folder.
    QString install(const QString& name) {
        const QString folder = temp_.filePath(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(QFile::copy(QStringLiteral(SABREL_BINARY), folder + QStringLiteral("/Sabrel")));
        return folder;
    }
    static ChildProcess::Options optionsFor(const QString& folder, bool asNobody = false) {
        return {folder, {QStringLiteral("QT_QPA_PLATFORM=offscreen")}, asNobody};
    }
    // Asks the program to close its window the way a logout does; it must end cleanly.
    static void expectClosesWithZero(ChildProcess& sabrel, int signal = SIGTERM) {
        sabrel.sendSignal(signal);
        ASSERT_TRUE(sabrel.waitForExit(kWaitMs)) << "the program did not end";
        EXPECT_EQ(sabrel.killedBy(), 0);
        EXPECT_EQ(sabrel.exitCode(), 0);
    }

    QTemporaryDir temp_;
};

} // namespace

TEST_F(SabrelBinary, AViewerReceivesTheProcessEntryAndMainThreadRecordsFirst) {
    Viewer viewer;
    const QString folder = install(QStringLiteral("run"));
    ChildProcess sabrel(folder + QStringLiteral("/Sabrel"), optionsFor(folder));
    ASSERT_TRUE(viewer.accept(kWaitMs)) << "the program never connected to the viewer";

    const auto records = viewer.read(2, kWaitMs);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["kind"], "enterProcess");
    EXPECT_EQ(records[0]["title"], "Sabrel");
    EXPECT_EQ(records[1]["kind"], "enterThread");
    EXPECT_EQ(records[1]["title"], "Main Thread");
    for (const auto& r : records) {
        EXPECT_EQ(r["source"], "Main");
        EXPECT_EQ(r["app"], "Sabrel");
        EXPECT_FALSE(r["host"].get<std::string>().empty());
    }
    expectClosesWithZero(sabrel);
}

TEST_F(SabrelBinary, WithoutAViewerItStartsAndClosesTheSame) {
    const QString folder = install(QStringLiteral("run"));
    const QString stale = folder + QStringLiteral("/Sabrel.log.txt");
    writeFile(stale, "old log\n");
    ChildProcess sabrel(folder + QStringLiteral("/Sabrel"), optionsFor(folder));
    // The stale log goes in the last start-up step, so every module is up once it has gone.
    ASSERT_TRUE(waitUntilUp(sabrel, stale));
    expectClosesWithZero(sabrel);
}

TEST_F(SabrelBinary, TheStaleLogFileIsGoneBeforeTheWindowIsCreatedButADirectoryOrReadOnlyFileStays) {
    // Checked when the process-entry record arrives: the program sends it after every module has started
    // and before it creates the main window.
    enum class Kind { File, ReadOnlyFile, Directory, LinkToDirectory, LinkToFile };
    struct Case {
        const char* name;
        Kind kind;
        bool gone;
    };
    const Case cases[] = {
        {"file", Kind::File, true},
        {"read-only file in a folder that may be written", Kind::ReadOnlyFile, false},
        {"directory", Kind::Directory, false},
        {"link to a directory", Kind::LinkToDirectory, true},
        {"link to a file", Kind::LinkToFile, true},
    };
    Viewer viewer;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = install(QStringLiteral("case%1").arg(n++));
        const QString stale = folder + QStringLiteral("/Sabrel.log.txt");
        const QString target = folder + QStringLiteral("/target");
        switch (c.kind) {
        case Kind::File:
            writeFile(stale, "old log\n");
            break;
        case Kind::ReadOnlyFile:
            writeFile(stale, "old log\n");
            chmod(QFile::encodeName(stale).constData(), 0444);
            break;
        case Kind::Directory:
            ASSERT_TRUE(QDir().mkpath(stale));
            writeFile(stale + QStringLiteral("/inside.txt"), "kept\n");
            break;
        case Kind::LinkToDirectory:
            ASSERT_TRUE(QDir().mkpath(target));
            writeFile(target + QStringLiteral("/inside.txt"), "kept\n");
            ASSERT_TRUE(QFile::link(target, stale));
            break;
        case Kind::LinkToFile:
            writeFile(target, "kept\n");
            ASSERT_TRUE(QFile::link(target, stale));
            break;
        }

        ChildProcess sabrel(folder + QStringLiteral("/Sabrel"), optionsFor(folder));
        ASSERT_TRUE(viewer.accept(kWaitMs));
        ASSERT_EQ(viewer.read(1, kWaitMs).size(), 1u);
        const QFileInfo after(stale);
        EXPECT_EQ(!after.exists() && !after.isSymLink(), c.gone);
        // What a link pointed to is never touched, nor what a directory holds.
        if (c.kind == Kind::Directory) {
            EXPECT_TRUE(QFileInfo::exists(stale + QStringLiteral("/inside.txt")));
        } else if (c.kind == Kind::LinkToDirectory) {
            EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/inside.txt")));
        } else if (c.kind == Kind::LinkToFile) {
            EXPECT_TRUE(QFileInfo::exists(target));
        }
        expectClosesWithZero(sabrel);
    }
}

TEST_F(SabrelBinary, AReadOnlyLogFileInAReadOnlyFolderStaysAndTheProgramStartsAsUsual) {
    // Root ignores file permissions; as root the program runs as nobody, for whom they hold.
    const bool asNobody = geteuid() == 0;
    if (asNobody && !ChildProcess::canRunAsNobody())
        GTEST_SKIP() << "running as root without the right to switch to nobody: permissions cannot be tested";
    const QString folder = install(QStringLiteral("readonly"));
    const QString stale = folder + QStringLiteral("/Sabrel.log.txt");
    writeFile(stale, "old log\n");
    chmod(QFile::encodeName(stale).constData(), 0444);
    chmod(QFile::encodeName(folder).constData(), 0555);

    Viewer viewer;
    ChildProcess sabrel(folder + QStringLiteral("/Sabrel"), optionsFor(folder, asNobody));
    EXPECT_TRUE(viewer.accept(kWaitMs));
    EXPECT_EQ(viewer.read(2, kWaitMs).size(), 2u);
    EXPECT_TRUE(QFileInfo::exists(stale));
    expectClosesWithZero(sabrel); // storage.ini cannot be written here; that is no reason to fail
    chmod(QFile::encodeName(folder).constData(), 0755);
}

// Runs the program until every module is up (its stale log file has gone), then sends `signal`.
void runUntilUpThenSignal(const QString& folder, int signal) {
    const QString stale = folder + QStringLiteral("/Sabrel.log.txt");
    writeFile(stale, "old log\n");
    ChildProcess sabrel(folder + QStringLiteral("/Sabrel"),
                        {folder, {QStringLiteral("QT_QPA_PLATFORM=offscreen")}, false});
    ASSERT_TRUE(waitUntilUp(sabrel, stale));
    sabrel.sendSignal(signal);
    ASSERT_TRUE(sabrel.waitForExit(kWaitMs)) << "the program did not end";
    EXPECT_EQ(sabrel.killedBy(), 0);
    EXPECT_EQ(sabrel.exitCode(), 0);
}

TEST_F(SabrelBinary, ATerminationRequestClosesTheWindowAndTheProgramEndsWithZero) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        runUntilUpThenSignal(install(QStringLiteral("signal%1").arg(signal)), signal);
    }
}

TEST_F(SabrelBinary, ClosingTheWindowWritesItsSettings) {
    const QString folder = install(QStringLiteral("run"));
    runUntilUpThenSignal(folder, SIGTERM);
    QFile settings(folder + QStringLiteral("/storage.ini"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly)) << "storage.ini was not written";
    const QByteArray text = settings.readAll();
    EXPECT_TRUE(text.contains("[MainForm]")) << text.constData();
    EXPECT_TRUE(text.contains("FormVersion=0")) << text.constData();
}

// A bad stored value stops the settings restore during the first show with an error box, before the main
// loop runs. A termination request then must still end the program, not leave it without a window.
TEST_F(SabrelBinary, ATerminationRequestDuringTheStartUpErrorBoxEndsTheProgramWithZero) {
    const QString folder = install(QStringLiteral("bad-setting"));
    writeFile(folder + QStringLiteral("/storage.ini"), "[MainForm]\r\nShowCmd=abc\r\n");
    Viewer viewer;
    ChildProcess sabrel(folder + QStringLiteral("/Sabrel"), optionsFor(folder));
    ASSERT_TRUE(viewer.accept(kWaitMs));
    // The crash reporter logs the error as it puts up its box.
    bool reported = false;
    for (const auto& record : viewer.read(3, kWaitMs))
        reported = reported || record["kind"] == "error";
    ASSERT_TRUE(reported) << "no error entry for the bad setting";
    expectClosesWithZero(sabrel);
}

// storage.ini under the conditions that used to hurt: a long token copy at close, a full disk, a file
// size limit, and files that are no settings file at all.
//
//   settings_file close [LINES...]  time of one closing save of the window's stored controls whose hidden
//                                   token copy holds LINES lines (5000 20000), the file already holding
//                                   the previous close's save, as at every close; and of the restore at
//                                   the first show before it
//   settings_file full              storage.ini on a full file system (a 64 KiB tmpfs in a mount
//                                   namespace of its own; needs root) and under a file size limit of 100
//                                   bytes: its size after one value is written, and how the process ended
//   settings_file odd               the first read of a storage.ini that is a FIFO, a link to /dev/zero, a
//                                   17 MiB file: the time it took and the peak memory, each in a child
//                                   process given 20 s
//
// Run it with QT_QPA_PLATFORM=offscreen where there is no display.

#include "platform/settings/FormStorage.h"
#include "platform/settings/IniFile.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace sabrel::settings;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

QString tokenLines(int lines) {
    QStringList out;
    for (int i = 0; i < lines; ++i)
        out.append(
            QStringLiteral("eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.line-%1-of-a-long-sign-in-answer").arg(i));
    return out.join(u'\n');
}

// The window's stored controls, named as in the real window.
struct Form {
    explicit Form(IniFile& file) : storage(file, window) {
        window.setObjectName(QStringLiteral("MainForm"));
        window.setGeometry(290, 150, 1340, 780);
        for (const char* name : {"LoginEdit", "HospitalCodeEdit", "PasswordEdit"}) {
            auto* edit = new QLineEdit(QStringLiteral("value"), &window);
            edit->setObjectName(QString::fromLatin1(name));
            storage.addText(*edit);
        }
        for (QPlainTextEdit** memo : {&memo1, &memo2}) {
            *memo = new QPlainTextEdit(&window);
            (*memo)->setObjectName(memo == &memo1 ? QStringLiteral("Memo1") : QStringLiteral("Memo2"));
            storage.addLines(**memo);
        }
        for (const char* name : {"CIDColumnCombobox", "DateColumnCombobox", "HospitalCodeColumnCombobox",
                                 "ResultColumnCombobox"}) {
            auto* combo = new QComboBox(&window);
            combo->setObjectName(QString::fromLatin1(name));
            combo->addItems({"A", "B", "C", "D"});
            storage.addItemIndex(*combo);
        }
        ScreenInfo screen;
        screen.size = QSize(1920, 1080);
        screen.pixelsPerInch = 96;
        storage.setScreenInfo([screen] { return screen; });
    }
    QWidget window;
    QPlainTextEdit* memo1 = nullptr;
    QPlainTextEdit* memo2 = nullptr;
    FormStorage storage;
};

int closeTimes(int argc, char** argv) {
    QApplication app(argc, argv);
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {5000, 20000};
    for (int lines : counts) {
        QTemporaryDir dir;
        IniFile file(dir.filePath(QStringLiteral("storage.ini")));
        // The previous close's save, written in one go: the file as every later close finds it.
        QByteArray previous = "[MainForm]\r\nFormVersion=0\r\n\r\n[MainForm\\Memo1_Lines]\r\n";
        const QStringList token = tokenLines(lines).split(u'\n');
        for (int i = 0; i < lines; ++i)
            previous += QStringLiteral("Item%1=%2\r\n").arg(i).arg(token[i]).toLatin1();
        previous += "Count=" + QByteArray::number(lines) + "\r\n\r\n";
        QFile f(file.path());
        if (!f.open(QIODevice::WriteOnly) || f.write(previous) != previous.size())
            return 1;
        f.close();

        Form form(file);
        const auto shown = Clock::now();
        form.storage.restore();
        const double restore = secondsSince(shown);
        const auto start = Clock::now();
        form.storage.save();
        std::printf("close with %6d token lines: %8.3f s, file %lld bytes (first show: %.3f s)\n", lines,
                    secondsSince(start), qlonglong(QFile(file.path()).size()), restore);
    }
    return 0;
}

const QByteArray kStored = "[MainForm]\r\nLoginEdit_Text=somchai\r\nHospitalCodeEdit_Text=10670\r\n"
                           "PasswordEdit_Text=secret\r\nResultColumnCombobox_ItemIndex=4\r\n";

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// Runs `body` in a child process; prints how it ended.
void inChild(const char* what, const std::function<void()>& body, int limitSeconds) {
    std::fflush(stdout);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(unsigned(limitSeconds));
        body();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds = secondsSince(start);
    if (WIFSIGNALED(status))
        std::printf("%-34s ended by signal %d (%s) after %.2f s, peak %ld MiB\n", what, WTERMSIG(status),
                    strsignal(WTERMSIG(status)), seconds, usage.ru_maxrss / 1024);
    else
        std::printf("%-34s exit %d after %.3f s, peak %ld MiB\n", what, WEXITSTATUS(status), seconds,
                    usage.ru_maxrss / 1024);
}

int fullDisk() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("storage.ini"));
    inChild(
        "full file system",
        [&] {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, "size=64k") != 0) {
                std::printf("  cannot mount a small file system here: %s\n", std::strerror(errno));
                return;
            }
            writeBytes(path, kStored);
            // Fill what is left.
            FILE* filler =
                std::fopen(QFile::encodeName(dir.filePath(QStringLiteral("filler"))).constData(), "w");
            const std::string block(4096, 'x');
            while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
                   std::fflush(filler) == 0) {
            }
            std::fclose(filler);
            const qint64 before = QFile(path).size();
            IniFile(path).writeString(QStringLiteral("MainForm"), QStringLiteral("Memo"),
                                      QString(8192, u'x'));
            std::printf("  storage.ini: %lld bytes before, %lld bytes after the write\n", before,
                        qlonglong(QFile(path).size()));
        },
        20);
    // As the process finds itself after a workbook save, which ignores SIGXFSZ, and as it starts.
    for (const auto action : {SIG_IGN, SIG_DFL}) {
        writeBytes(path, kStored);
        inChild(
            action == SIG_IGN ? "file size limit, SIGXFSZ ignored" : "file size limit, SIGXFSZ default",
            [&] {
                signal(SIGXFSZ, action);
                const rlimit limit{100, 100};
                setrlimit(RLIMIT_FSIZE, &limit);
                IniFile(path).writeString(QStringLiteral("MainForm"), QStringLiteral("Memo"),
                                          QStringLiteral("x"));
            },
            20);
        std::printf("  storage.ini: %lld bytes before, %lld bytes after the write\n",
                    qlonglong(kStored.size()), qlonglong(QFile(path).size()));
    }
    return 0;
}

int oddFiles() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("storage.ini"));
    const auto firstRead = [&] {
        const QString login = IniFile(path).readString(
            QStringLiteral("MainForm"), QStringLiteral("LoginEdit_Text"), QStringLiteral("<none>"));
        std::printf("  read %s\n", qPrintable(login));
    };
    mkfifo(QFile::encodeName(path).constData(), 0600);
    inChild("FIFO", firstRead, 20);
    QFile::remove(path);
    QFile::link(QStringLiteral("/dev/zero"), path);
    inChild("link to /dev/zero", firstRead, 20);
    QFile::remove(path);
    writeBytes(path, kStored);
    QFile(path).resize(17 * 1024 * 1024);
    inChild("17 MiB file", firstRead, 20);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "close")
        return closeTimes(argc, argv);
    if (mode == "full")
        return fullDisk();
    if (mode == "odd")
        return oddFiles();
    std::fprintf(stderr, "usage: settings_file close [LINES...] | full | odd\n");
    return 2;
}

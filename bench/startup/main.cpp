// Start-up time and peak memory of the program.
//
//   startup [RUNS]   starts the program RUNS times (11), each in a fresh process, and prints the median
//                    time from process start to the main window shown, and the median peak memory
//
// Each run is this executable started again as a child: it runs the program's own start-up (the same
// module table and entry routine as Sabrel, with the logger enabled and pointed at the viewer port) and
// reports when the main window has been painted for the first time; then it closes the window, which
// shuts the program down as usual. Time runs from just before fork() in the parent to that report. Peak
// memory is the child's maximum resident set over its whole life (wait4). The window system is the one
// QT_QPA_PLATFORM names, offscreen when it is unset. Nothing should listen on port 4228.

#include "app/Program.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kChildFd = "SABREL_STARTUP_BENCH_FD";

// In the child: reports the first paint of the main window on `fd`, then closes the window.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget& window, int fd) : QObject(&window), window_(window), fd_(fd) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Paint && fd_ >= 0) {
            const char line[] = "shown\n";
            [[maybe_unused]] const ssize_t n = ::write(fd_, line, sizeof line - 1);
            ::close(fd_);
            fd_ = -1;
            QTimer::singleShot(0, &window_, &QWidget::close);
        }
        return false;
    }

private:
    QWidget& window_;
    int fd_;
};

int child(int argc, char** argv, int fd) {
    sabrel::app::ProgramHooks hooks;
    hooks.shown = [fd](QWidget& window) { window.installEventFilter(new FirstPaint(window, fd)); };
    return sabrel::app::runProgram(argc, argv, hooks);
}

bool viewerListening() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(4228);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return connected;
}

struct Run {
    double ms = -1;
    long peakKiB = 0;
    int exitCode = -1;
};

Run runOnce(const char* self) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    Run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv(kChildFd, std::to_string(fds[1]).c_str(), 1);
        execl(self, self, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buf[16];
    if (read(fds[0], buf, sizeof buf) > 0)
        run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.peakKiB = usage.ru_maxrss;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

template <class T> T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (const char* fd = std::getenv(kChildFd)) {
        const int n = std::atoi(fd);
        unsetenv(kChildFd);
        return child(argc, argv, n);
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (viewerListening())
        std::printf("warning: something listens on 127.0.0.1:4228; the figures include sending to it\n");

    std::vector<double> times;
    std::vector<long> peaks;
    for (int i = 0; i < runs; ++i) {
        const Run r = runOnce("/proc/self/exe");
        if (r.ms < 0 || r.exitCode != 0) {
            std::printf("run %d failed: exit code %d\n", i + 1, r.exitCode);
            return 1;
        }
        std::printf("run %2d: %7.1f ms to the window shown, peak %6.1f MiB\n", i + 1, r.ms,
                    r.peakKiB / 1024.0);
        times.push_back(r.ms);
        peaks.push_back(r.peakKiB);
    }
    std::printf("startup (%s, %d runs): median %.1f ms to the main window shown, median peak memory %.1f MiB "
                "(goal: under 300 ms and 80 MiB)\n",
                std::getenv("QT_QPA_PLATFORM"), runs, median(times), median(peaks) / 1024.0);
    return 0;
}

// The process-wide part of the crash reporter: std::terminate and the fatal signals.
//
// A signal handler may call only async-signal-safe functions, and the process logger is not one: it
// allocates and takes locks that the crashed thread may hold. So the handler does not log. It writes the
// signal number into a pipe and waits (poll, at most kReportWaitMs) until a reporter thread, started by
// install() and otherwise asleep in read(), has written the error entry through the ordinary logger and
// answered on a second pipe. If the logger is stuck (the crashed thread held its lock, or the heap's), the
// wait runs out and the process ends without the entry. Then the handler puts back the default action and
// raises the signal again, so the process ends as it would have without us (core dump, exit status).
//
// The handler runs on an alternate signal stack on the installing thread, so a stack overflow there can
// still be reported; other threads have none.
#include "platform/crash/CrashReporter.h"

#include "platform/log/Logger.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace sabrel::crash {
namespace {

std::mutex installMutex;
bool installed = false;
std::terminate_handler previousTerminate = nullptr;

QString terminateReport() {
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return QStringLiteral("std::terminate");
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& error) {
        return QStringLiteral("std::terminate: ") + messageOf(error);
    } catch (...) {
        return QStringLiteral("std::terminate: Unknown exception");
    }
}

[[noreturn]] void onTerminate() {
    // abort() below raises SIGABRT; the default action keeps it from being reported a second time.
    std::signal(SIGABRT, SIG_DFL);
    try {
        const QString text = terminateReport();
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        log::mainLog().logError(text);
        log::Logger::instance().flush();
    } catch (...) {
        // Nothing more can be done on the way out.
    }
    std::abort();
}

#ifndef _WIN32

struct FatalSignal {
    int number;
    const char* text; // the error entry and the line on standard error
};

constexpr FatalSignal kFatalSignals[] = {
    {SIGSEGV, "Fatal signal SIGSEGV (segmentation fault)"},
    {SIGABRT, "Fatal signal SIGABRT (abort)"},
    {SIGBUS, "Fatal signal SIGBUS (bus error)"},
    {SIGFPE, "Fatal signal SIGFPE (arithmetic error)"},
    {SIGILL, "Fatal signal SIGILL (illegal instruction)"},
};
constexpr int kSignalCount = int(std::size(kFatalSignals));
constexpr int kReportWaitMs = 2000;

struct sigaction previousActions[kSignalCount];
int requestPipe[2] = {-1, -1}; // handler -> reporter thread: the signal number; 0 stops the thread
int donePipe[2] = {-1, -1};    // reporter thread -> handler: the entry is written
std::atomic<pid_t> reporterThreadId{0};
std::atomic<bool> crashing{false};
std::thread reporter;
std::vector<char> alternateStack;
stack_t previousAlternateStack{};

const FatalSignal* fatalSignal(int number) {
    for (const FatalSignal& s : kFatalSignals) {
        if (s.number == number)
            return &s;
    }
    return nullptr;
}

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= std::size_t(n);
    }
}

// Only async-signal-safe calls from here to the end of onFatalSignal.
void onFatalSignal(int number, siginfo_t*, void*) {
    const int savedErrno = errno;
    if (!crashing.exchange(true)) {
        if (const FatalSignal* s = fatalSignal(number)) {
            writeAll(STDERR_FILENO, s->text, std::strlen(s->text));
            writeAll(STDERR_FILENO, "\n", 1);
        }
        if (gettid() != reporterThreadId.load()) {
            const unsigned char request = static_cast<unsigned char>(number);
            writeAll(requestPipe[1], reinterpret_cast<const char*>(&request), 1);
            pollfd done{donePipe[0], POLLIN, 0};
            while (poll(&done, 1, kReportWaitMs) < 0 && errno == EINTR) {
            }
        }
    } else {
        // Another thread is reporting; let it finish before this one ends the process.
        poll(nullptr, 0, kReportWaitMs);
    }
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(number, &byDefault, nullptr);
    // Pending until this handler returns (the signal is blocked in here); a hardware fault also recurs as
    // soon as the faulting instruction runs again.
    raise(number);
    errno = savedErrno;
}

void reporterLoop() {
    // Process-directed signals go to other threads; this one only waits for requests.
    sigset_t all;
    sigfillset(&all);
    for (const FatalSignal& s : kFatalSignals)
        sigdelset(&all, s.number);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    reporterThreadId = gettid();
    for (;;) {
        unsigned char number = 0;
        const ssize_t n = ::read(requestPipe[0], &number, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || number == 0)
            return;
        try {
            if (const FatalSignal* s = fatalSignal(number)) {
                log::mainLog().logError(QString::fromLatin1(s->text));
                log::Logger::instance().flush(); // the viewer gets it before the process ends
            }
        } catch (...) {
            // The handler's wait runs out; the process ends all the same.
        }
        const unsigned char done = 1;
        writeAll(donePipe[1], reinterpret_cast<const char*>(&done), 1);
    }
}

void installSignalHandlers() {
    if (pipe2(requestPipe, O_CLOEXEC) != 0 || pipe2(donePipe, O_CLOEXEC) != 0)
        return; // without the pipes a crash ends the process unreported, as before
    reporter = std::thread(reporterLoop);

    alternateStack.assign(std::size_t(64 * 1024), '\0');
    stack_t stack{};
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    sigaltstack(&stack, &previousAlternateStack);

    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction action {};
        action.sa_sigaction = onFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(kFatalSignals[i].number, &action, &previousActions[i]);
    }
}

void uninstallSignalHandlers() {
    if (!reporter.joinable())
        return;
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kFatalSignals[i].number, &previousActions[i], nullptr);
    sigaltstack(&previousAlternateStack, nullptr);
    alternateStack.clear();
    alternateStack.shrink_to_fit();

    const unsigned char stop = 0;
    writeAll(requestPipe[1], reinterpret_cast<const char*>(&stop), 1);
    reporter.join();
    reporterThreadId = 0;
    for (int* p : {requestPipe, donePipe}) {
        ::close(p[0]);
        ::close(p[1]);
        p[0] = p[1] = -1;
    }
}

#else

void installSignalHandlers() {}
void uninstallSignalHandlers() {}

#endif

} // namespace

void install() {
    std::lock_guard lock(installMutex);
    if (installed)
        return;
    installed = true;
    previousTerminate = std::set_terminate(onTerminate);
    installSignalHandlers();
}

void uninstall() {
    std::lock_guard lock(installMutex);
    if (!installed)
        return;
    installed = false;
    uninstallSignalHandlers();
    std::set_terminate(previousTerminate);
}

} // namespace sabrel::crash

/*
 * Starts a program with fork and execve, optionally in another working folder and as user and
 * group 65534, then lets a test signal it, poll for its end and read how it ended. The constructor
 * sets pid_, waitForExit fills exitCode_ or signal_ once the child is reaped, and the destructor
 * kills and reaps a child for which neither has been recorded.
 */
#include "ChildProcess.h"

#include <QFile>
#include <chrono>
#include <csignal>
#include <grp.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace sabrel::test {
namespace {

// Groups and group id go first because, once setuid has given up root, the other two calls would
// be refused.
bool becomeNobody() {
    return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

} // namespace

ChildProcess::ChildProcess(const QString& program, const Options& options) {
    const QByteArray path = QFile::encodeName(program);
    const QByteArray folder = QFile::encodeName(options.workingFolder);
    // Both arrays are built before fork, so the child only calls chdir, the id changes and execve.
    std::vector<QByteArray> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const QString& e : options.extraEnvironment)
        env.push_back(e.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(path.constData()), nullptr};

    pid_ = fork();
    if (pid_ == 0) {
        // Exit code 126 marks a failed folder or id change and 127 a failed execve, so a test can
        // tell setup from launch.
        if ((!folder.isEmpty() && chdir(folder.constData()) != 0) || (options.asNobody && !becomeNobody()))
            _exit(126);
        execve(path.constData(), argv, envp.data());
        _exit(127);
    }
}

ChildProcess::~ChildProcess() {
    // A child that waitForExit has already reaped is not sent SIGKILL.
    if (pid_ > 0 && exitCode_ < 0 && signal_ == 0) {
        kill(pid_, SIGKILL);
        waitForExit(5000);
    }
}

void ChildProcess::sendSignal(int signal) {
    if (pid_ > 0)
        kill(pid_, signal);
}

bool ChildProcess::waitForExit(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        // WNOHANG returns at once; the loop polls every 5 ms until the child is reaped, waitpid
        // fails or the deadline passes.
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            if (WIFEXITED(status))
                exitCode_ = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                signal_ = WTERMSIG(status);
            return true;
        }
        if (r < 0 || std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool ChildProcess::canRunAsNobody() {
    // The drop is tried in a throwaway child because setuid cannot be undone; exit code 0 means it
    // worked, and a failed fork gives false.
    const pid_t pid = fork();
    if (pid == 0)
        _exit(becomeNobody() ? 0 : 1);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace sabrel::test

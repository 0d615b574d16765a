#pragma once
// A program started as a child process, for tests that run a built binary from outside.

#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace sabrel::test {

class ChildProcess {
public:
    struct Options {
        QString workingFolder;
        QStringList extraEnvironment; // NAME=value, added to this process's environment
        bool asNobody = false;        // run as user and group 65534 (needs root)
    };

    ChildProcess(const QString& program, const Options& options);
    ~ChildProcess(); // kills a child that is still running

    bool started() const { return pid_ > 0; }
    void sendSignal(int signal);

    // Waits up to `ms` for the child to end. True when it has ended; then exitCode() or killedBy() apply.
    bool waitForExit(int ms);
    int exitCode() const { return exitCode_; }
    int killedBy() const { return signal_; }

    // True when this process may run a child as nobody.
    static bool canRunAsNobody();

private:
    pid_t pid_ = -1;
    int exitCode_ = -1;
    int signal_ = 0;
};

} // namespace sabrel::test

#pragma once
// The process-wide logger. One log source, "Main", carries every entry of the program. Entries reach the
// log viewer only while the logger is enabled with a "tcp()" connection; see ViewerSink.

#include <QString>
#include <memory>
#include <mutex>
#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>

namespace sabrel::log {

class ViewerSink;

// A log source: the name every entry it writes carries.
class Session {
public:
    explicit Session(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {}

    QString name() const;
    void logMessage(const QString& title);
    void logError(const QString& title);
    // A process-entry entry titled with the application name, then a thread-entry entry "Main Thread".
    void enterProcess();

private:
    std::shared_ptr<spdlog::logger> logger_;
};

class Logger {
public:
    static Logger& instance();

    Session& mainSession() { return main_; }

    // The connection string. Starts as "pipe(reconnect=true, reconnect.interval=1s)", which is held but
    // never opened here. Setting it while enabled reopens the connections. Throws ConnectionError on a
    // string that does not parse.
    void setConnections(const QString& connections);
    QString connections() const;

    // Enabling opens the "tcp" connections (one attempt each, on this thread); disabling closes them.
    void setEnabled(bool enabled);
    bool isEnabled() const;

    // Waits until what was logged so far has gone to the viewer, at most about a second: for the last words
    // of a process about to end. Logging itself never waits for the viewer.
    void flush();

    QString appName() const { return appName_; }
    QString hostName() const { return hostName_; }

    // Further destinations for every entry (tests use an in-memory capture).
    void addSink(std::shared_ptr<spdlog::sinks::sink> sink);
    void removeSink(const std::shared_ptr<spdlog::sinks::sink>& sink);

private:
    Logger();
    void openConnections();
    void closeConnections();

    mutable std::mutex mutex_; // guards connections_, enabled_ and viewers_
    QString connections_;
    bool enabled_ = false;
    std::vector<std::shared_ptr<ViewerSink>> viewers_;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks_;
    QString appName_;
    QString hostName_;
    Session main_;
};

// The default log source "Main".
inline Session& mainLog() {
    return Logger::instance().mainSession();
}

} // namespace sabrel::log

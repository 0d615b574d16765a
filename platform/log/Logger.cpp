/*
 * Implements the process-wide logger. A single spdlog logger, "Main", writes into a distribution
 * sink, and the viewer sinks for the tcp connections plus any added sinks hang off that sink. An
 * entry's kind travels as its spdlog level through levelOf, and sinks recover the kind from the
 * level. mutex_ guards the connection string, the enabled flag and the viewer list, and
 * connections are opened and closed only while it is held.
 */
#include "platform/log/Logger.h"

#include "platform/log/Connections.h"
#include "platform/log/ProcessInfo.h"
#include "platform/log/ViewerSink.h"

#include <QByteArray>

namespace sabrel::log {
namespace {

void log(spdlog::logger& logger, EntryKind kind, const QString& title) {
    // The UTF-8 copy must outlive logger.log, because the string_view points into it. RecordSink
    // decodes the payload back with fromUtf8.
    const QByteArray utf8 = title.toUtf8();
    logger.log(levelOf(kind), spdlog::string_view_t(utf8.constData(), std::size_t(utf8.size())));
}

std::shared_ptr<spdlog::logger> makeMainLogger(std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks) {
    auto logger = std::make_shared<spdlog::logger>("Main", std::move(sinks));
    logger->set_level(spdlog::level::trace); // every entry passes; the kinds are not severities
    // No flush per entry: flushing the viewer connection waits for the viewer (see Logger::flush).
    return logger;
}

} // namespace

QString Session::name() const {
    return QString::fromStdString(logger_->name());
}

void Session::logMessage(const QString& title) {
    log(*logger_, EntryKind::Message, title);
}

void Session::logError(const QString& title) {
    log(*logger_, EntryKind::Error, title);
}

void Session::enterProcess() {
    // The title is the executable's file name, captured once when the logger was built.
    log(*logger_, EntryKind::EnterProcess, Logger::instance().appName());
    log(*logger_, EntryKind::EnterThread, QStringLiteral("Main Thread"));
}

Logger& Logger::instance() {
    static Logger logger;
    return logger;
}

// Members are initialised in declaration order. main_ comes last, so sinks_ already exists when
// makeMainLogger shares it.
Logger::Logger()
    : connections_(QStringLiteral("pipe(reconnect=true, reconnect.interval=1s)")),
      sinks_(std::make_shared<spdlog::sinks::dist_sink_mt>()), appName_(executableFileName()),
      hostName_(sabrel::log::hostName()), main_(makeMainLogger(sinks_)) {}

void Logger::setConnections(const QString& connections) {
    parseConnections(connections); // reject a bad string before anything changes
    std::lock_guard lock(mutex_);
    connections_ = connections;
    if (enabled_) {
        // Every viewer is replaced, even one whose entry is unchanged. openConnections parses the
        // new string again; it already passed the check above.
        closeConnections();
        openConnections();
    }
}

QString Logger::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

void Logger::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    // Enabling twice does not open a second set of connections.
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    if (enabled)
        openConnections();
    else
        closeConnections();
}

bool Logger::isEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

void Logger::flush() {
    // The distribution sink flushes each attached sink in turn. ViewerSink's flush waits up to
    // kCloseWait; the other sinks here do nothing.
    sinks_->flush();
}

void Logger::addSink(std::shared_ptr<spdlog::sinks::sink> sink) {
    sinks_->add_sink(std::move(sink));
}

void Logger::removeSink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    sinks_->remove_sink(sink);
}

void Logger::openConnections() {
    // Only "tcp" is opened on this platform; the other kinds are kept in the string and ignored.
    for (const Connection& c : parseConnections(connections_)) {
        if (c.protocol != QLatin1String("tcp"))
            continue;
        // Each tcp entry gets its own sink and makes one connection attempt in the sink's
        // constructor, on the calling thread, while mutex_ is held.
        auto viewer = std::make_shared<ViewerSink>(tcpEndpoint(c));
        viewers_.push_back(viewer);
        sinks_->add_sink(viewer);
    }
}

void Logger::closeConnections() {
    // Removing a viewer from sinks_ stops new entries from reaching it. Clearing viewers_ drops
    // this list's references to the sinks.
    for (const auto& viewer : viewers_)
        sinks_->remove_sink(viewer);
    viewers_.clear();
}

} // namespace sabrel::log

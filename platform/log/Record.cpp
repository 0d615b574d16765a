/*
 * Maps entry kinds to and from spdlog levels and to their wire names, turns a Record into one JSON
 * line, and builds Records from spdlog messages for RecordSink subclasses. levelOf and kindOf are
 * inverse on the four kinds. Any other level read back counts as a plain message.
 */
#include "platform/log/Record.h"

#include <QDateTime>
#include <nlohmann/json.hpp>

namespace sabrel::log {

spdlog::level::level_enum levelOf(EntryKind kind) {
    switch (kind) {
    case EntryKind::Message:
        return spdlog::level::info;
    case EntryKind::Error:
        return spdlog::level::err;
    case EntryKind::EnterProcess:
        return spdlog::level::debug;
    case EntryKind::EnterThread:
        return spdlog::level::trace;
    }
    // Reached only for a value outside the four enumerators.
    return spdlog::level::info;
}

EntryKind kindOf(spdlog::level::level_enum level) {
    switch (level) {
    case spdlog::level::err:
        return EntryKind::Error;
    case spdlog::level::debug:
        return EntryKind::EnterProcess;
    case spdlog::level::trace:
        return EntryKind::EnterThread;
    // info, warn, critical and off all come back as Message, so only the four levels that levelOf
    // produces round-trip.
    default:
        return EntryKind::Message;
    }
}

const char* kindName(EntryKind kind) {
    switch (kind) {
    case EntryKind::Message:
        return "message";
    case EntryKind::Error:
        return "error";
    case EntryKind::EnterProcess:
        return "enterProcess";
    case EntryKind::EnterThread:
        return "enterThread";
    }
    return "message";
}

std::string toJsonLine(const Record& record) {
    // Only whole milliseconds reach the wire; finer precision in the timestamp is dropped.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(record.time.time_since_epoch()).count();
    // ordered_json keeps the keys in this order on the wire.
    const nlohmann::ordered_json j = {
        {"time", QDateTime::fromMSecsSinceEpoch(ms).toString(Qt::ISODateWithMs).toStdString()},
        {"app", record.appName.toStdString()},
        {"host", record.hostName.toStdString()},
        {"source", record.source.toStdString()},
        {"thread", record.threadId},
        {"kind", kindName(record.kind)},
        {"title", record.title.toStdString()},
    };
    // An indent of -1 gives compact output on one line, and a line break inside a title is written
    // as an escape. The replace handler substitutes invalid UTF-8 instead of throwing. With
    // ensure_ascii off, non-ASCII text stays raw UTF-8.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}

} // namespace sabrel::log

#include "platform/log/Logger.h"

namespace sabrel::log {

void RecordSink::sink_it_(const spdlog::details::log_msg& msg) {
    // Application and host names come from the Logger singleton, not from the message.
    const Logger& logger = Logger::instance();
    Record r;
    r.kind = kindOf(msg.level);
    r.title = QString::fromUtf8(msg.payload.data(), qsizetype(msg.payload.size()));
    r.source = QString::fromUtf8(msg.logger_name.data(), qsizetype(msg.logger_name.size()));
    r.appName = logger.appName();
    r.hostName = logger.hostName();
    r.time = msg.time;
    // The id of the thread that logged the entry, as spdlog recorded it.
    r.threadId = msg.thread_id;
    write(r);
}

} // namespace sabrel::log

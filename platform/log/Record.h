#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <spdlog/common.h>
#include <spdlog/sinks/base_sink.h>

namespace sabrel::log {

enum class EntryKind { Message, Error, EnterProcess, EnterThread };

// One log entry as the viewer receives it.
struct Record {
    EntryKind kind = EntryKind::Message;
    QString title;
    QString source;
    QString appName;
    QString hostName;
    std::chrono::system_clock::time_point time;
    std::uint64_t threadId = 0;
};

// spdlog carries our entries; its level says which kind of entry a record is. These two functions are the
// one place where that mapping lives.
spdlog::level::level_enum levelOf(EntryKind kind);
EntryKind kindOf(spdlog::level::level_enum level);

const char* kindName(EntryKind kind);

// The wire form: one JSON object per line, UTF-8, ending in '\n'. A title with line breaks stays one line.
std::string toJsonLine(const Record& record);

} // namespace sabrel::log

namespace sabrel::log {

// A sink that receives our records instead of spdlog's raw messages. Calls are serialised by the sink's
// mutex, so `write` never runs twice at once.
class RecordSink : public spdlog::sinks::base_sink<std::mutex> {
protected:
    virtual void write(const Record& record) = 0;

    void sink_it_(const spdlog::details::log_msg& msg) final;
    void flush_() override {}
};

} // namespace sabrel::log

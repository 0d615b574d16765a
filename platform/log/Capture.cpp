/*
 * Collects log records in memory while a Capture exists: construction registers a shared sink with
 * the Logger singleton, and destruction removes it. The logger calls the sink's write for each
 * record. Readers copy the records under the sink's mutex and keep the titles of one kind.
 */
#include "platform/log/Capture.h"

#include "platform/log/Logger.h"

namespace sabrel::log {

class Capture::Sink final : public RecordSink {
public:
    // Returns a copy, so callers can iterate while records keep arriving.
    std::vector<Record> snapshot() {
        std::lock_guard lock(mutex_);
        return records_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        records_.clear();
    }

private:
    void write(const Record& record) override { records_.push_back(record); }

    std::vector<Record> records_;
};

Capture::Capture() : sink_(std::make_shared<Sink>()) {
    Logger::instance().addSink(sink_);
}

Capture::~Capture() {
    Logger::instance().removeSink(sink_);
}

std::vector<Record> Capture::records() const {
    return sink_->snapshot();
}

// Keeps record order.
static QStringList titlesOf(const std::vector<Record>& records, EntryKind kind) {
    QStringList out;
    for (const Record& r : records) {
        if (r.kind == kind)
            out.append(r.title);
    }
    return out;
}

QStringList Capture::messages() const {
    return titlesOf(records(), EntryKind::Message);
}

QStringList Capture::errors() const {
    return titlesOf(records(), EntryKind::Error);
}

void Capture::clear() {
    sink_->clear();
}

} // namespace sabrel::log

#pragma once

#include "platform/log/Record.h"

#include <QStringList>
#include <memory>
#include <vector>

namespace sabrel::log {

// Keeps every entry of the process logger in memory while it exists; entries may come from any thread.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Record> records() const;
    // The titles of the plain message entries, in order.
    QStringList messages() const;
    // The titles of the error entries, in order.
    QStringList errors() const;
    void clear();

private:
    class Sink;
    std::shared_ptr<Sink> sink_;
};

} // namespace sabrel::log

#pragma once
// What a workbook being loaded may take in memory. Readers charge what they allocate for the model (and
// what they hold while reading); a hostile file then ends with an error rather than exhausting memory.

#include "platform/workbook/Workbook.h"

#include <QString>
#include <cstdint>

namespace sabrel::workbook {

class MemoryBudget {
public:
    static constexpr std::uint64_t kDefaultLimit = std::uint64_t(1) << 30;

    explicit MemoryBudget(std::uint64_t limit = kDefaultLimit) : limit_(limit) {}

    // Throws WorkbookError once the charges pass the limit.
    void charge(std::uint64_t bytes) {
        used_ += bytes;
        if (used_ > limit_)
            throw WorkbookError("The workbook is too large to load");
    }
    void chargeText(const QString& s) { charge(std::uint64_t(s.size()) * 2 + 32); }
    // Gives back what was charged for something freed before the load ends.
    void release(std::uint64_t bytes) { used_ = bytes > used_ ? 0 : used_ - bytes; }

    std::uint64_t used() const { return used_; }
    std::uint64_t limit() const { return limit_; }

private:
    std::uint64_t used_ = 0;
    std::uint64_t limit_;
};

} // namespace sabrel::workbook

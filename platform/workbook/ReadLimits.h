#pragma once
// What loading one file may cost, shared by the readers of the text-based formats (XML Spreadsheet 2003,
// HTML tables, delimited text).

#include "platform/workbook/MemoryBudget.h"
#include "platform/workbook/WorkbookFile.h"

#include <cstdint>
#include <string>

namespace sabrel::workbook {

// The defaults suit any workbook this program is meant for; tests pass less.
struct ReadLimits {
    // Bytes the workbook and what the reader holds beside it may take.
    std::uint64_t memory = MemoryBudget::kDefaultLimit;
    // Parsing work allowed beyond what the cells loaded earn (WorkMeter): well under a second.
    std::uint64_t freeWork = std::uint64_t(384) << 20;
};

// The work of reading, in units of about 1.5 ns of parsing. A file may make a reader work only in
// proportion to what it yields: a fixed allowance, plus some for each cell loaded. Padding (markup
// around no cells, endless empty fields or rows) then ends the load early with `message`.
class WorkMeter {
public:
    static constexpr std::uint64_t kPerCell = 512;

    WorkMeter(std::uint64_t free, std::string message) : free_(free), message_(std::move(message)) {}

    void spend(std::uint64_t units) { spent_ += units; }
    void earn(std::uint64_t units) { earned_ += units; }
    // Throws WorkbookError once the work spent passes the allowance and what was earned.
    void check() const {
        if (spent_ > free_ + earned_)
            throw WorkbookError(message_);
    }

private:
    std::uint64_t free_;
    std::uint64_t spent_ = 0;
    std::uint64_t earned_ = 0;
    std::string message_;
};

} // namespace sabrel::workbook

namespace sabrel::workbook {

// Runs `read`; a WorkbookError it throws gets `context` before its message, unless it is the memory
// budget's own (TooLarge), which says all and which the caller names the file in.
template <typename F> auto withErrorContext(const std::string& context, F&& read) {
    try {
        return read();
    } catch (const UnsupportedFormat&) {
        throw;
    } catch (const TooLarge&) {
        throw;
    } catch (const WorkbookError& e) {
        throw WorkbookError(context + e.what());
    }
}

} // namespace sabrel::workbook

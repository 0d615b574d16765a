#pragma once
// What a workbook being loaded may take in memory. Readers charge what they allocate for the model (and
// what they hold while reading); a hostile file then ends with an error rather than exhausting memory.

#include "platform/workbook/Workbook.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace sabrel::workbook {

// A load that would pass its budget. Readers that know the file name it: see tooLarge.
struct TooLarge : WorkbookError {
    TooLarge() : WorkbookError("The workbook is too large to load") {}
};

// The same error for the file at `path`, named as every load message names it.
inline WorkbookError tooLarge(const QString& path) {
    return WorkbookError("The workbook \"" + path.toStdString() + "\" is too large to load");
}

class MemoryBudget {
public:
    static constexpr std::uint64_t kDefaultLimit = std::uint64_t(1) << 30;

    explicit MemoryBudget(std::uint64_t limit = kDefaultLimit) : limit_(limit) {}

    // Throws TooLarge once the charges pass the limit.
    void charge(std::uint64_t bytes) {
        used_ += bytes;
        if (used_ > limit_)
            throw TooLarge();
    }
    void chargeText(const QString& s) { charge(textBytes(s)); }
    // Charges for the larger buffer (the old one is still held while the elements move) before a vector
    // grows to take `more` elements, and grows it; gives the old buffer back once it is freed.
    template <typename T> void reserveFor(std::vector<T>& v, std::size_t more = 1) {
        if (v.size() + more <= v.capacity())
            return;
        const std::size_t old = v.capacity();
        const std::size_t wanted = std::max({v.size() + more, old * 2, std::size_t(16)});
        charge(heapBlock(std::uint64_t(wanted) * sizeof(T)));
        v.reserve(wanted);
        release(heapBlock(std::uint64_t(old) * sizeof(T)));
    }

    // What the C heap takes for a block of `n` bytes: a header and rounding (glibc: 8 bytes, steps of 16,
    // at least 32; other allocators are close).
    static constexpr std::uint64_t heapBlock(std::uint64_t n) {
        return n == 0 ? 0 : std::max<std::uint64_t>(32, (n + 8 + 15) & ~std::uint64_t(15));
    }
    // The heap block behind a string's characters (its capacity, which may exceed its length); nothing for
    // a string without a block of its own.
    static std::uint64_t textBytes(const QString& s) {
        return s.capacity() == 0 ? 0 : heapBlock(sizeof(QArrayData) + (std::uint64_t(s.capacity()) + 1) * 2);
    }
    // The same for a std::string whose characters do not fit its inline buffer.
    static std::uint64_t textBytes(const std::string& s) {
        return s.capacity() <= 15 ? 0 : heapBlock(s.capacity() + 1);
    }
    // Gives back what was charged for something freed before the load ends.
    void release(std::uint64_t bytes) { used_ = bytes > used_ ? 0 : used_ - bytes; }

    std::uint64_t used() const { return used_; }
    std::uint64_t limit() const { return limit_; }

private:
    std::uint64_t used_ = 0;
    std::uint64_t limit_;
};

} // namespace sabrel::workbook

#pragma once
// The bytes of a BIFF8 stream being written: little-endian fields, records whose length is filled in when
// they end, and strings. Shared by the .xls writer's parts.

#include "platform/workbook/BiffRecords.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <cstdint>
#include <cstring>
#include <vector>

namespace sabrel::workbook::biff {

class Buffer {
public:
    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void u16(std::uint16_t v) {
        u8(std::uint8_t(v));
        u8(std::uint8_t(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(std::uint16_t(v));
        u16(std::uint16_t(v >> 16));
    }
    void f64(double d) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        u32(std::uint32_t(bits));
        u32(std::uint32_t(bits >> 32));
    }
    void zeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    void patch32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes_[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    }
    std::size_t size() const { return bytes_.size(); }

    // Starts a record; end() fills in its length.
    std::size_t begin(std::uint16_t type) {
        u16(type);
        u16(0);
        return size();
    }
    void end(std::size_t bodyStart) {
        const std::size_t length = size() - bodyStart;
        Q_ASSERT(length <= kMaxRecordBody);
        bytes_[bodyStart - 2] = std::uint8_t(length);
        bytes_[bodyStart - 1] = std::uint8_t(length >> 8);
    }

    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

inline bool fitsEightBits(QStringView s) {
    for (QChar c : s) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

// Characters of a string: one byte each when all fit, else UTF-16.
inline void putChars(Buffer& out, QStringView s, bool wide) {
    for (QChar c : s) {
        if (wide)
            out.u16(c.unicode());
        else
            out.u8(std::uint8_t(c.unicode()));
    }
}

// A string with a 16-bit count (or 8-bit, for sheet, font and style names) that fits in its record.
inline void putString(Buffer& out, QStringView s, bool shortCount) {
    const bool wide = !fitsEightBits(s);
    if (shortCount)
        out.u8(std::uint8_t(s.size()));
    else
        out.u16(std::uint16_t(s.size()));
    out.u8(wide ? 1 : 0);
    putChars(out, s, wide);
}

} // namespace sabrel::workbook::biff

#pragma once
// Helpers for the .xls tests: fixture paths, hand-made record streams and whole-model comparison.

#include "platform/workbook/OleCompound.h"
#include "platform/workbook/Workbook.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace sabrel::workbook::test {

inline QString fixture(const char* name) {
    return QStringLiteral(XLS_FIXTURES "/") + QString::fromUtf8(name);
}

// A Workbook stream put together record by record.
class Records {
public:
    Records& add(std::uint16_t type, const std::vector<std::uint8_t>& body) {
        return raw(type, std::uint16_t(body.size()), body);
    }
    // A record whose stated length may differ from its body.
    Records& raw(std::uint16_t type, std::uint16_t length, const std::vector<std::uint8_t>& body) {
        put16(type);
        put16(length);
        bytes.insert(bytes.end(), body.begin(), body.end());
        return *this;
    }
    Records& append(const Records& more) {
        bytes.insert(bytes.end(), more.bytes.begin(), more.bytes.end());
        return *this;
    }
    std::vector<std::uint8_t> bytes;

private:
    void put16(std::uint16_t v) {
        bytes.push_back(std::uint8_t(v));
        bytes.push_back(std::uint8_t(v >> 8));
    }
};

// Little-endian pieces of a record body.
struct Body {
    Body& u8(std::uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Body& u16(std::uint16_t v) { return u8(std::uint8_t(v)).u8(std::uint8_t(v >> 8)); }
    Body& u32(std::uint32_t v) { return u16(std::uint16_t(v)).u16(std::uint16_t(v >> 16)); }
    Body& f64(double d) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        return u32(std::uint32_t(bits)).u32(std::uint32_t(bits >> 32));
    }
    // Characters of an 8-bit string.
    Body& latin(const char* s) {
        for (; *s; ++s)
            u8(std::uint8_t(*s));
        return *this;
    }
    operator std::vector<std::uint8_t>() const { return b; }
    std::vector<std::uint8_t> b;
};

inline std::vector<std::uint8_t> bof(std::uint16_t version, std::uint16_t kind) {
    return Body().u16(version).u16(kind).u16(0).u16(0).u32(0).u32(6);
}

// A workbook of one worksheet "S" whose substream holds `cells` between its BOF and EOF; `globals` go
// between the globals' BOF and the sheet entry.
inline std::vector<std::uint8_t> oneSheetStream(const Records& globals, const Records& cells) {
    Records head;
    head.add(0x0809, bof(0x0600, 0x0005)).append(globals);
    const std::size_t entry = head.bytes.size() + 4 + 9 + 4; // BOUNDSHEET with a one-letter name, EOF
    head.add(0x0085, Body().u32(std::uint32_t(entry)).u8(0).u8(0).u8(1).u8(0).latin("S"));
    head.add(0x000A, {});
    head.add(0x0809, bof(0x0600, 0x0010)).append(cells).add(0x000A, {});
    return head.bytes;
}

// Writes `stream` as the Workbook stream of a compound file in `dir`.
inline QString compoundFile(const QTemporaryDir& dir, const std::vector<std::uint8_t>& stream,
                            const char* name = "crafted.xls") {
    const QString path = dir.filePath(QString::fromUtf8(name));
    ole::writeWorkbookStream(stream, path);
    return path;
}

inline bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every sheet, its name and place, the active sheet, the date system and every row and cell with its
// type, value and number format code.
inline void expectSameWorkbook(const Workbook& a, const Workbook& b) {
    ASSERT_EQ(a.sheetCount(), b.sheetCount());
    EXPECT_EQ(a.activeSheetIndex(), b.activeSheetIndex());
    EXPECT_EQ(a.dateSystem(), b.dateSystem());
    for (int s = 0; s < a.sheetCount(); ++s) {
        const Sheet& x = a.sheet(s);
        const Sheet& y = b.sheet(s);
        EXPECT_EQ(x.name(), y.name());
        ASSERT_EQ(x.rows().size(), y.rows().size()) << x.name().toStdString();
        for (std::size_t r = 0; r < x.rows().size(); ++r) {
            const Row& rx = x.rows()[r];
            const Row& ry = y.rows()[r];
            ASSERT_EQ(rx.index(), ry.index());
            ASSERT_EQ(rx.cells().size(), ry.cells().size()) << "row " << rx.index();
            for (std::size_t c = 0; c < rx.cells().size(); ++c) {
                const Cell& cx = rx.cells()[c];
                const Cell& cy = ry.cells()[c];
                SCOPED_TRACE("sheet " + x.name().toStdString() + " row " + std::to_string(rx.index()) +
                             " column " + std::to_string(cx.column()));
                EXPECT_EQ(cx.column(), cy.column());
                EXPECT_EQ(cx.type(), cy.type());
                EXPECT_EQ(cx.text(), cy.text());
                if (std::isnan(cx.number()))
                    EXPECT_TRUE(std::isnan(cy.number()));
                else
                    EXPECT_TRUE(sameBits(cx.number(), cy.number())) << cx.number() << " vs " << cy.number();
                EXPECT_EQ(a.numberFormat(cx.numberFormat()), b.numberFormat(cy.numberFormat()));
            }
        }
    }
}

} // namespace sabrel::workbook::test

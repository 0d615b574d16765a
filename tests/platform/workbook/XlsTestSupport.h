#pragma once
// Helpers for the .xls tests: fixture paths and hand-made record streams.

#include "platform/workbook/OleCompound.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/WorkbookFile.h"
#include "platform/workbook/XlsFormat.h"
#include "tests/support/TestText.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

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
// between the globals' BOF and the sheet entry. BIFF8 records, or with `version` 0x0500 BIFF5 ones (whose
// sheet entry has no options byte before the name).
inline std::vector<std::uint8_t> oneSheetStream(const Records& globals, const Records& cells,
                                                std::uint16_t version = 0x0600) {
    const bool biff5 = version == 0x0500;
    Records head;
    head.add(0x0809, bof(version, 0x0005)).append(globals);
    // BOUNDSHEET with a one-letter name, then EOF
    const std::size_t entry = head.bytes.size() + 4 + (biff5 ? 8 : 9) + 4;
    Body sheet;
    sheet.u32(std::uint32_t(entry)).u8(0).u8(0).u8(1);
    if (!biff5)
        sheet.u8(0);
    head.add(0x0085, sheet.latin("S"));
    head.add(0x000A, {});
    head.add(0x0809, bof(version, 0x0010)).append(cells).add(0x000A, {});
    return head.bytes;
}

// A workbook whose shared string table holds `count` one-character strings, four bytes each in the file,
// running on through CONTINUE records; no cell uses them. Loaded, each takes a dozen times its size.
inline std::vector<std::uint8_t> tinySharedStrings(std::uint32_t count) {
    Records globals;
    Body body;
    body.u32(count).u32(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (body.b.size() + 4 > 8224) {
            globals.add(globals.bytes.empty() ? 0x00FC : 0x003C, body);
            body = Body();
        }
        body.u16(1).u8(0).u8(std::uint8_t('a' + i % 26));
    }
    globals.add(globals.bytes.empty() ? 0x00FC : 0x003C, body);
    return oneSheetStream(globals, {});
}

// Asserts that reading the file fails as a damaged workbook of this format, naming the file.
inline void expectDamaged(const QString& path, const std::string& what) {
    try {
        readXls(path);
        ADD_FAILURE() << what << ": read without error";
    } catch (const UnsupportedFormat&) {
        ADD_FAILURE() << what << ": taken for another format";
    } catch (const WorkbookError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("damaged"), std::string::npos) << what << ": " << message;
        EXPECT_NE(message.find(path.toStdString()), std::string::npos) << what << ": " << message;
    }
}

// Writes `stream` as the Workbook stream of a compound file in `dir`.
inline QString compoundFile(const QTemporaryDir& dir, const std::vector<std::uint8_t>& stream,
                            const char* name = "crafted.xls") {
    const QString path = dir.filePath(QString::fromUtf8(name));
    ole::writeWorkbookStream(stream, path);
    return path;
}

} // namespace sabrel::workbook::test

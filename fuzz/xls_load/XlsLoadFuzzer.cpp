// Loads fuzzed bytes as an .xls workbook (BIFF8, or BIFF5 when the first BOF says so). Input that starts with
// the compound file signature is the whole file and goes through a file on disk; anything else is taken as
// the Workbook stream and read from memory, so that mutations reach the record decoders quickly rather than
// dying in the container.
//
// Byte mutations seldom keep a record's length field in step with its body, so half of the mutations of a
// bare stream work on whole records instead: resize one (length field and body together), cut the stream
// after one, copy, drop or retype one. Sheet offsets are carried along, so the sheets stay reachable.

#include "platform/workbook/MemoryBudget.h"
#include "platform/workbook/OleCompound.h"
#include "platform/workbook/XlsFormat.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

using namespace sabrel::workbook;

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

struct Record {
    std::size_t offset; // where it stood before the mutation
    std::uint16_t type;
    std::vector<std::uint8_t> body;
};

std::uint16_t u16At(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

// The records of a stream, or nothing when its framing is broken.
std::vector<Record> split(const std::uint8_t* data, std::size_t size) {
    std::vector<Record> records;
    std::size_t pos = 0;
    while (pos + 4 <= size) {
        const std::size_t length = u16At(data + pos + 2);
        if (pos + 4 + length > size)
            return {};
        records.push_back({pos, u16At(data + pos), {data + pos + 4, data + pos + 4 + length}});
        pos += 4 + length;
    }
    return pos == size ? records : std::vector<Record>{};
}

// Writes the records back; BOUNDSHEET offsets that named a record's start name its new start.
std::size_t join(const std::vector<Record>& records, std::uint8_t* data, std::size_t maxSize) {
    std::vector<std::pair<std::size_t, std::size_t>> moved; // old start, new start
    std::size_t pos = 0;
    for (const Record& r : records) {
        moved.push_back({r.offset, pos});
        pos += 4 + r.body.size();
    }
    if (pos > maxSize)
        return 0;
    pos = 0;
    for (const Record& r : records) {
        std::vector<std::uint8_t> body = r.body;
        if (r.type == 0x0085 && body.size() >= 4) {
            const std::size_t old = body[0] | body[1] << 8 | body[2] << 16 | std::size_t(body[3]) << 24;
            for (const auto& [from, to] : moved) {
                if (from == old) {
                    for (int i = 0; i < 4; ++i)
                        body[std::size_t(i)] = std::uint8_t(to >> (8 * i));
                    break;
                }
            }
        }
        data[pos] = std::uint8_t(r.type);
        data[pos + 1] = std::uint8_t(r.type >> 8);
        data[pos + 2] = std::uint8_t(body.size());
        data[pos + 3] = std::uint8_t(body.size() >> 8);
        if (!body.empty())
            std::memcpy(data + pos + 4, body.data(), body.size());
        pos += 4 + body.size();
    }
    return pos;
}

// The records that the reader decodes.
constexpr std::uint16_t kTypes[] = {0x0809, 0x000A, 0x002F, 0x0022, 0x003D, 0x041E, 0x00E0, 0x0085, 0x00FC,
                                    0x003C, 0x0208, 0x0203, 0x027E, 0x00BD, 0x0201, 0x00BE, 0x00FD, 0x0204,
                                    0x00D6, 0x0205, 0x0006, 0x0207, 0x0042, 0x0031, 0x0293, 0x0092, 0x007D,
                                    0x0055, 0x0099, 0x0225, 0x00E5, 0x023E, 0x0041};

} // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    std::minstd_rand random(seed);
    const QByteArray head(reinterpret_cast<const char*>(data), qsizetype(std::min<std::size_t>(size, 8)));
    std::vector<Record> records;
    if (random() % 2 == 0 && !ole::hasSignature(head))
        records = split(data, size);
    if (records.empty())
        return LLVMFuzzerMutate(data, size, maxSize);

    const std::size_t at = random() % records.size();
    Record& r = records[at];
    switch (random() % 5) {
    case 0: { // resize, mostly smaller
        const std::size_t length = random() % (r.body.size() + (random() % 4 == 0 ? 16 : 1));
        r.body.resize(std::min<std::size_t>(length, 0xFFFF), std::uint8_t(random()));
        break;
    }
    case 1: // the stream ends after it
        records.resize(at + 1);
        break;
    case 2:
        records.insert(records.begin() + std::ptrdiff_t(at), r);
        break;
    case 3:
        if (records.size() > 1)
            records.erase(records.begin() + std::ptrdiff_t(at));
        break;
    default:
        r.type = kTypes[random() % std::size(kTypes)];
        break;
    }
    const std::size_t written = join(records, data, maxSize);
    return written > 0 ? written : LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QString path =
        QDir::temp().filePath(QStringLiteral("fuzz_xls_load_%1.xls").arg(qint64(getpid())));
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        MemoryBudget budget;
        Workbook book;
        if (ole::hasSignature(bytes)) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return 0;
            file.write(bytes);
            file.close();
            book = readXls(path, budget);
        } else {
            book = readXlsStream(std::vector<std::uint8_t>(data, data + size), budget);
        }
        // Walk what was read, so that every cell and its style is touched.
        std::size_t cells = 0;
        for (int s = 0; s < book.sheetCount(); ++s) {
            for (const Row& row : book.sheet(s).rows()) {
                for (const Cell& cell : row.cells())
                    cells += book.style(cell.style()).font;
            }
            cells += book.sheet(s).layout().merges.size();
        }
        (void)cells;
    } catch (const WorkbookError&) {
    }
    return 0;
}

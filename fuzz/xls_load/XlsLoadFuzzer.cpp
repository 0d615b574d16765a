// Loads fuzzed bytes as an .xls workbook. Input that starts with the compound file signature is the whole
// file and goes through a file on disk; anything else is taken as the Workbook stream and read from memory,
// so that mutations reach the record decoders quickly rather than dying in the container.

#include "platform/workbook/MemoryBudget.h"
#include "platform/workbook/OleCompound.h"
#include "platform/workbook/XlsFormat.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <unistd.h>

using namespace sabrel::workbook;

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
        // Walk what was read, so that every cell is touched.
        std::size_t cells = 0;
        for (int s = 0; s < book.sheetCount(); ++s) {
            for (const Row& row : book.sheet(s).rows())
                cells += row.cells().size();
        }
        (void)cells;
    } catch (const WorkbookError&) {
    }
    return 0;
}

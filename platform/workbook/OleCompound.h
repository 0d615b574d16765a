#pragma once
// The "Workbook" stream of an OLE2 compound file, read and written through libgsf.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace sabrel::workbook::ole {

// True when the bytes begin with the compound file signature.
bool hasSignature(const QByteArray& file);

// The whole "Workbook" stream of the compound file held in `file`. Throws UnsupportedFormat when the file
// holds no such stream (another kind of compound document, or an older workbook's "Book" stream), and
// WorkbookError naming `path` when the compound file is damaged.
std::vector<std::uint8_t> readWorkbookStream(const QByteArray& file, const QString& path);

// Writes a compound file at `path` holding `stream` as its "Workbook" stream. Throws WorkbookError naming
// `path` when the file cannot be created or written.
void writeWorkbookStream(const std::vector<std::uint8_t>& stream, const QString& path);

} // namespace sabrel::workbook::ole

#pragma once
// The "Workbook" stream of an OLE2 compound file, read and written through libgsf.

#include "platform/workbook/MemoryBudget.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace sabrel::workbook::ole {

// True when the bytes begin with the compound file signature.
bool hasSignature(const QByteArray& file);

// The whole workbook stream of the compound file held in `file`: "Workbook", or failing that "Book", in
// any letter case (compound file names are compared without regard to case). Throws UnsupportedFormat when
// the file holds neither (another kind of compound document), the error of passwordProtected for an
// encrypted Office Open XML package, and WorkbookError naming `path` when the compound file is damaged. The
// stream's bytes are charged to `budget`, when given, before they are allocated.
std::vector<std::uint8_t> readWorkbookStream(const QByteArray& file, const QString& path,
                                             MemoryBudget* budget = nullptr);

// The error for a workbook at `path` (or, empty, one read from memory) that is encrypted with a password.
WorkbookError passwordProtected(const QString& path);

// Writes a compound file at `path` holding `stream` as its "Workbook" stream. Throws WorkbookError naming
// `path` when the file cannot be created or written.
void writeWorkbookStream(const std::vector<std::uint8_t>& stream, const QString& path);

} // namespace sabrel::workbook::ole

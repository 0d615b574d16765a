// Temporary: stands in for the .xls reader and writer until they are merged; every .xls is unsupported.
#include "platform/workbook/WorkbookFile.h"
#include "platform/workbook/XlsFormat.h"

namespace sabrel::workbook {

Workbook readXls(const QString&) {
    throw UnsupportedFormat();
}

void writeXls(const Workbook&, const QString&) {
    throw UnsupportedFormat();
}

} // namespace sabrel::workbook

// Feeds arbitrary bytes to the XML Spreadsheet 2003 reader.
#include "fuzz/LoadAndShow.h"
#include "platform/workbook/XmlSpreadsheetFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return sabrel::fuzz::loadAndShow(data, size,
                                     [](QByteArrayView bytes, const sabrel::workbook::ReadLimits& limits) {
                                         return sabrel::workbook::readXmlSpreadsheet(bytes, limits);
                                     });
}

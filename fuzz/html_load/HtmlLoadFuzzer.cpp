// Feeds arbitrary bytes to the web page table reader.
#include "fuzz/LoadAndShow.h"
#include "platform/workbook/HtmlTableFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return sabrel::fuzz::loadAndShow(
        data, size, [](QByteArrayView bytes, const sabrel::workbook::ReadLimits& limits) {
            return sabrel::workbook::readHtmlTables(bytes, QStringLiteral("page"), limits);
        });
}

// Feeds arbitrary bytes to the delimited text reader.
#include "fuzz/LoadAndShow.h"
#include "platform/workbook/DelimitedTextFormat.h"

// loadAndShow sniffs the bytes, calls this reader with limits of 256 and 64 MiB, shows every cell
// and silently passes only WorkbookError.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return sabrel::fuzz::loadAndShow(
        data, size, [](QByteArrayView bytes, const sabrel::workbook::ReadLimits& limits) {
            return sabrel::workbook::readDelimitedText(bytes, QStringLiteral("list"), limits);
        });
}

// Decompiles fuzzed formula tokens. The input is a header (origin, the cell's row and column, the length of
// the tokens), the tokens and the extra data. The context is that of the fixture the seeds come from
// (fixtures/xls/libreoffice_formulas.xls), with the input itself added as one more BOUNDSHEET, SUPBOOK,
// EXTERNSHEET and NAME record, so that the context's record decoders are fuzzed as well.

#include "platform/workbook/BiffFormula.h"
#include "platform/workbook/BiffRecords.h"

#include <QString>

#include <cstdlib>
#include <vector>

using namespace sabrel::workbook;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<std::uint8_t> sheetRecord(const char16_t* name) {
    const QString s = QString::fromUtf16(name);
    std::vector<std::uint8_t> body{0, 0, 0, 0, 0, 0, std::uint8_t(s.size()), 1};
    for (QChar c : s) {
        body.push_back(std::uint8_t(c.unicode()));
        body.push_back(std::uint8_t(c.unicode() >> 8));
    }
    return body;
}

FormulaContext baseContext() {
    FormulaContext c;
    for (const char16_t* name : {u"Bookings", u"ชีต สอง", u"ชีต", u"Bob's", u"2020", u"A1", u"Other"})
        c.addRecord(biff::BoundSheet, sheetRecord(name));
    c.addRecord(biff::SupBook, Bytes{7, 0, 1, 4});
    std::vector<std::uint8_t> ranges{8, 0};
    for (std::uint8_t i = 0; i < 7; ++i)
        ranges.insert(ranges.end(), {0, 0, i, 0, i, 0});
    ranges.insert(ranges.end(), {0, 0, 0, 0, 6, 0});
    c.addRecord(biff::ExternSheet, ranges);
    // The print area (built-in, on the first sheet) and "Rate".
    c.addRecord(biff::Name, Bytes{0x20, 0, 0,    1, 11, 0, 0, 0, 1, 0, 0, 0, 0, 0,
                                  0,    6, 0x3B, 0, 0,  0, 0, 9, 0, 0, 0, 7, 0});
    c.addRecord(biff::Name, Bytes{0, 0, 0,   4,   7,   0,   0,    0, 0, 0, 0, 0, 0,
                                  0, 0, 'R', 'a', 't', 'e', 0x3A, 0, 0, 1, 0, 5, 0});
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6)
        return 0;
    static const FormulaContext base = baseContext();
    FormulaContext context = base;
    const std::span<const std::uint8_t> input(data, size);
    for (std::uint16_t type : {biff::BoundSheet, biff::SupBook, biff::ExternSheet, biff::Name})
        context.addRecord(type, input);

    const auto origin = FormulaOrigin(data[0] % 3);
    const CellPosition at{biff::u16(data + 1), data[3]};
    const std::size_t length = std::min<std::size_t>(biff::u16(data + 4), size - 6);
    const FormulaText f =
        decompileFormula(input.subspan(6, length), input.subspan(6 + length), context, at, origin);
    if (f.isFormula() && f.text.size() > 8192)
        std::abort();
    if (f.kind != FormulaText::Kind::Formula && f.kind != FormulaText::Kind::Anchor && f.text.isEmpty())
        std::abort(); // a failure always says why
    return 0;
}

#pragma once
// The built-in functions that BIFF8 formulas call by number.

#include <cstdint>

namespace sabrel::workbook::biff {

struct BiffFunction {
    const char* name;
    // A function whose least and greatest argument counts are equal is called with a fixed count (its
    // token carries no count); the others carry their count in the token.
    std::uint8_t minArgs;
    std::uint8_t maxArgs;
    bool fixed() const { return minArgs == maxArgs; }
};

// The function of that number, or nullptr for a number that names none (255 is the call of a function that
// the workbook or an add-in defines, not a built-in one).
const BiffFunction* builtInFunction(std::uint16_t index);

} // namespace sabrel::workbook::biff

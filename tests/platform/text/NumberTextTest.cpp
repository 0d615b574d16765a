/*
 * parseInt32 takes a whole text or nothing. It accepts leading spaces and one sign, then decimal
 * digits, or hex after $, 0x or X, with nothing after them. Decimal values must fit int32, while
 * hex may use all 32 bits, so $FFFFFFFF is -1. floatToGeneral prints up to fifteen significant
 * digits and switches to E notation when the decimal exponent is 15 or more, or below -4.
 */
#include "platform/text/NumberText.h"

#include <gtest/gtest.h>

using namespace sabrel::text;

TEST(ParseInt32, ReadsWholeTextsOnly) {
    struct Case {
        const char* in;
        std::optional<std::int32_t> out;
    } cases[] = {
        {"15", 15},
        {"06", 6},
        {" 15", 15},
        {"   -7", -7},
        {"+8", 8},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"$1F", 31},
        {"0x1f", 31},
        {"X10", 16},
        {"-$1", -1},
        {"$FFFFFFFF", -1},
        {"$80000000", std::numeric_limits<std::int32_t>::min()},
        {"$100000000", std::nullopt},
        {"0x", std::nullopt},
        {"$", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"15 ", std::nullopt},
        {"2564 10", std::nullopt},
        {"1a", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"\t1", std::nullopt},
        {"1.5", std::nullopt},
        {"08:00:00", std::nullopt},
    };
    // A tab or a trailing space rejects the text, so "15 " is nullopt while " 15" is 15.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(parseInt32(QString::fromLatin1(c.in)), c.out);
    }
    // strToIntDef gives its default, 0 unless one is passed, where parseInt32 gives nullopt.
    EXPECT_EQ(strToIntDef(QStringLiteral("abc")), 0);
    EXPECT_EQ(strToIntDef(QStringLiteral("abc"), -1), -1);
}

TEST(FloatToGeneral, FifteenSignificantDigitsScientificOnlyWhenNeeded) {
    struct Case {
        double in;
        const char* out;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-42, "-42"},
        {1.5, "1.5"},
        {0.1, "0.1"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {1234567890123.0, "1234567890123"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1E15"},
        {1234567890123456.0, "1.23456789012346E15"},
        {1.5e20, "1.5E20"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {0.00001, "1E-5"},
        {-2.5e-10, "-2.5E-10"},
        {44362.5, "44362.5"},
        {100.0, "100"},
        {0.1 + 0.2, "0.3"},
    };
    // -0.0 prints as "0", and 0.1 + 0.2 rounds to "0.3" at fifteen digits.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(floatToGeneral(c.in), QString::fromLatin1(c.out));
    }
}

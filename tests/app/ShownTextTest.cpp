/*
 * Checks that shownText returns a text of up to kShownTextLimit UTF-16 units unchanged, and
 * otherwise returns the units before the cut followed by kShownTextMark, never splitting a
 * surrogate pair.
 */
#include "app/ShownText.h"

#include <gtest/gtest.h>

using namespace sabrel::app;

TEST(ShownText, CutsALongTextAndMarksThatItGoesOn) {
    // Cases are built from the limit so they hold for any kShownTextLimit: with a limit L, L/2
    // line breaks plus L x's keep the line breaks and L/2 x's before the mark.
    const QString limit(kShownTextLimit, u'x');
    const QString clef = QString::fromUtf16(u"\U0001D11E"); // two UTF-16 units
    struct Case {
        const char* name;
        QString in;
        QString out;
    } cases[] = {
        {"empty", QString(), QString()},
        {"short", QStringLiteral("Processing slot time > 09:00:00"),
         QStringLiteral("Processing slot time > 09:00:00")},
        {"exactly the limit", limit, limit},
        {"one more", limit + u'y', limit + kShownTextMark},
        {"lines count as one text", QString(kShownTextLimit / 2, u'\n') + limit,
         QString(kShownTextLimit / 2, u'\n') + limit.left(kShownTextLimit / 2) + kShownTextMark},
        {"a character of two units across the cut goes whole", limit.left(kShownTextLimit - 1) + clef,
         limit.left(kShownTextLimit - 1) + kShownTextMark},
        {"a character of two units before the cut stays", limit.left(kShownTextLimit - 2) + clef + u'z',
         limit.left(kShownTextLimit - 2) + clef + kShownTextMark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = shownText(c.in);
        // The size check reports both numbers when it fails, while the equality check only reports
        // false.
        EXPECT_EQ(out.size(), c.out.size());
        EXPECT_TRUE(out == c.out);
    }
}

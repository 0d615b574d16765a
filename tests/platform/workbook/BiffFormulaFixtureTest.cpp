// Formulas written into .xls by another program (LibreOffice, see fixtures/xls/README.md) and the text each
// must come back as. The expected texts are what LibreOffice and openpyxl read from the same file
// (fixtures/xls/expected_formulas.py); the few rows where ours differ say why.

#include "XlsTestSupport.h"

#include "platform/workbook/BiffFormula.h"
#include "platform/workbook/BiffRecords.h"

#include "tests/support/FileBytes.h"

#include <QFile>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace sabrel::workbook {
namespace {

using namespace biff;

struct Tokens {
    std::vector<std::uint8_t> rgce;
    std::vector<std::uint8_t> rgcb;
    FormulaOrigin origin = FormulaOrigin::Cell;
};

// Splits a formula-bearing body at `at` (where the 16-bit token length stands) into tokens and extra data.
Tokens tokensAt(const std::vector<std::uint8_t>& body, std::size_t at) {
    const std::size_t cce = u16(&body[at]);
    return {{body.begin() + std::ptrdiff_t(at + 2), body.begin() + std::ptrdiff_t(at + 2 + cce)},
            {body.begin() + std::ptrdiff_t(at + 2 + cce), body.end()}};
}

QString cellName(CellPosition p) {
    QString letters;
    for (int c = p.column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar('A' + (c - 1) % 26));
    return letters + QString::number(p.row + 1);
}

// A small walk over the records of the fixture's Workbook stream: the globals feed the formula context,
// each sheet's FORMULA records are decompiled, through their SHRFMLA or ARRAY record where they point to
// one. Gives "Sheet!A1" -> text, or the failure's reason in brackets.
class FixtureFormulas {
public:
    explicit FixtureFormulas(const char* name) {
        const std::vector<std::uint8_t> stream =
            ole::readWorkbookStream(sabrel::test::readFileBytes(test::fixture(name)), test::fixture(name));
        std::size_t pos = 0;
        int sheet = -1;
        std::map<std::pair<int, int>, Tokens> anchored; // shared and array formulas by their first cell
        std::vector<std::pair<CellPosition, Tokens>> cells;
        std::vector<std::uint8_t> pending; // a globals record, joined with its CONTINUE records
        std::uint16_t pendingType = 0;
        const auto flush = [&] {
            if (pendingType != 0)
                context.addRecord(pendingType, pending);
            pendingType = 0;
        };
        while (pos + 4 <= stream.size()) {
            const std::uint16_t type = u16(&stream[pos]);
            const std::size_t size = u16(&stream[pos + 2]);
            const std::vector<std::uint8_t> body(stream.begin() + std::ptrdiff_t(pos + 4),
                                                 stream.begin() + std::ptrdiff_t(pos + 4 + size));
            pos += 4 + size;
            if (sheet < 0) {
                if (type == Continue) {
                    pending.insert(pending.end(), body.begin(), body.end());
                    continue;
                }
                flush();
                pending = body;
                pendingType = type;
            }
            if (type == Eof) {
                flush();
                if (sheet >= 0)
                    finishSheet(sheet, anchored, cells);
                ++sheet;
                anchored.clear();
                cells.clear();
            } else if (type == Formula) {
                cells.push_back({{u16(&body[0]), u16(&body[2])}, tokensAt(body, 20)});
            } else if (type == ShrFmla) {
                anchored[{u16(&body[0]), body[4]}] = tokensAt(body, 8);
                anchored[{u16(&body[0]), body[4]}].origin = FormulaOrigin::Shared;
            } else if (type == Array) {
                anchored[{u16(&body[0]), body[4]}] = tokensAt(body, 12);
            }
        }
    }

    FormulaContext context;
    std::map<QString, QString> texts;

private:
    void finishSheet(int sheet, const std::map<std::pair<int, int>, Tokens>& anchored,
                     const std::vector<std::pair<CellPosition, Tokens>>& cells) {
        const QString prefix = context.sheets().at(std::size_t(sheet)).value_or(QString()) + QLatin1Char('!');
        for (const auto& [at, tokens] : cells) {
            FormulaText f = decompileFormula(tokens.rgce, tokens.rgcb, context, at);
            if (f.kind == FormulaText::Kind::Anchor) {
                const auto it = anchored.find({f.anchor.row, f.anchor.column});
                f = it == anchored.end()
                        ? FormulaText{FormulaText::Kind::Damaged, QStringLiteral("no anchor"), {}}
                        : decompileFormula(it->second.rgce, it->second.rgcb, context, at, it->second.origin);
            }
            texts[prefix + cellName(at)] =
                f.isFormula() ? f.text : QLatin1Char('[') + f.text + QLatin1Char(']');
        }
    }
};

struct Row {
    const char* cell;
    const char* text;
};

// As expected_formulas.py prints them, but for the rows marked.
const Row kFormulas[] = {
    {"G2", "LEFT(A2,13)"},
    {"G3", "SUM(B2:B10)"},
    {"G4", "Other!A1"},
    {"G5", "'ชีต สอง'!A1+1"},
    {"G6", "ชีต!A1"},
    {"G7", "'Bob''s'!A1"},
    {"G8", "'2020'!A1"},
    {"G9", "'A1'!A1"}, // LibreOffice: A1!A1, which reads as a cell and then fails
    {"G10", "SUM(Bookings:Other!B1:B1)"},
    {"G11", "SUM('ชีต สอง'!A1:B1)"},
    {"G12", "(1+2)*3"},
    {"G13", "-F2^2"},
    {"G14", "F2%"},
    {"G15", "$F$2+F$2+$F2"},
    {"G16", "IF(F2>2,\"big\",\"small\")"},
    {"G17", "CHOOSE(2,F2,F3,F4)"},
    {"G18", "VLOOKUP(F2,F2:G5,2,)"},
    {"G19", "\"say \"\"hi\"\"\"&A2"},
    {"G20", "AND(TRUE,FALSE)"}, // LibreOffice: AND(TRUE(),FALSE()); the tokens hold Boolean constants
    {"G21", "Rate*F2"},
    {"G22", "SUM({1,2;3,4})"},
    {"G23", "MAX(F2,F3,F4,10)"},
    {"G24", "SUM(F:F)"},
    {"G25", "SUM(F2:F4 F3:G5)"},
    {"G26", "SUM((F2,F3))"}, // LibreOffice: SUM((F2~F3)), its own union operator
    {"G27", "NOW()"},
    {"G28", "PI()"},
    {"G29", "ROUND(F2,2)"},
    {"G30", "F2<>F3"},
    {"G31", "F2<=F3"},
    {"G32", "F2>=F3"},
    {"G33", "2^3^2"},
    {"G34", "-(1+2)"},
    {"G35", "+F2"},
    {"G36", "0.5+123456789012345"},
    {"G37", "1E+100"},
    {"G38", "CONCATENATE(A2,\"-\",F2)"},
    {"G39", "SUM(F2:F4)/COUNT(F2:F4)"},
    {"G40", "IF(F2>1,IF(F3>1,1,2),3)"},
    {"G41", "1+2*3-4/5"},
    {"G42", "F2&(F3=\"x\")"}, // LibreOffice: F2&F3="x", which reads as (F2&F3)="x"; its tokens compare first
    {"G43", "INDEX(F2:F10,3)"},
    {"G44", "SUMIF(F2:F10,\">3\")"},
    {"G45", "DATE(2564-543,6,15)"},
    {"G46", "Other!$A$1:B$2"},
    {"G47", "ISBLANK(Other!B1)"},
    // A column filled down (one shared formula) and an array formula.
    {"H2", "F2*2"},
    {"H6", "F6*2"},
    {"H10", "F10*2"},
    {"J2", "SUM(F2:F4*F2:F4)"},
};

TEST(BiffFormulaFixture, GivesTheTextThatAnotherReaderGives) {
    const FixtureFormulas file("libreoffice_formulas.xls");
    for (const Row& row : kFormulas) {
        const QString cell = QStringLiteral("Bookings!") + QLatin1String(row.cell);
        SCOPED_TRACE(cell.toStdString());
        ASSERT_TRUE(file.texts.count(cell));
        EXPECT_EQ(file.texts.at(cell), QString::fromUtf8(row.text));
    }
    // Every formula of the file is in the table above.
    EXPECT_EQ(file.texts.size(), std::size(kFormulas) + 6); // H3..H9 but H6
}

// Every built-in function that LibreOffice writes by number, against the function table: its name, and
// whether it is called with a fixed argument count.
TEST(BiffFormulaFixture, KnowsEveryFunctionThatAnotherWriterWrites) {
    const FixtureFormulas file("libreoffice_functions.xls");
    QFile expected(test::fixture("libreoffice_functions.txt"));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly | QIODevice::Text));
    std::size_t count = 0;
    while (!expected.atEnd()) {
        const QStringList line = QString::fromUtf8(expected.readLine()).trimmed().split(QLatin1Char('\t'));
        ASSERT_EQ(line.size(), 2);
        SCOPED_TRACE(line[1].toStdString());
        ASSERT_TRUE(file.texts.count(line[0]));
        EXPECT_EQ(file.texts.at(line[0]), line[1]);
        ++count;
    }
    EXPECT_EQ(count, file.texts.size());
    EXPECT_GT(count, 200u);
}

TEST(BiffFormulaFixture, GivesTheFormulasOfDefinedNames) {
    const FixtureFormulas file("libreoffice_formulas.xls");
    std::map<QString, QString> names;
    for (const FormulaContext::DefinedName& name : file.context.names()) {
        const FormulaText f =
            decompileFormula(name.tokens, name.extra, file.context, {}, FormulaOrigin::Name);
        ASSERT_TRUE(f.isFormula()) << f.text.toStdString();
        names[name.text] = f.text;
    }
    // LibreOffice writes the print area both as the built-in name and as a plain name of that spelling.
    EXPECT_EQ(names, (std::map<QString, QString>{{"Rate", "Bookings!$F$2"},
                                                 {"_xlnm.Print_Area", "Bookings!$A$1:$H$10"}}));
    ASSERT_FALSE(file.context.names().empty());
    EXPECT_EQ(file.context.names()[0].builtIn, std::optional<std::uint8_t>(0x06));
    EXPECT_EQ(file.context.names()[0].sheet, 0);
}

} // namespace
} // namespace sabrel::workbook

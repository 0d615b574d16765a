// The program's module run and its two application-wide modules, in this process.
#include "app/Program.h"
#include "app/ZotApplicationConstUnit.h"
#include "app/ZotApplicationUtil.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

using namespace sabrel::app;

namespace {

// Every start and stop call made by the table's steps, in order; cleared before each case.
std::vector<std::string> calls;

// Each letter gives its own function, so one template serves several steps and the record names
// which step ran.
template <char Name> void start(ProgramContext&) {
    calls.push_back(std::string("start ") + Name);
}
template <char Name> void stop(ProgramContext&) {
    calls.push_back(std::string("stop ") + Name);
}
// Records its start before throwing, so the list shows that the failing step was entered; its stop
// is never called.
void failToStart(ProgramContext&) {
    calls.push_back("start X");
    throw std::runtime_error("cannot start X");
}

} // namespace

TEST(ModuleRun, StopsWhatStartedInExactlyTheReverseOrder) {
    struct Case {
        const char* name;
        std::vector<ModuleStep> table;
        bool throws;
        std::vector<std::string> calls;
    };
    // A step with neither start nor stop, such as "none", is passed over in both directions.
    const Case cases[] = {
        {"all start",
         {{"A", start<'A'>, stop<'A'>},
          {"none", nullptr, nullptr},
          {"B", start<'B'>, stop<'B'>},
          {"C", start<'C'>, stop<'C'>}},
         false,
         {"start A", "start B", "start C", "stop C", "stop B", "stop A"}},
        {"a start-up step fails: what started stays up until the run ends, what follows never starts",
         {{"A", start<'A'>, stop<'A'>},
          {"B", start<'B'>, stop<'B'>},
          {"X", failToStart, stop<'X'>},
          {"C", start<'C'>, stop<'C'>}},
         true,
         {"start A", "start B", "start X", "|", "stop B", "stop A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        int argc = 0;
        ProgramContext context{argc, nullptr, nullptr};
        {
            // The started steps are stopped when run is destroyed at the end of this block, not
            // when startAll throws, which the "|" marker shows.
            ModuleRun run(c.table, context);
            if (c.throws)
                EXPECT_THROW(run.startAll(), std::runtime_error);
            else
                run.startAll();
            if (c.throws)
                calls.push_back("|"); // nothing has stopped yet
        }
        EXPECT_EQ(calls, c.calls);
    }
}

// Both modules are process-wide, so they must be down when the test begins, and they are shut down
// in the reverse order of their start-up.
TEST(ApplicationModules, HoldTheirValuesFromStartUpToShutDown) {
    namespace C = ZotApplicationConstUnit;
    namespace U = ZotApplicationUtil;
    ASSERT_FALSE(C::isStarted());
    ASSERT_FALSE(U::isStarted());
    C::startUp();
    U::startUp();

    const C::State& c = C::state();
    EXPECT_EQ(c.ApplicationVersion, QStringLiteral("4.63.10.27"));
    EXPECT_EQ(c.CompanyCode, QStringLiteral("Zot"));
    EXPECT_EQ(c.Date, QDateTime(QDate(2020, 2, 6), QTime(0, 0)));
    EXPECT_EQ(c.IntegerValue, 10);
    EXPECT_EQ(c.Flags[0] | c.Flags[1], 0);
    EXPECT_EQ(c.StartTick >> 32, 0) << "a 32-bit tick count";
    for (std::size_t i = 0; i < c.Lists.size(); ++i)
        EXPECT_EQ(c.Lists[i].sorted, i == 5) << i;
    for (std::size_t i = 0; i < U::state().Lists.size(); ++i)
        EXPECT_EQ(U::state().Lists[i].sorted, i == 2) << i;
    for (const QVariant& v : c.Variants)
        EXPECT_FALSE(v.isValid());

    // The two language tables pair each code with its language.
    const auto english = std::find(C::LanguageNames.begin(), C::LanguageNames.end(), u"English");
    const auto thai = std::find(C::LanguageNames.begin(), C::LanguageNames.end(), u"Thai");
    // A name's position in LanguageNames picks its code at the same position in LanguageCodes.
    EXPECT_EQ(C::LanguageCodes[std::size_t(english - C::LanguageNames.begin())], u"en");
    EXPECT_EQ(C::LanguageCodes[std::size_t(thai - C::LanguageNames.begin())], u"th");

    U::shutDown();
    C::shutDown();
    EXPECT_FALSE(C::isStarted());
    EXPECT_FALSE(U::isStarted());
}

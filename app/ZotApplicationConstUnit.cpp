#include "app/ZotApplicationConstUnit.h"

#include <chrono>
#include <memory>

namespace sabrel::app::ZotApplicationConstUnit {
namespace {

// Held through a pointer so that nothing here depends on the order of static initialisation.
std::unique_ptr<State> current;

} // namespace

void startUp() {
    auto s = std::make_unique<State>(); // the lists and both critical sections come into being here
    s->Lists[5].sorted = true;
    s->ApplicationVersion = QStringLiteral("4.63.10.27");
    s->Date = QDateTime(QDate(2020, 2, 6), QTime(0, 0));
    s->Flags[0] = s->Flags[1] = 0;
    s->IntegerValue = 10;
    s->StartTick = std::int64_t(tickCount());
    s->CompanyCode = QStringLiteral("Zot");
    current = std::move(s);
}

void shutDown() {
    current.reset();
}

bool isStarted() {
    return current != nullptr;
}

State& state() {
    return *current;
}

std::uint32_t tickCount() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return std::uint32_t(ms.count());
}

} // namespace sabrel::app::ZotApplicationConstUnit

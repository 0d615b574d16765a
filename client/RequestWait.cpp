/*
 * Supplies the clock that request waits read, and the loop that polls on it. A process-wide atomic
 * pointer starts at a steady-clock implementation, and setWaitClock swaps it. waitForResponse
 * reads the pointer once, so a single wait keeps one clock throughout. The loop sleeps before
 * every check, so even a response that is already done costs one sleep.
 */
#include "client/RequestWait.h"

#include "client/ZotKeluRTCUnit.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace sabrel::client {
namespace {

class SystemClock final : public WaitClock {
public:
    std::uint32_t tickCount() override {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        // Milliseconds since the steady clock's epoch, cut to their low 32 bits, which gives the
        // wrapping counter that waits expect.
        return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    }
    void sleep(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

SystemClock g_systemClock;
std::atomic<WaitClock*> g_clock{&g_systemClock};

} // namespace

WaitClock& waitClock() {
    return *g_clock.load();
}

void setWaitClock(WaitClock* clock) {
    g_clock.store(clock ? clock : &g_systemClock);
}

void waitForResponse(const http::HttpClient& client, std::uint32_t sleepMs) {
    WaitClock& clock = waitClock();
    const std::uint32_t start = clock.tickCount();
    for (;;) {
        clock.sleep(sleepMs);
        if (client.Tag() == TagResponseDone)
            return;
        // Unsigned subtraction: a reading taken after the counter wrapped still gives the true distance.
        const std::uint32_t elapsed = clock.tickCount() - start;
        // Strictly greater, so the wait ends at the first check past the limit. Take a limit of
        // 100 and sleepMs 30, with a clock that advances exactly by each sleep: the wait returns
        // after the fourth sleep, at elapsed 120.
        if (elapsed > std::uint32_t(RequestWaitLimitMs))
            return;
    }
}

} // namespace sabrel::client

#pragma once
// Wait clocks for the request tests: ten seconds of waiting run through in milliseconds.

#include "client/RequestWait.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace sabrel::test {

// Moves its tick counter on by `step` for each sleep (by the sleep's own length when step is 0), and
// sleeps `realMs` of real time for each. With realMs 0 a wait of ten seconds runs through at once.
// `onTick`, when set, runs at every reading of the counter (a test can raise from inside the wait).
class SteppingClock final : public client::WaitClock {
public:
    explicit SteppingClock(std::uint32_t start = 5000, std::uint32_t step = 0, std::uint32_t realMs = 0)
        : tick_(start), step_(step), realMs_(realMs) {}
    std::uint32_t tickCount() override {
        if (onTick)
            onTick();
        return tick_.load();
    }
    void sleep(std::uint32_t ms) override {
        ++sleeps;
        lastSleep = ms;
        tick_ += step_ ? step_ : ms;
        if (realMs_)
            std::this_thread::sleep_for(std::chrono::milliseconds(realMs_));
        else
            std::this_thread::yield();
    }
    std::atomic<int> sleeps{0};
    std::uint32_t lastSleep = 0;
    std::function<void()> onTick;

private:
    std::atomic<std::uint32_t> tick_;
    std::uint32_t step_;
    std::uint32_t realMs_;
};

// Puts a clock in place for one scope.
struct UseClock {
    explicit UseClock(client::WaitClock& clock) { client::setWaitClock(&clock); }
    ~UseClock() { client::setWaitClock(nullptr); }
    UseClock(const UseClock&) = delete;
    UseClock& operator=(const UseClock&) = delete;
};

} // namespace sabrel::test

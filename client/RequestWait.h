#pragma once
// The wait of a request operation for its response, and the clock it runs on.

#include "platform/http/HttpClient.h"

#include <cstdint>

namespace sabrel::client {

// The millisecond tick counter (32 bits, wrapping) and the sleep that request waits use. Tests put a
// clock of their own in place to reach the limit and the wrap without waiting.
class WaitClock {
public:
    virtual ~WaitClock() = default;
    virtual std::uint32_t tickCount() = 0;
    virtual void sleep(std::uint32_t ms) = 0;
};

// The clock in use; setWaitClock(nullptr) puts the real one back. Set it while no request is waiting.
WaitClock& waitClock();
void setWaitClock(WaitClock* clock);

// Sleeps `sleepMs`, then tests the client's tag, until the tag reads TagResponseDone or more than
// RequestWaitLimitMs have passed since the wait began. Elapsed time is now - start modulo 2^32, so the
// counter wrapping during a wait (every 49.7 days of uptime) changes nothing.
void waitForResponse(const http::HttpClient& client, std::uint32_t sleepMs);

} // namespace sabrel::client

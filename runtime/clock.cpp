// clock.cpp - the language's clock (wall-clock milliseconds since start) and sleeping.
#include <chrono>
#include <thread>

#include "runtime/runtime.h"

namespace runtime {

namespace {
const auto processStart = std::chrono::steady_clock::now();
int64_t skippedMs = 0; // waits that --no-wait skipped; only the main thread waits
} // namespace

int32_t pixClock() {
    auto elapsed = std::chrono::steady_clock::now() - processStart;
    return static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() + skippedMs);
}

void skipMs(int32_t ms) {
    if (ms > 0) skippedMs += ms;
}

void sleepMs(int32_t ms) {
    if (ms <= 0) return; // a negative count is no time at all
    if (settings.noWait) return skipMs(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace runtime

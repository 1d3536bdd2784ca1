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

void sleepMs(int32_t ms) {
    if (settings.noWait) {
        if (ms != -1) skippedMs += static_cast<uint32_t>(ms);
        return;
    }
    if (ms == -1) {
        for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10000));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<uint32_t>(ms)));
}

} // namespace runtime

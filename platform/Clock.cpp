/*
 * Keeps a process-wide pointer to the clock in use, defaulting to a static steady clock that reads
 * the standard library's steady clock in microseconds.
 */
#include "platform/Clock.h"

#include <chrono>

namespace atov {

namespace {
SteadyClock gSteady;
Clock* gClock = &gSteady;
} // namespace

std::int64_t SteadyClock::micros() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

Clock& currentClock() { return *gClock; }
void setCurrentClock(Clock* clock) { gClock = clock ? clock : &gSteady; }

} // namespace atov

#pragma once
// One steady microsecond clock, fakeable in tests.
#include <cstdint>

namespace atov {

class Clock {
public:
    virtual ~Clock() = default;
    // Microseconds since an arbitrary fixed point; never goes backwards.
    virtual std::int64_t micros() const = 0;
    std::int64_t millis() const { return micros() / 1000; }
};

class SteadyClock : public Clock {
public:
    std::int64_t micros() const override;
};

class FakeClock : public Clock {
public:
    std::int64_t micros() const override { return now_; }
    void advance(std::int64_t us) { now_ += us; }
    void set(std::int64_t us) { now_ = us; }

private:
    std::int64_t now_ = 0;
};

// The clock in use (a SteadyClock unless a test installs another).
Clock& currentClock();
void setCurrentClock(Clock* clock); // nullptr restores the steady clock

} // namespace atov

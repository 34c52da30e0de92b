#pragma once
// Stopwatch captions ("Compile Time", "Run Time") and the console zoom steps.
#include <cstdint>
#include <string>

namespace atov {
class Clock;
}

namespace atov::ide {

enum TTimerResolution { trAuto, trMinutes, trSeconds, trMilliseconds };

// The caption for an elapsed time in microseconds.
std::string SubTimerCaption(std::int64_t micros, TTimerResolution res = trAuto, int digits = 3);

// An elapsed-time counter on the process clock (fakeable).
class TSubTimerCount {
public:
    TTimerResolution Resolution = trAuto;
    int Digits = 3;

    void Reset();
    void Start();
    void Stop();
    bool Running() const { return running_; }
    std::int64_t Elapsed() const; // total plus the running span
    std::string Caption() const { return SubTimerCaption(Elapsed(), Resolution, Digits); }

private:
    bool running_ = false;
    std::int64_t start_ = 0;
    std::int64_t total_ = 0;
};

// Console zoom: 25 steps from 0.25 to 5.0.
constexpr int ZoomStepCount = 25;
extern const double ZoomSteps[ZoomStepCount];
double ZoomIn(double factor);
double ZoomOut(double factor);
// Ctrl+wheel: +-0.01, rounded to 0.01, never below the first step nor above the last.
double ZoomWheel(double factor, bool up);
// The factor in its shortest decimal form ("1", "1.25").
std::string ZoomCaption(double factor);

} // namespace atov::ide

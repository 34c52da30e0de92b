#pragma once
// Stopwatch captions ("Compile Time", "Run Time", the Debug Console's " Time:")
// and the elapsed-time counter behind them.
#include <cstdint>
#include <string>

namespace atov {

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

} // namespace atov

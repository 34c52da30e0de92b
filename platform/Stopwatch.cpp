/*
 * Formats elapsed times given in microseconds as captions, and counts elapsed time on the process
 * clock. SubTimerCaption either uses the fixed unit the resolution names or, for trAuto, picks
 * milliseconds, seconds, minutes or hours from the size of the value. The decimal parts come from
 * fixed(), which rounds with integer arithmetic. TSubTimerCount adds up the spans between each
 * Start and the next Stop, and Elapsed also counts a span that is still running.
 */
#include "platform/Stopwatch.h"

#include "platform/Clock.h"

#include <charconv>
#include <cmath>

namespace atov {

namespace {

// 10 to the power d. It returns 1 for any d of 0 or less.
std::int64_t pow10(int d)
{
    std::int64_t p = 1;
    while (d-- > 0)
        p *= 10;
    return p;
}

// value/unit with `digits` decimals, rounded half up, "." as separator.
std::string fixed(std::int64_t value, std::int64_t unit, int digits, int intWidth = 0)
{
    if (digits < 0)
        digits = 0;
    if (digits > 9)
        digits = 9;
    const std::int64_t p = pow10(digits);
    // value*p can overflow only for absurd times; use long double then.
    std::int64_t scaled;
    // Checking against INT64_MAX / p finds out before multiplying whether value*p would overflow.
    if (value > INT64_MAX / p)
        scaled = static_cast<std::int64_t>(std::llround(static_cast<long double>(value) * p / unit));
    else
        scaled = (value * p + unit / 2) / unit;
    std::string ip = std::to_string(scaled / p);
    while (static_cast<int>(ip.size()) < intWidth)
        ip.insert(ip.begin(), '0');
    if (digits == 0)
        return ip;
    std::string fp = std::to_string(scaled % p);
    while (static_cast<int>(fp.size()) < digits)
        fp.insert(fp.begin(), '0');
    return ip + "." + fp;
}

} // namespace

std::string SubTimerCaption(std::int64_t us, TTimerResolution res, int digits)
{
    if (us < 0)
        us = 0;
    constexpr std::int64_t S = 1000000;
    switch (res) {
    case trMinutes: return fixed(us, 60 * S, digits) + " min";
    case trSeconds: return fixed(us, S, digits) + " Sec.";
    case trMilliseconds: return fixed(us, 1000, digits) + " ms.";
    case trAuto: break;
    }
    // Below one second the caption is in milliseconds. Exactly 60 s is not "> 60 * S", so it stays
    // "60.000 Sec.".
    if (us < S)
        return fixed(us, 1000, digits) + " ms.";
    // Example: 3725 s gives "1:02:05 hrs". Hours are not padded and there are no decimals.
    if (us > 3600 * S) {
        std::int64_t s = us / S;
        std::string mm = std::to_string(s / 60 % 60), ss = std::to_string(s % 60);
        if (mm.size() < 2)
            mm = "0" + mm;
        if (ss.size() < 2)
            ss = "0" + ss;
        return std::to_string(s / 3600) + ":" + mm + ":" + ss + " hrs";
    }
    // Example: 90.5 s gives m=1 and a remainder of 30500000 us, so the caption is "01:30.500 min".
    if (us > 60 * S) {
        std::int64_t m = us / (60 * S);
        std::string mm = std::to_string(m);
        if (mm.size() < 2)
            mm = "0" + mm;
        return mm + ":" + fixed(us - m * 60 * S, S, digits, 2) + " min";
    }
    return fixed(us, S, digits) + " Sec.";
}

void TSubTimerCount::Reset()
{
    running_ = false;
    start_ = 0;
    total_ = 0;
}

void TSubTimerCount::Start()
{
    // A second Start while running keeps the first start_, so no time is lost or counted twice.
    if (running_)
        return;
    start_ = currentClock().micros();
    running_ = true;
}

void TSubTimerCount::Stop()
{
    if (!running_)
        return;
    // Stop adds the finished span to total_. The counter can be restarted later to keep adding.
    total_ += currentClock().micros() - start_;
    running_ = false;
}

std::int64_t TSubTimerCount::Elapsed() const
{
    return total_ + (running_ ? currentClock().micros() - start_ : 0);
}

} // namespace atov

/*
 * Maps zoom factors onto a fixed ladder of 25 ascending steps. ZoomIn and ZoomOut first snap any
 * factor to its nearest step, then move one step. ZoomWheel moves freely by 0.01 between the
 * ladder's ends.
 */
#include "console/ConsoleZoom.h"

#include <charconv>
#include <cmath>

namespace atov {

const double ZoomSteps[ZoomStepCount] = {0.25, 0.30, 0.35, 0.40, 0.45, 0.50, 0.55, 0.60, 0.65,
                                         0.70, 0.75, 0.80, 0.85, 0.90, 0.95, 1.0,  1.1,  1.25,
                                         1.5,  1.75, 2.0,  2.5,  3.0,  4.0,  5.0};

namespace {

int NearestStep(double f)
{
    // Distances equal up to rounding (1.05 between 1.0 and 1.1) are a tie.
    constexpr double Epsilon = 1e-9;
    int best = 0;
    for (int i = 1; i < ZoomStepCount; ++i)
        if (std::fabs(ZoomSteps[i] - f) < std::fabs(ZoomSteps[best] - f) - Epsilon)
            best = i;
    return best;
}

} // namespace

double ZoomIn(double f)
{
    const int i = NearestStep(f);
    return ZoomSteps[i + 1 < ZoomStepCount ? i + 1 : i];
}

double ZoomOut(double f)
{
    const int i = NearestStep(f);
    return ZoomSteps[i > 0 ? i - 1 : 0];
}

double ZoomWheel(double f, bool up)
{
    // Rounding to hundredths removes accumulated binary error, so 1.0 plus 0.01 is stored as 1.01.
    double v = std::round((f + (up ? 0.01 : -0.01)) * 100.0) / 100.0;
    if (v < ZoomSteps[0])
        v = ZoomSteps[0];
    if (v > ZoomSteps[ZoomStepCount - 1])
        v = ZoomSteps[ZoomStepCount - 1];
    return v;
}

std::string ZoomCaption(double f)
{
    char buf[64];
    // With no format argument, to_chars gives the shortest form that reads back exactly, for
    // example "1.25".
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    return std::string(buf, r.ptr);
}

} // namespace atov

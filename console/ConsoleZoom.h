#pragma once
// The console's zoom steps, shared by every window that shows a console.
#include <string>

namespace atov {

// 25 steps from 0.25 to 5.0.
constexpr int ZoomStepCount = 25;
extern const double ZoomSteps[ZoomStepCount];
// One step up or down from the step nearest to `factor` (a tie goes to the
// smaller step); the first and last steps stay.
double ZoomIn(double factor);
double ZoomOut(double factor);
// Ctrl+wheel: +-0.01, rounded to 0.01, never below the first step nor above the last.
double ZoomWheel(double factor, bool up);
// The factor in its shortest decimal form, "." as separator ("1", "1.25").
std::string ZoomCaption(double factor);

} // namespace atov

#pragma once
// The IDE's stopwatch captions and the console zoom steps.
#include "console/ConsoleZoom.h"
#include "platform/Stopwatch.h"

namespace atov::ide {

// Console zoom (shared with the stand-alone runner).
using atov::ZoomCaption;
using atov::ZoomIn;
using atov::ZoomOut;
using atov::ZoomStepCount;
using atov::ZoomSteps;
using atov::ZoomWheel;

} // namespace atov::ide

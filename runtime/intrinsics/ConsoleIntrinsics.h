#pragma once
// The console, bitmap, keyboard, sound and system intrinsics, and the serial
// port's parameters (GetParams/SetParams main type 0).
#include "runtime/intrinsics/IntrinsicTable.h"
#include "runtime/intrinsics/Intrinsics.h"

#include <array>
#include <cstdint>
#include <functional>

namespace atov {

// Puts the routines of these intrinsics into the dispatch table.
void BindConsoleIntrinsics(std::array<TIntrinsicProc, IntCnt>& Procs);

// The serial parameter SubType of the run-time's port (0 baud-rate value,
// 1 data bits, 2 stop bits, 3 parity, 4 port, 5 buffer size, 6 bytes
// waiting; others 0), and setting it (5 sets both buffer sizes; 6 and others
// do nothing).
std::int32_t GetSerialParam(std::int32_t SubType);
void SetSerialParam(std::int32_t SubType, std::int32_t Value);

// One step of a serial wait: events pumped, a stop ends it silently.
void SerialWaitStep();

// The desktop's metrics for GetSysMetrics (0 screen width, 1 height, 2
// window frame, 3 caption, 4 menu height), filled by the IDE. Without it (or
// headless): 1024, 768, 4, 23, 20.
extern std::function<int(int)> SysMetricsHook;

} // namespace atov

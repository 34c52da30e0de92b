#pragma once
// The console, bitmap, keyboard, sound and system intrinsics, and the serial
// port's parameters (GetParams/SetParams main type 0).
#include "library/table/IntrinsicTable.h"
#include "library/Intrinsics.h"
#include "runtime/RuntimeHooks.h"

#include <array>
#include <cstdint>

namespace atov {

// Puts the routines of these intrinsics into the dispatch table.
void BindConsoleIntrinsics(std::array<TIntrinsicProc, IntCnt>& Procs);

// Point(X, Y, C) with its arguments given (the Point path of native code):
// what the intrinsic does, touching only the screen. 0 when the machine has
// no console (nothing changed: the intrinsic raises the error), else 1.
// From the second plain point on since T was cleared, fills T (when given)
// so that the caller draws the plain points after it itself.
int PointDirect(Machine* M, std::int32_t X, std::int32_t Y, std::int32_t C, TPointTarget* T);

// The serial parameter SubType of the machine's port (0 baud-rate value,
// 1 data bits, 2 stop bits, 3 parity, 4 port, 5 buffer size, 6 bytes
// waiting; others 0), and setting it (5 sets both buffer sizes; 6 and others
// do nothing).
std::int32_t GetSerialParam(Machine& M, std::int32_t SubType);
void SetSerialParam(Machine& M, std::int32_t SubType, std::int32_t Value);

// One step of a serial wait of M's program: events pumped, a stop ends it
// silently.
void SerialWaitStep(Machine& M);

} // namespace atov

#pragma once
// Shared between the two engines (not for other modules): one instruction of
// the reference engine, and the yield to the event pump at a time slice.
#include "runtime/Machine.h"

namespace atov {

enum TStepResult { StepOn = 0, StepEnd = 1, StepBreak = 2 };

// Executes the instruction at ProgCntr of the image being run exactly as
// InterpretLoop does (LastPC, OpCode, LoopCount included) without the
// time-slice and stop tests.
// StepEnd: opcode 0 was fetched; StepBreak: opcode 117.
int ReferenceStep(Machine& M);
// The same keeping the floating-point flags the instruction raises in
// CapturedFloatFlags (as a single step does).
int CapturingReferenceStep(Machine& M);
// Flushes redirected output, lets the pump process events and turns a stop
// request into StopProgram; clears the floating-point state.
void TimeSliceYield(Machine& M);

} // namespace atov

/*
 * Holds the process-wide pump pointer, which defaults to a static NullPump, and implements the
 * null and scripted pumps; ScopedPump swaps the pointer for a scope and puts the old one back.
 */
#include "platform/EventPump.h"

#include <chrono>
#include <thread>

namespace atov {

namespace {
NullPump gNullPump;
EventPump* gPump = &gNullPump;
} // namespace

void NullPump::sleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void ScriptedPump::step()
{
    ++polls_;
    if (!steps_.empty()) {
        idle_ = 0;
        Step s = std::move(steps_.front());
        steps_.pop_front();
        s();
        return;
    }
    // Only consecutive empty polls count, since each step that runs resets idle_; reaching
    // idleLimit sets the stop flag.
    if (++idle_ >= idleLimit)
        stop_ = true;
}

void ScriptedPump::processEvents() { step(); }

void ScriptedPump::sleepMs(int ms)
{
    slept_ += ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
    step();
}

EventPump& currentPump() { return *gPump; }

void setCurrentPump(EventPump* pump) { gPump = pump ? pump : &gNullPump; }

ScopedPump::ScopedPump(EventPump& pump) : previous_(&currentPump()) { setCurrentPump(&pump); }
ScopedPump::~ScopedPump() { setCurrentPump(previous_); }

} // namespace atov

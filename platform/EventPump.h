#pragma once
// The one event pump of the process.
//
// Everything runs on the GUI thread. Long loops (the interpreter, key waits,
// delays, macros, searches, debugger loops) call the current pump to let the
// window system process pending events. The GUI installs a Qt pump; tests and
// the command-line tool install a null or scripted pump.
#include <cstdint>
#include <deque>
#include <functional>

namespace atov {

class EventPump {
public:
    virtual ~EventPump() = default;
    // Process all pending events (may run arbitrary handlers).
    virtual void processEvents() = 0;
    // Sleep about `ms` milliseconds (waits poll with 1 ms).
    virtual void sleepMs(int ms) = 0;
    // True when someone asked the running program to stop.
    virtual bool stopRequested() const { return false; }
    // True when the application is shutting down: every wait must end.
    virtual bool applicationClosing() const { return false; }
};

// Does nothing but really sleep; used when there is no window system.
class NullPump : public EventPump {
public:
    void processEvents() override {}
    void sleepMs(int ms) override;
};

// A pump for tests: every processEvents() or sleepMs() runs the next
// scripted step, if any. When the script is exhausted the pump counts idle
// polls; after `idleLimit` of them it reports a stop request, so a test that
// waits for something that never comes ends instead of hanging.
class ScriptedPump : public EventPump {
public:
    using Step = std::function<void()>;
    void add(Step step) { steps_.push_back(std::move(step)); }
    void processEvents() override;
    void sleepMs(int ms) override;
    bool stopRequested() const override { return stop_; }
    bool applicationClosing() const override { return closing_; }
    void requestStop(bool on = true) { stop_ = on; }
    void setClosing(bool on = true) { closing_ = on; }
    std::size_t pending() const { return steps_.size(); }
    std::uint64_t polls() const { return polls_; }
    std::uint64_t sleptMs() const { return slept_; }
    std::uint64_t idleLimit = 100000;

private:
    void step();
    std::deque<Step> steps_;
    bool stop_ = false;
    bool closing_ = false;
    std::uint64_t polls_ = 0;
    std::uint64_t idle_ = 0;
    std::uint64_t slept_ = 0;
};

// The pump in use. Never null: a NullPump is installed by default.
EventPump& currentPump();
// Install `pump` (nullptr restores the default null pump). The caller keeps ownership.
void setCurrentPump(EventPump* pump);

// Installs a pump for the lifetime of a scope and restores the previous one.
class ScopedPump {
public:
    explicit ScopedPump(EventPump& pump);
    ~ScopedPump();
    ScopedPump(const ScopedPump&) = delete;
    ScopedPump& operator=(const ScopedPump&) = delete;

private:
    EventPump* previous_;
};

} // namespace atov

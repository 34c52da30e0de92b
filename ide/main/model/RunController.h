#pragma once
// The one owner of the program machine. Every command that starts, stops,
// loads or finalises a program asks here first. While a run is on the call
// stack (the interpreter pumps events, so any handler may run inside it),
// a command that needs the machine stops the run and re-posts itself until
// the run has unwound; nothing is ever nested inside a run.
#include <functional>

namespace atov::ide {

enum class RunState { Idle, Running, Paused, Debugging, Profiling };

class RunController {
public:
    using Action = std::function<void()>;
    // Posts an action to run later from the event loop (QTimer::singleShot(0)).
    std::function<void(Action)> post;
    // Asks the running program to stop (KillProgram and waking its waits).
    std::function<void()> requestStop;
    // Pause on/off for the running program (PauseFlag).
    std::function<void(bool)> setPauseFlag;

    RunState state() const { return state_; }
    // True while a run (or a debug or profile session) holds the machine.
    bool busy() const { return depth_ > 0; }
    bool stopPending() const { return stopPending_; }

    // Brackets a run; `endRun` also when the run ends by an exception.
    void beginRun(RunState kind = RunState::Running);
    void endRun();

    // Pause and resume a running program; no effect when idle.
    void pause(bool on);
    // Stops the running program, if any.
    void stop();

    // Runs `action` now when the machine is free; otherwise stops the run
    // and posts the action again until the run has unwound. Returns true
    // when it ran at once.
    bool whenIdle(Action action);

    // Scope guard for beginRun/endRun.
    class RunScope {
    public:
        RunScope(RunController& rc, RunState kind = RunState::Running) : rc_(rc) { rc_.beginRun(kind); }
        ~RunScope() { rc_.endRun(); }
        RunScope(const RunScope&) = delete;
        RunScope& operator=(const RunScope&) = delete;

    private:
        RunController& rc_;
    };

private:
    void retry(Action action);
    RunState state_ = RunState::Idle;
    RunState kind_ = RunState::Idle;
    int depth_ = 0;
    bool stopPending_ = false;
    bool inStop_ = false;
};

} // namespace atov::ide

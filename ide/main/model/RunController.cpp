/*
 * Tracks an active run by a nesting depth, with the run's kind, the pause state and a pending-stop
 * flag. It reaches the runner and the event loop through setPauseFlag, requestStop and post. Work
 * that needs idleness runs at once or, after a stop, is re-posted until the depth reaches zero.
 */
#include "ide/main/model/RunController.h"

namespace atov::ide {

void RunController::beginRun(RunState kind)
{
    ++depth_;
    kind_ = kind;
    state_ = kind;
    stopPending_ = false;
}

void RunController::endRun()
{
    if (depth_ > 0)
        --depth_;
    // Only the outermost endRun resets state; extra calls at depth zero change nothing.
    if (depth_ == 0) {
        state_ = RunState::Idle;
        kind_ = RunState::Idle;
        stopPending_ = false;
        if (setPauseFlag)
            setPauseFlag(false);
    }
}

void RunController::pause(bool on)
{
    if (depth_ == 0)
        return;
    if (setPauseFlag)
        setPauseFlag(on);
    state_ = on ? RunState::Paused : kind_;
}

void RunController::stop()
{
    // Stopping may feed a Ctrl+C to the console, whose handler stops again.
    if (depth_ == 0 || inStop_)
        return;
    inStop_ = true;
    stopPending_ = true;
    if (state_ == RunState::Paused && setPauseFlag)
        setPauseFlag(false);
    if (requestStop)
        requestStop();
    inStop_ = false;
}

bool RunController::whenIdle(Action action)
{
    if (depth_ == 0) {
        action();
        return true;
    }
    stop();
    retry(std::move(action));
    return false;
}

void RunController::retry(Action action)
{
    if (!post)
        return; // nobody can run it later: dropped rather than nested
    post([this, action = std::move(action)]() mutable {
        if (depth_ == 0) {
            action();
        } else {
            // Each posted attempt stops again only if no stop is pending, then re-posts itself, so
            // the action waits without blocking the event loop.
            if (!stopPending_)
                stop();
            retry(std::move(action));
        }
    });
}

} // namespace atov::ide

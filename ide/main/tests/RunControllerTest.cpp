/*
 * Tests RunController's rules for running work only when no run is active, for pausing, and for
 * stopping. The Harness stands in for the host: it queues posted actions instead of running them,
 * counts stop requests and records every pause flag value, so each test can drain the queue step
 * by step. Runs are opened with beginRun and endRun, or with RunScope.
 */
#include "ide/main/model/RunController.h"

#include <gtest/gtest.h>

#include <deque>

using namespace atov::ide;

namespace {
// The three hooks must be set before the controller is used, because each test reads what they
// recorded.
struct Harness {
    RunController rc;
    std::deque<RunController::Action> posted;
    int stops = 0;
    std::vector<bool> pauses;
    Harness()
    {
        rc.post = [this](RunController::Action a) { posted.push_back(std::move(a)); };
        rc.requestStop = [this] { ++stops; };
        rc.setPauseFlag = [this](bool on) { pauses.push_back(on); };
    }
    // Runs the oldest posted action; the queue must not be empty.
    void drainOne()
    {
        auto a = std::move(posted.front());
        posted.pop_front();
        a();
    }
};
} // namespace

TEST(RunControllerTest, IdleRunsAtOnceBusyStopsAndRepostsUntilUnwound)
{
    Harness h;
    int ran = 0;
    // While idle, the action runs at once inside whenIdle, which returns true.
    EXPECT_TRUE(h.rc.whenIdle([&] { ++ran; }));
    EXPECT_EQ(ran, 1);

    h.rc.beginRun();
    EXPECT_TRUE(h.rc.busy());
    // While busy, whenIdle returns false, asks once for a stop and queues the action rather than
    // nesting it in the running program.
    EXPECT_FALSE(h.rc.whenIdle([&] {
        EXPECT_FALSE(h.rc.busy()); // never nested inside the old run
        ++ran;
    }));
    EXPECT_EQ(h.stops, 1);
    EXPECT_TRUE(h.rc.stopPending());
    // The old run is still on the stack (its pump runs posted events): re-posted.
    h.drainOne();
    EXPECT_EQ(ran, 1);
    ASSERT_EQ(h.posted.size(), 1u);
    // Once the run ends, the re-posted action runs at the next drain and posts nothing more.
    h.rc.endRun();
    EXPECT_EQ(h.rc.state(), RunState::Idle);
    h.drainOne();
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(h.posted.empty());
}

TEST(RunControllerTest, PauseAndStopWhilePaused)
{
    Harness h;
    // Pausing with no run active does not touch the pause flag.
    h.rc.pause(true); // idle: nothing
    EXPECT_TRUE(h.pauses.empty());
    {
        RunController::RunScope run(h.rc, RunState::Profiling);
        h.rc.pause(true);
        EXPECT_EQ(h.rc.state(), RunState::Paused);
        h.rc.pause(false);
        EXPECT_EQ(h.rc.state(), RunState::Profiling);
        h.rc.pause(true);
        h.rc.stop();
        EXPECT_EQ(h.stops, 1);
    }
    EXPECT_EQ(h.rc.state(), RunState::Idle);
    // The three pause calls record true, false, true; stopping while paused and leaving the scope
    // add the two trailing false values.
    EXPECT_EQ(h.pauses, (std::vector<bool>{true, false, true, false, false}));
}

TEST(RunControllerTest, StopFeedingBackIntoStopDoesNotRecurse)
{
    Harness h;
    // Stop requests that call stop again model a console whose interrupt comes back into the same
    // controller.
    h.rc.requestStop = [&] {
        ++h.stops;
        h.rc.stop(); // the injected Ctrl+C reaches the console's handler
    };
    RunController::RunScope run(h.rc);
    h.rc.stop();
    h.rc.stop(); // a second press asks again
    // Each outer stop gives one request and the re-entrant call adds none, so two presses give
    // exactly two.
    EXPECT_EQ(h.stops, 2);
}

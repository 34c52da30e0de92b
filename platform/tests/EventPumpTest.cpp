/*
 * Checks the pump and clock that can be replaced for tests. A scripted pump runs its queued steps
 * in order as the code pumps or sleeps, and requests a stop after idleLimit idle sleeps.
 * ScopedPump makes a pump current only while it lives. A fake clock set as current reports the
 * time it was advanced by.
 */
#include "platform/Clock.h"
#include "platform/EventPump.h"

#include <gtest/gtest.h>

using namespace atov;

TEST(EventPump, ScriptedStepsRunInOrderThenIdleEndsInStop)
{
    ScriptedPump pump;
    pump.idleLimit = 3;
    std::string seen;
    pump.add([&] { seen += 'a'; });
    pump.add([&] { seen += 'b'; });
    ScopedPump scope(pump);
    currentPump().processEvents();
    currentPump().sleepMs(1);
    EXPECT_EQ(seen, "ab");
    EXPECT_FALSE(pump.stopRequested());
    for (int i = 0; i < 3; ++i)
        currentPump().sleepMs(1);
    EXPECT_TRUE(pump.stopRequested());
}

TEST(EventPump, ScopedPumpRestoresPrevious)
{
    EventPump* before = &currentPump();
    {
        ScriptedPump pump;
        ScopedPump scope(pump);
        EXPECT_EQ(&currentPump(), &pump);
    }
    EXPECT_EQ(&currentPump(), before);
}

TEST(Clock, FakeClockIsInstallable)
{
    FakeClock fake;
    setCurrentClock(&fake);
    fake.advance(1500);
    EXPECT_EQ(currentClock().micros(), 1500);
    // 1500 microseconds read back as 1 millisecond: the fraction is dropped.
    EXPECT_EQ(currentClock().millis(), 1);
    setCurrentClock(nullptr);
    EXPECT_NE(&currentClock(), &fake);
}

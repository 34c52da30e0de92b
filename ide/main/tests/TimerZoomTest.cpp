/*
 * Checks the text form of elapsed microsecond counts, a start-stop timer driven by a fake process
 * clock, and the zoom factor steps with their captions.
 */
#include "ide/main/model/SubTimer.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

using namespace atov;
using namespace atov::ide;

TEST(SubTimer, AutoScaleCaptions)
{
    // With no range given, the caption picks its own: milliseconds under 1,000,000 us, seconds up
    // to 60 s, mm:ss.mmm minutes up to one hour, then h:mm:ss hours, so 3723 s reads 1:02:03.
    struct Case {
        std::int64_t us;
        const char* caption;
    } cases[] = {
        {0, "0.000 ms."},
        {999999, "999.999 ms."},
        {1000000, "1.000 Sec."},
        {59999400, "59.999 Sec."},
        {60000000, "60.000 Sec."},   // only over 60 s switches to minutes
        {65250000, "01:05.250 min"},
        {600500000, "10:00.500 min"},
        {3600000000, "60:00.000 min"},
        {3723000000, "1:02:03 hrs"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SubTimerCaption(c.us), c.caption) << c.us;
    // A forced range still rounds to three places, so 1500 us (0.0015 s) shows as 0.002. The third
    // argument sets the places: 90 s becomes 1.5 min.
    EXPECT_EQ(SubTimerCaption(1500, trSeconds), "0.002 Sec.");
    EXPECT_EQ(SubTimerCaption(90000000, trMinutes, 1), "1.5 min");
    EXPECT_EQ(SubTimerCaption(2500000, trMilliseconds, 0), "2500 ms.");
}

TEST(SubTimer, CountsOnTheProcessClock)
{
    FakeClock clock;
    setCurrentClock(&clock);
    // Traced: running from 0 to 2000 us gives 2000 once stopped, and the 5000 after Stop adds
    // nothing. Restarting adds 500, which Caption counts while the timer still runs.
    TSubTimerCount t;
    t.Start();
    clock.advance(1000);
    t.Start(); // already running: keeps the first start
    clock.advance(1000);
    t.Stop();
    clock.advance(5000);
    EXPECT_EQ(t.Elapsed(), 2000);
    t.Start();
    clock.advance(500);
    EXPECT_EQ(t.Caption(), "2.500 ms.");
    t.Reset();
    EXPECT_EQ(t.Elapsed(), 0);
    EXPECT_FALSE(t.Running());
    setCurrentClock(nullptr);
}

TEST(Zoom, StepsWheelAndCaption)
{
    EXPECT_EQ(ZoomIn(5.0), 5.0);
    EXPECT_EQ(ZoomOut(0.25), 0.25);
    EXPECT_EQ(ZoomIn(1.0), 1.1);
    EXPECT_EQ(ZoomOut(1.0), 0.95);
    // A factor off the steps first snaps to the nearest step, so 1.02 counts as 1.0 and zooms in
    // to 1.1.
    EXPECT_EQ(ZoomIn(1.02), 1.1);
    EXPECT_EQ(ZoomIn(1.05), 1.1);  // tie between 1.0 and 1.1: the first one
    EXPECT_EQ(ZoomIn(0.01), 0.30); // far outside: the nearest is the first
    // Seven wheel notches from 1.0 reach 1.07, one hundredth each; captions drop trailing zeros.
    double f = 1.0;
    for (int i = 0; i < 7; ++i)
        f = ZoomWheel(f, true);
    EXPECT_EQ(ZoomCaption(f), "1.07");
    EXPECT_EQ(ZoomCaption(ZoomWheel(0.25, false)), "0.25");
    EXPECT_EQ(ZoomCaption(1.0), "1");
    EXPECT_EQ(ZoomCaption(1.25), "1.25");
}

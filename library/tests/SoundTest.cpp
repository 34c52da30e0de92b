#include "library/tests/IntrinsicFixture.h"

#include "library/sound/WaveOut.h"

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace atov;
using namespace atov::test;

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A pump that really sleeps and asks for a stop once `stopAfter` seconds
// have passed.
class TimedPump : public EventPump {
public:
    void processEvents() override {}
    void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    bool stopRequested() const override { return stopAfter > 0 && Since(start) >= stopAfter; }
    Clock::time_point start = Clock::now();
    double stopAfter = 0;
};

// Sound through SDL's disk driver into a file of this test.
class SoundTest : public IntrinsicFixture {
protected:
    void SetUp() override
    {
        IntrinsicFixture::SetUp();
        scoped = std::make_unique<ScopedPump>(timed);
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", Path("audio.raw").c_str(), 1);
    }
    void TearDown() override
    {
        CloseSound();
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        scoped.reset();
        IntrinsicFixture::TearDown();
    }
    // What the device recorded (the output closed first).
    std::string Recorded()
    {
        CloseSound();
        return File("audio.raw");
    }
    // A segment holding `data`; returns its number.
    std::int32_t Segment(const std::string& data)
    {
        const std::int32_t seg = CallI("Malloc", {static_cast<std::int32_t>((data.size() + 15) / 16)});
        std::memcpy(m.Mem.SegPtr(seg, 0, static_cast<std::int64_t>(data.size())), data.data(), data.size());
        return seg;
    }
    TimedPump timed;
    std::unique_ptr<ScopedPump> scoped;
};

} // namespace

TEST_F(SoundTest, ToneIsRecordedAndWaitedFor)
{
    Start();
    const auto t = Clock::now();
    Call("Sound", {1, 18, 1119});
    const double took = Since(t);
    EXPECT_GT(took, 0.9);
    EXPECT_LT(took, 1.4);
    // The device may play a block of silence before the first buffer arrives;
    // the tone starts with the sample 128 just before its first other byte.
    const std::string all = Recorded();
    const std::size_t lead = all.find_first_not_of('\x80');
    ASSERT_NE(lead, std::string::npos);
    ASSERT_GE(lead, 1u);
    const std::string rec = all.substr(lead - 1);
    ASSERT_GE(rec.size(), 10904u);
    const int first[] = {128, 141, 151, 153, 147, 135, 120, 108, 102, 104, 113, 127};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(static_cast<unsigned char>(rec[static_cast<std::size_t>(i)]), first[i]) << i;
    // 10904 samples of tone, then silence only.
    EXPECT_NE(static_cast<unsigned char>(rec[10903]), 128);
    EXPECT_EQ(rec.find_first_not_of('\x80', 10904), std::string::npos);
}

TEST_F(SoundTest, SilentWaitsAndNothingToWaitFor)
{
    Start();
    auto t = Clock::now();
    Call("Sound", {0, 9, 1});
    EXPECT_NEAR(Since(t), 0.49, 0.15);
    t = Clock::now();
    Call("Sound", {1, 9, 0});    // no frequency: silence too
    Call("Sound", {1, 0, 1119}); // no duration: at once
    EXPECT_NEAR(Since(t), 0.49, 0.15);
    EXPECT_EQ(Recorded(), "");
}

TEST_F(SoundTest, AStopEndsALongTone)
{
    Start();
    timed.stopAfter = 0.3;
    const auto t = Clock::now();
    EXPECT_THROW(Call("Sound", {1, 9999, 1119}), StopRequest);
    EXPECT_LT(Since(t), 0.5);
}

TEST_F(SoundTest, DataIsPlayedInItsOwnFormat)
{
    Start();
    std::string data(11025, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    const std::int32_t seg = Segment(data);
    const auto t = Clock::now();
    Call("PlaySoundData", {seg, 11025, 1, 8, 11025, 1, 1});
    EXPECT_NEAR(Since(t), 1.0, 0.3);
    const std::string rec = Recorded();
    const std::size_t lead = rec.find_first_not_of('\x80');  // silence before the data, if any
    ASSERT_NE(lead, std::string::npos);
    EXPECT_EQ(rec.substr(lead, data.size()), data);
}

TEST_F(SoundTest, StatusAbortAndFormatChecks)
{
    Start();
    const std::int32_t seg = Segment(std::string(44100, '\0'));
    Call("PlaySoundData", {seg, 44100, 2, 16, 11025, 4, 0});
    // Freeing the segment while it plays is harmless: the bytes were copied.
    Call("Release", {seg});
    EXPECT_EQ(CallI("GetSoundStatus"), 1);
    Call("AbortSound");
    EXPECT_EQ(CallI("GetSoundStatus"), 0);
    struct Bad {
        std::int32_t chans, bits, rate, align;
    } bad[] = {{1, 24, 11025, 3}, {3, 8, 11025, 3}, {1, 8, 999, 1}, {1, 8, 192001, 1}, {2, 16, 11025, 2}};
    const std::int32_t small = Segment(std::string(16, '\0'));
    for (const Bad& b : bad) {
        try {
            Call("PlaySoundData", {small, 16, b.chans, b.bits, b.rate, b.align, 0});
            ADD_FAILURE() << b.bits;
        } catch (const FatalRunError& e) {
            EXPECT_STREQ(e.what(), "Can't play format");
        }
    }
    // A size beyond the segment, or a segment that does not exist, ends the run.
    EXPECT_THROW(Call("PlaySoundData", {small, 17, 1, 8, 11025, 1, 0}), FatalRunError);
    EXPECT_THROW(Call("PlaySoundData", {small, -1, 1, 8, 11025, 1, 0}), FatalRunError);
    EXPECT_THROW(Call("PlaySoundData", {99, 1, 1, 8, 11025, 1, 0}), FatalRunError);
}

// Sound files play through the dummy driver.
TEST_F(SoundTest, MissingSoundFileStopsThePlayingOne)
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // One second of 8-bit mono silence as a WAV file.
    std::string wav = "RIFF";
    auto le = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            wav += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    le(36 + 11025, 4);
    wav += "WAVEfmt ";
    le(16, 4), le(1, 2), le(1, 2), le(11025, 4), le(11025, 4), le(1, 2), le(8, 2);
    wav += "data";
    le(11025, 4);
    wav += std::string(11025, '\x80');
    Write("tone.wav", wav);
    ::setenv("ATOV_SOUND_DIR", dir.c_str(), 1);
    Start();
    Call("PlaySoundFile", {Str("${ATOV_SOUND_DIR}/tone.wav")});
    EXPECT_TRUE(SoundFilePlaying());
    Call("PlaySoundFile", {Str("%ATOV_SOUND_DIR%/missing.wav")});
    EXPECT_FALSE(SoundFilePlaying());
    // Not a sound file: nothing plays, no error.
    Write("text.wav", "hello");
    Call("PlaySoundFile", {Str(Path("text.wav"))});
    EXPECT_FALSE(SoundFilePlaying());
}

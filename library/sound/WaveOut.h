#pragma once
// Sound output of the run-time: one wave output over SDL2 audio and one
// sound file player over SDL2_mixer's music functions.
//
// Process-wide on purpose: the process has one audio output, shared by the
// programs of every machine (a run's end closes it for all of them).
//
// The wave output is opened in the program's own format; SDL converts for
// the hardware, so the disk driver (SDL_AUDIODRIVER=disk) records the
// program's bytes. Buffers queue in order; SDL's audio thread drains them in
// its callback under a mutex. A buffer counts as finished once its last byte
// has been handed out and the device has asked for the next block (that is,
// once it has played); PendingOutBuffers counts the queued, unfinished ones.
//
// Audio starts on first use, with SDL's signal handlers off (Ctrl-C and
// SIGTERM keep their meaning for the process). The SDL libraries are loaded
// then too (platform/DeferredLibrary.h): programs without sound never load
// them, and where they are missing the first sound raises FatalRunError
// "Sound output not available: " and the loader's message.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace atov {

struct TWaveFormat {
    int Channels = 1;
    int SamplesPerSec = 11025;
    int BitsPerSample = 8;  // 8 unsigned, 16 signed little-endian
    int BlockAlign = 1;
    bool operator==(const TWaveFormat&) const = default;
};

// The synthesizer's sample rate.
constexpr int SampPerSec = 11025;

// Buffers queued and not yet finished.
extern std::atomic<std::int32_t> PendingOutBuffers;

// Whether the format can be played: 8 or 16 bits, 1 or 2 channels,
// 1000..192000 samples per second, BlockAlign = Channels * Bits / 8.
bool WaveFormatSupported(const TWaveFormat& Format);

// Makes the wave output play Format. An open output in that format is kept
// (new buffers queue behind what plays); an output in another format is
// first played out, calling WaitStep between polls (it may throw to end the
// wait), then closed. Raises FatalRunError "Can't play format" or "Failed to
// open output device".
void OpenWaveOut(const TWaveFormat& Format, const std::function<void()>& WaitStep);
// Queue a buffer of samples in the open output's format (cut to whole
// blocks; an empty one queues nothing). False when no output is open.
bool QueueWaveBuffer(std::vector<std::uint8_t> Data);
// Queue a tone of Samples unsigned 8-bit mono samples at Hz (the open output
// must be 8-bit mono): sample i = int(sin(i * Hz * 2 pi / rate) * 25.6 + 128),
// made block by block as it plays.
bool QueueTone(std::int64_t Samples, double Hz);
// Stop all wave output at once and close the device; pending count 0.
void AbortWaveOut();
bool WaveOutOpen();

// Sound files (any format SDL2_mixer decodes): close the playing one, open
// and play Path without waiting. A file that cannot be decoded plays
// nothing. StopSoundFile stops the playing one.
void PlaySoundFile(const std::string& Path);
void StopSoundFile();
bool SoundFilePlaying();

// Stops and closes both outputs (end of a run).
void CloseSound();

} // namespace atov

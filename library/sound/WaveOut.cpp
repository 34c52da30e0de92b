#include "library/sound/WaveOut.h"

#include "platform/DeferredLibrary.h"
#include "platform/Errors.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <numbers>

namespace atov {

std::atomic<std::int32_t> PendingOutBuffers{0};

namespace {

// One queued buffer: bytes, or a tone computed as it is played.
struct QueuedBuffer {
    std::vector<std::uint8_t> Data;
    std::int64_t Length = 0;  // bytes
    std::int64_t Pos = 0;
    double ToneStep = 0;      // radians per sample; tone when Data is empty
};

struct WaveState {
    std::mutex Lock;  // guards Queue and Finishing (the audio thread's side)
    std::deque<QueuedBuffer> Queue;
    int Finishing = 0;  // handed out completely in the last callback
    SDL_AudioDeviceID Device = 0;
    TWaveFormat Format;
    std::uint8_t Silence = 0;
};

WaveState& Wave()
{
    static WaveState w;
    return w;
}

bool gAudioStarted = false;
bool gMixerOpen = false;
Mix_Music* gMusic = nullptr;

// The sound libraries are opened when a program first plays a sound. One
// that is missing ends that run with an error that names it.
void LoadSoundLibrary(const char* SoName)
{
    std::string error;
    if (!LoadSharedLibrary(SoName, error))
        throw FatalRunError("Sound output not available: " + error);
}

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Without a sound device the libraries' own complaints (SDL's log, and
// ALSA's "ALSA lib ..." lines, several for one failed open) would reach
// standard error before the run's one clear message.
void QuietSoundLibraries()
{
    SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
    // SDL opens ALSA by the same name and gets this very library, with the
    // handler set (so it stays open).
    if (void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        if (auto set = reinterpret_cast<int (*)(Handler)>(::dlsym(alsa, "snd_lib_error_set_handler")))
            set(&QuietAlsa);
    }
}

void StartAudio()
{
    if (gAudioStarted)
        return;
    LoadSoundLibrary(ATOV_SONAME_SDL2);
    static const bool quiet = (QuietSoundLibraries(), true);
    (void)quiet;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        throw FatalRunError("Failed to open output device");
    gAudioStarted = true;
}

void Callback(void* user, Uint8* stream, int len)
{
    auto& w = *static_cast<WaveState*>(user);
    std::lock_guard<std::mutex> g(w.Lock);
    // What was handed out completely last time has played by now.
    if (w.Finishing > 0) {
        PendingOutBuffers.fetch_sub(w.Finishing);
        w.Finishing = 0;
    }
    int off = 0;
    while (off < len && !w.Queue.empty()) {
        QueuedBuffer& b = w.Queue.front();
        const int n = static_cast<int>(std::min<std::int64_t>(len - off, b.Length - b.Pos));
        if (!b.Data.empty()) {
            std::memcpy(stream + off, b.Data.data() + b.Pos, static_cast<std::size_t>(n));
        } else {
            for (int i = 0; i < n; ++i) {
                const double s = std::sin(static_cast<double>(b.Pos + i) * b.ToneStep) * 128.0 * 0.2 + 128.0;
                stream[off + i] = static_cast<Uint8>(static_cast<int>(s));
            }
        }
        off += n;
        b.Pos += n;
        if (b.Pos >= b.Length) {
            w.Queue.pop_front();
            ++w.Finishing;
        }
    }
    if (off < len)
        std::memset(stream + off, w.Silence, static_cast<std::size_t>(len - off));
}

void CloseDevice()
{
    WaveState& w = Wave();
    if (w.Device) {
        SDL_CloseAudioDevice(w.Device);  // waits for the callback to return
        w.Device = 0;
    }
    std::lock_guard<std::mutex> g(w.Lock);
    w.Queue.clear();
    w.Finishing = 0;
    PendingOutBuffers.store(0);
}

} // namespace

bool WaveFormatSupported(const TWaveFormat& f)
{
    return (f.BitsPerSample == 8 || f.BitsPerSample == 16) && (f.Channels == 1 || f.Channels == 2) &&
           f.SamplesPerSec >= 1000 && f.SamplesPerSec <= 192000 &&
           f.BlockAlign == f.Channels * f.BitsPerSample / 8;
}

void OpenWaveOut(const TWaveFormat& Format, const std::function<void()>& WaitStep)
{
    if (!WaveFormatSupported(Format))
        throw FatalRunError("Can't play format");
    WaveState& w = Wave();
    if (w.Device && w.Format == Format)
        return;
    // Sound still playing in another format is never cut off.
    while (w.Device && PendingOutBuffers.load() > 0)
        WaitStep();
    CloseDevice();
    StartAudio();
    SDL_AudioSpec want{};
    want.freq = Format.SamplesPerSec;
    want.format = Format.BitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(Format.Channels);
    // About 23 ms blocks at 11025 per second; scaled with the rate.
    int samples = 256;
    while (samples * 40 < Format.SamplesPerSec && samples < 4096)
        samples *= 2;
    want.samples = static_cast<Uint16>(samples);
    want.callback = Callback;
    want.userdata = &w;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev == 0)
        throw FatalRunError("Failed to open output device");
    w.Device = dev;
    w.Format = Format;
    w.Silence = have.silence;
    // Paused until the first buffer arrives, so output starts with it.
}

bool WaveOutOpen() { return Wave().Device != 0; }

bool QueueWaveBuffer(std::vector<std::uint8_t> Data)
{
    WaveState& w = Wave();
    if (!w.Device)
        return false;
    const std::size_t align = static_cast<std::size_t>(std::max(1, w.Format.BlockAlign));
    Data.resize(Data.size() / align * align);
    if (Data.empty())
        return true;
    QueuedBuffer b;
    b.Length = static_cast<std::int64_t>(Data.size());
    b.Data = std::move(Data);
    {
        std::lock_guard<std::mutex> g(w.Lock);
        w.Queue.push_back(std::move(b));
        PendingOutBuffers.fetch_add(1);
    }
    SDL_PauseAudioDevice(w.Device, 0);
    return true;
}

bool QueueTone(std::int64_t Samples, double Hz)
{
    WaveState& w = Wave();
    if (!w.Device || w.Format.BitsPerSample != 8 || w.Format.Channels != 1)
        return false;
    if (Samples <= 0)
        return true;
    QueuedBuffer b;
    b.Length = Samples;
    b.ToneStep = Hz * 2.0 * std::numbers::pi / static_cast<double>(w.Format.SamplesPerSec);
    {
        std::lock_guard<std::mutex> g(w.Lock);
        w.Queue.push_back(std::move(b));
        PendingOutBuffers.fetch_add(1);
    }
    SDL_PauseAudioDevice(w.Device, 0);
    return true;
}

void AbortWaveOut() { CloseDevice(); }

void StopSoundFile()
{
    if (gMusic) {
        Mix_HaltMusic();
        Mix_FreeMusic(gMusic);
        gMusic = nullptr;
    }
}

void PlaySoundFile(const std::string& Path)
{
    StopSoundFile();
    StartAudio();
    if (!gMixerOpen) {
        LoadSoundLibrary(ATOV_SONAME_SDL2_MIXER);
        if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 2048) != 0)
            throw FatalRunError("Failed to open output device");
        gMixerOpen = true;
    }
    gMusic = Mix_LoadMUS(Path.c_str());
    if (!gMusic)
        return;  // not a sound file we can decode: nothing plays
    if (Mix_PlayMusic(gMusic, 1) != 0)
        StopSoundFile();
}

bool SoundFilePlaying() { return gMusic && Mix_PlayingMusic(); }

void CloseSound()
{
    CloseDevice();
    StopSoundFile();
    if (gMixerOpen) {
        Mix_CloseAudio();
        gMixerOpen = false;
    }
    // The next run starts audio afresh (and reads SDL_AUDIODRIVER again).
    if (gAudioStarted) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        gAudioStarted = false;
    }
}

} // namespace atov

// The intrinsics of the console's screen, palette, keyboard and mouse, the
// handle-based bitmaps, sound, the serial port parameters and the system
// metrics. Thin wrappers: they pop their arguments (last on top), convert
// them and call the console model, the bitmap manager, the sound output or
// the serial port.
#include "runtime/intrinsics/ConsoleIntrinsics.h"

#include "console/ConsoleWindow.h"
#include "platform/Clock.h"
#include "platform/DosPath.h"
#include "platform/Errors.h"
#include "platform/EventPump.h"
#include "runtime/Interpreter.h"
#include "runtime/RunSupport.h"
#include "runtime/intrinsics/Devices.h"
#include "runtime/intrinsics/Intrinsics.h"
#include "runtime/serial/CommPort.h"
#include "runtime/sound/WaveOut.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace atov {

// GetSysMetrics calls this for types 0..4 only, and only when a window exists; otherwise it
// answers from its own fixed table.
std::function<int(int)> SysMetricsHook;

namespace {

// ---- helpers ---------------------------------------------------------------------

TI2LDataBlock& Img()
{
    // Every data-block access goes through here, so a missing image ends the run with
    // FatalRunError rather than raising a trappable error.
    if (!I2LProgram)
        throw FatalRunError("No Program Loaded");
    return *I2LProgram;
}

TConsoleWindow& Con()
{
    // Every screen, bitmap, keyboard and mouse intrinsic reaches the console through here; with no
    // console the run ends with FatalRunError instead of a trappable error.
    TConsoleWindow* c = DeviceConsole();
    if (!c)
        throw FatalRunError("No console for device I/O");
    return *c;
}

TVGAWindow& Screen() { return Con().VGABox(); }
TBitmapManager& Bitmaps() { return Screen().BitmapManager; }

// Reads the program's string at addr in the string convention UseMSBStrings selects.
std::string ReadString(std::int32_t addr) { return Img().GetDataString(addr, UseMSBStrings); }

void Store(std::int32_t addr, std::int32_t value) { Img().SetDataWord(addr, value); }

// (R, G, B): an RGB colour when R >= 0, else entry G of the palette.
TColor TranslateColor(std::int32_t r, std::int32_t g, std::int32_t b)
{
    // Example: (255, 0, 0) gives the RGB colour with red 255, while (-1, 5, 0) gives palette entry
    // 5 and ignores B.
    if (r >= 0)
        return RGBColor(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(g), static_cast<std::uint32_t>(b));
    return Screen().VGAIndexToColor(static_cast<std::uint32_t>(g));
}

// Pops N integers; a[0] is the first argument.
template <int N>
std::array<std::int32_t, N> Args()
{
    // The last argument is on top, so the loop fills from the end: after pushing 10 and then 20,
    // Args<2>() pops 20 into a[1] and then 10 into a[0].
    std::array<std::int32_t, N> a{};
    for (int i = N - 1; i >= 0; --i)
        a[static_cast<std::size_t>(i)] = PopStack();
    return a;
}

// Runs f; a ConsoleError becomes the trappable error 3 with its text.
template <class F>
void Trappable(F&& f)
{
    // When error 3 is not trapped, HandleI2LError returns and the caller goes on with whatever its
    // lambda left unset (for example AllocateBitmap's -1); exceptions other than ConsoleError pass
    // through unchanged.
    try {
        f();
    } catch (const ConsoleError& e) {
        HandleI2LError(e.what(), 3);
    }
}

// One wait step: pump, and end the wait silently on a stop.
void WaitStep()
{
    // The stop checks come after the pump, so a stop or close event delivered by this same pump
    // ends the wait at once.
    EventPump& pump = currentPump();
    pump.processEvents();
    if (WaitsAborted || pump.stopRequested() || pump.applicationClosing())
        throw StopRequest();
}

void WaitStepSleep()
{
    WaitStep();
    // The 1 ms sleep keeps wait loops from spinning; sound output also gets this as its wait
    // callback.
    currentPump().sleepMs(1);
}

// ---- text screen and console ------------------------------------------------------

void CURSOR()
{
    // Pops the cursor's X (a[0]) and Y (a[1]).
    const auto a = Args<2>();
    Screen().Cursor(a[0], a[1]);
}

void VCLEAR()
{
    Screen().Clear();
    // Setting OutputFlag makes the intrinsic call pump afterwards (see callIntrinsic), so the
    // change reaches the window.
    OutputFlag = true;
}

void SETATT() { Screen().SetAttribute(PopStack()); }

void SETWND()
{
    // a[0..3] are the window corners, a[4] the device 6 mode, and a[5] nonzero clears the block;
    // the cursor moves to the window's first corner.
    const auto a = Args<6>();
    WinCorners = TWinCorners{a[0], a[1], a[2], a[3]};
    Dev6Mode = a[4];
    TVGAWindow& s = Screen();
    s.Cursor(a[0], a[1]);
    if (a[5] != 0)
        s.ClearBlock(TRect{a[0], a[1], a[2], a[3]});
    // Any bit in bits 8..15 of the mode hides the cursor: mode 0x0100 hides it, mode 0x00FF does
    // not.
    if (((a[4] >> 8) & 0xFF) != 0)
        s.SetShowCursor(false);
}

void HLIGHT()
{
    const auto a = Args<5>();
    Screen().HighlightText(a[0], a[1], a[2], a[3], a[4]);
}

void ShowCursorProc() { Screen().SetShowCursor(PopStack() != 0); }

void GetCursorInfo()
{
    // Stores X and Y through the first two addresses, then builds a two-word record in local
    // storage at CursorInfo (visible as -1 or 0, then 3342) and stores its address through a[2];
    // each call overwrites that one record.
    const auto a = Args<3>();
    TVGAWindow& s = Screen();
    Store(a[0], s.CursorX);
    Store(a[1], s.CursorY);
    TI2LDataBlock& p = Img();
    p.InsertLocal(CursorInfo, s.ShowCursor() ? -1 : 0);
    p.InsertLocal(CursorInfo + 4, 3342);
    Store(a[2], p.LocalLow + CursorInfo);
}

void SetCharAttrib()
{
    const auto a = Args<3>();
    Screen().SetCharAttrib(a[0], a[1], static_cast<std::uint16_t>(a[2]));
    OutputFlag = true;
}

void CursorChar()
{
    const auto a = Args<2>();
    const TVGAWindow& s = Screen();
    // Coordinates outside the screen fall back to 0: on an 80-column screen, x = 80 reads column
    // 0.
    const int x = a[0] >= 0 && a[0] < s.Columns() ? a[0] : 0;
    const int y = a[1] >= 0 && a[1] < s.Rows() ? a[1] : 0;
    PushStack(s.CellAt(x, y));
}

void SETVID()
{
    const std::int32_t mode = PopStack();
    TVGAWindow& s = Screen();
    // The window mode is reset before the mode change and the device window after it.
    s.ResetWindowMode();
    s.SetVGAMode(mode);
    ResetDeviceWindow();
    OutputFlag = true;
}

void GetVideoMode() { PushStack(Screen().VGAMode()); }

void SetPalette()
{
    const auto a = Args<4>();
    TVGAWindow& s = Screen();
    // a[0] is the palette index; because the colour goes through TranslateColor, a negative R
    // copies palette entry a[2] into it.
    s.SetPaletteItem(a[0], TranslateColor(a[1], a[2], a[3]));
    OutputFlag = true;
}

void SetBorderColor()
{
    const auto a = Args<3>();
    // A ConsoleError from the console becomes trappable error 3; this also applies to the next two
    // setters.
    Trappable([&] { Con().SetBorderColor(TranslateColor(a[0], a[1], a[2])); });
}

void EnableRefresh()
{
    const bool on = PopStack() != 0;
    Trappable([&] { Con().EnableRefresh(on); });
}

void SetScreenScale()
{
    const double f = PopDouble();
    Trappable([&] { Con().SetScaleFactor(f); });
}

// Unlike the setter, reading the scale is not wrapped in Trappable.
void GetScreenScale() { PushDouble(Con().ScaleFactor()); }

void GetSysMetrics()
{
    const std::int32_t type = PopStack();
    // Types outside 0..4 answer 0 without calling the hook.
    if (type < 0 || type > 4) {
        PushStack(0);
        return;
    }
    if (SysMetricsHook && !HeadlessConsole) {
        PushStack(SysMetricsHook(type));
        return;
    }
    // With no window or no hook the answers are fixed: for example, type 1 gives 768.
    static const std::int32_t headless[5] = {1024, 768, 4, 23, 20};
    PushStack(headless[type]);
}

// ---- VGA-style graphics ---------------------------------------------------------------

void DOT()
{
    const auto a = Args<3>();
    TVGAWindow& s = Screen();
    // The colour is a palette index; the line style is set from it before the point is drawn.
    s.SetLineStyle(static_cast<std::uint32_t>(a[2]));
    s.DrawPoint(a[0], a[1], s.VGAIndexToColor(static_cast<std::uint32_t>(a[2])));
}

void LINE()
{
    const auto a = Args<3>();
    TVGAWindow& s = Screen();
    s.SetLineStyle(static_cast<std::uint32_t>(a[2]));
    const TColor c = s.VGAIndexToColor(static_cast<std::uint32_t>(a[2]));
    // LineTo is followed by DrawPoint at the same end point, so the end pixel is always plotted.
    s.LineTo(a[0], a[1], c);
    s.DrawPoint(a[0], a[1], c);
}

void MOVE()
{
    const auto a = Args<2>();
    Screen().MoveTo(a[0], a[1]);
}

void REDDOT()
{
    const auto a = Args<2>();
    const TVGAWindow& s = Screen();
    // The pixel read is turned back into a palette index.
    PushStack(static_cast<std::int32_t>(s.ColorToVGAIndex(s.ReadPixel(a[0], a[1]))));
}

// ---- bitmaps ----------------------------------------------------------------------------

void AllocateBitmap()
{
    // h keeps -1 when allocation raises an untrapped error, and -1 is pushed then.
    std::int32_t h = -1;
    Trappable([&] { h = Bitmaps().Allocate(); });
    PushStack(h);
}

void DeAllocateBitmap()
{
    const std::int32_t h = PopStack();
    Trappable([&] { Bitmaps().DeAllocate(h); });
}

void LoadBitmap()
{
    const std::int32_t addr = PopStack();
    const std::int32_t h = PopStack();
    const std::string name = hostFileName(ReadString(addr));
    Trappable([&] { Bitmaps().LoadBitmap(h, name); });
}

void SaveBitmap()
{
    const std::int32_t addr = PopStack();
    const std::int32_t h = PopStack();
    const std::string name = hostFileName(ReadString(addr));
    Trappable([&] { Bitmaps().SaveBitmap(h, name); });
}

void CopyImage()
{
    // Handle a[0] comes with rectangle a[1..4] and handle a[5] with rectangle a[6..9]; the call
    // takes a[5] first, and only a[5] == -1 sets OutputFlag, even when the copy failed untrapped.
    const auto a = Args<10>();
    Trappable([&] {
        Bitmaps().CopyImage(a[5], a[0], TCopyRect{a[1], a[2], a[3], a[4]}, TCopyRect{a[6], a[7], a[8], a[9]});
    });
    if (a[5] == -1)
        OutputFlag = true;
}

void PaintImage()
{
    const auto a = Args<4>();
    // DrawImage takes a[1] first and a[0] second; only a[1] == -1 sets OutputFlag.
    Trappable([&] { Bitmaps().DrawImage(a[1], a[0], a[2], a[3]); });
    if (a[1] == -1)
        OutputFlag = true;
}

void SetCopyMode()
{
    const auto a = Args<5>();
    Trappable([&] {
        TCopyMode m;
        m.Mode = a[0];
        // a[1] holds the alpha in its low byte and the per-pixel flag in bit 8: 0x180 gives Alpha
        // 0x80 with PerPixel set. The transparent colour comes from a[2..4].
        m.Alpha = static_cast<std::uint8_t>(a[1] & 0xFF);
        m.PerPixel = (a[1] & 0x100) != 0;
        m.TransColor = TranslateColor(a[2], a[3], a[4]);
        Bitmaps().CopyMode = m;
    });
}

void GetBitmapSize()
{
    const auto a = Args<3>();
    // When the lookup fails untrapped, the zeros are stored anyway.
    int w = 0, h = 0;
    Trappable([&] { Bitmaps().GetBitmapSize(a[0], w, h); });
    Store(a[1], w);
    Store(a[2], h);
}

void SetBitmapSize()
{
    const auto a = Args<3>();
    Trappable([&] { Bitmaps().SetBitmapSize(a[0], a[1], a[2]); });
}

void SetPixel()
{
    const auto a = Args<6>();
    Trappable([&] { Bitmaps().SetPixel(a[0], a[1], a[2], TranslateColor(a[3], a[4], a[5])); });
    // OutputFlag is set for every handle, even when the call failed.
    OutputFlag = true;
}

void GetPixel()
{
    const auto a = Args<6>();
    TColor c = 0;
    bool ok = false;
    Trappable([&] {
        c = Bitmaps().GetPixel(a[0], a[1], a[2]);
        ok = true;
    });
    // On an untrapped failure nothing is stored, so the program's three variables keep their old
    // values.
    if (!ok)
        return;
    Store(a[3], static_cast<std::int32_t>(GetRValue(c)));
    Store(a[4], static_cast<std::int32_t>(GetGValue(c)));
    Store(a[5], static_cast<std::int32_t>(GetBValue(c)));
}

void ClearImage()
{
    const auto a = Args<4>();
    Trappable([&] { Bitmaps().ClearImage(a[0], TranslateColor(a[1], a[2], a[3])); });
}

void DrawCircle()
{
    const auto a = Args<4>();
    Trappable([&] { Bitmaps().DrawCircle(a[0], a[1], a[2], a[3]); });
}

void DrawEllipse()
{
    const auto a = Args<5>();
    Trappable([&] { Bitmaps().DrawEllipse(a[0], a[1], a[2], a[3], a[4]); });
}

void DrawRectangle()
{
    const auto a = Args<5>();
    Trappable([&] { Bitmaps().DrawRectangle(a[0], a[1], a[2], a[3], a[4]); });
}

void MoveToProc()
{
    const auto a = Args<3>();
    Trappable([&] { Bitmaps().MoveTo(a[0], a[1], a[2]); });
}

void LinetoProc()
{
    const auto a = Args<3>();
    Trappable([&] { Bitmaps().Lineto(a[0], a[1], a[2]); });
}

void PolylineProc()
{
    const auto a = Args<4>();
    // A negative count counts as 0. Each point is two words (X, then Y), 8 bytes, and the whole
    // span is range-checked before any read, with 64-bit arithmetic: 3 points at address 100 read
    // the words at 100 through 120.
    const std::int32_t count = std::max(0, a[3]);
    TI2LDataBlock& p = Img();
    p.CheckRange(a[2], static_cast<std::int64_t>(count) * 8);
    std::vector<TPoint> pts(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        pts[static_cast<std::size_t>(i)] = TPoint{p.GetDataWord(std::int64_t{a[2]} + i * 8LL),
                                                  p.GetDataWord(std::int64_t{a[2]} + i * 8LL + 4)};
    Trappable([&] { Bitmaps().Polyline(a[0], a[1], pts); });
}

void GetPenPosition()
{
    const auto a = Args<3>();
    TPoint pos{};
    bool ok = false;
    Trappable([&] {
        pos = Bitmaps().GetPenPosition(a[0]);
        ok = true;
    });
    // As in GetPixel, a failure leaves the program's variables unchanged.
    if (!ok)
        return;
    Store(a[1], pos.X);
    Store(a[2], pos.Y);
}

void SetFill()
{
    const auto a = Args<5>();
    Trappable([&] { Bitmaps().SetFill(a[0], a[1], TranslateColor(a[2], a[3], a[4])); });
}

void SetPen()
{
    const auto a = Args<7>();
    Trappable([&] { Bitmaps().SetPen(a[0], a[1], a[2], a[3], TranslateColor(a[4], a[5], a[6])); });
}

void TextOutProc()
{
    const auto a = Args<4>();
    const std::string s = ReadString(a[3]);
    Trappable([&] { Bitmaps().DoTextOut(a[0], a[1], a[2], s); });
}

void SetFontFace()
{
    const auto a = Args<2>();
    const std::string name = ReadString(a[1]);
    Trappable([&] { Bitmaps().SetFont(a[0], name); });
}

void SetFontColor()
{
    const auto a = Args<4>();
    Trappable([&] { Bitmaps().SetFontColor(a[0], TranslateColor(a[1], a[2], a[3])); });
}

void SetFontStyle()
{
    const auto a = Args<6>();
    // Any nonzero value in a[2..5] turns that style flag on.
    Trappable([&] { Bitmaps().SetFontStyle(a[0], a[1], a[2] != 0, a[3] != 0, a[4] != 0, a[5] != 0); });
}

// Not trappable: a bad handle ends the run.
void GetFontInfo()
{
    // Width and height go into a shared two-word record in local storage at FontInfo, and its
    // address is pushed; the next call overwrites that record.
    const auto a = Args<2>();
    const std::string s = ReadString(a[1]);
    int w = 0, h = 0;
    Bitmaps().GetFontProperties(a[0], s, w, h);
    TI2LDataBlock& p = Img();
    p.InsertLocal(FontInfo, w);
    p.InsertLocal(FontInfo + 4, h);
    PushStack(p.LocalLow + FontInfo);
}

void CopyFont()
{
    const auto a = Args<2>();
    // Also not wrapped in Trappable, so a ConsoleError ends the run here.
    Bitmaps().CopyFont(a[0], a[1]);
}

void PrintImage()
{
    const auto a = Args<5>();
    Trappable([&] { Bitmaps().PrintImage(a[0], TCopyRect{a[1], a[2], a[3], a[4]}); });
}

// ---- keyboard and mouse -----------------------------------------------------------------

void CHKKEY()
{
    // Pumping first lets keys that have arrived reach the console before KeyPressed is asked.
    currentPump().processEvents();
    TConsoleWindow& c = Con();
    // Without a window, redirected input always answers at once: a byte, or
    // its end.
    PushTOVBoolean(c.KeyPressed() || HeadlessConsole);
}

void GetKeyStateProc() { PushStack(Con().GetKeyState(PopStack())); }

void GetScancode()
{
    const auto a = Args<4>();
    TConsoleWindow& c = Con();
    int raw = 0, vk = 0, bios = 0;
    bool got = false;
    // With no window and no pending key, one byte is taken from console input: the raw code is 0,
    // the virtual key is the byte upper-cased and the BIOS code is the byte itself, so 'a' (97)
    // gives 0, 65, 97, and the result is always true.
    if (HeadlessConsole && !c.KeyPressed()) {
        const std::uint8_t b = ConsoleKeyIn();
        raw = 0;
        vk = std::toupper(b);
        bios = b;
        got = true;
    } else {
        got = c.GetScanCode(raw, vk, bios, a[3] != 0);
    }
    Store(a[0], raw);
    Store(a[1], vk);
    Store(a[2], bios);
    PushTOVBoolean(got);
}

void GetMouseState()
{
    const auto a = Args<3>();
    currentPump().processEvents();
    const TMouseState m = Con().ReadMouseState();
    // Bits: 1 left, 2 right, 4 middle, 8 click, 16 double click; left held with a click gives 9.
    const std::int32_t state = (m.Left ? 1 : 0) | (m.Right ? 2 : 0) | (m.Middle ? 4 : 0) | (m.Click ? 8 : 0) |
                               (m.DoubleClick ? 16 : 0);
    Store(a[0], state);
    Store(a[1], m.Pos.X);
    Store(a[2], m.Pos.Y);
}

void GetLastKeyProc() { PushStack(Con().GetLastKey(PopStack() != 0)); }

void GetKeyboardParams()
{
    const auto a = Args<2>();
    TConsoleWindow& c = Con();
    Store(a[0], c.KeyboardDelay);
    Store(a[1], c.KeyboardSpeed);
}

void SetKeyboardParams()
{
    const auto a = Args<2>();
    TConsoleWindow& c = Con();
    // Values are clamped into range rather than refused: a delay of 5 becomes 3 and a speed of -1
    // becomes 0.
    c.KeyboardDelay = std::clamp(a[0], 0, 3);
    c.KeyboardSpeed = std::clamp(a[1], 0, 31);
}

// ---- sound --------------------------------------------------------------------------------

// Waits until every queued buffer has played.
void WaitSoundDone()
{
    // PendingOutBuffers is shared with the sound output; each pass pumps and can end the run
    // silently through StopRequest.
    while (PendingOutBuffers.load() > 0)
        WaitStepSleep();
}

void SOUND()
{
    const auto a = Args<3>();  // volume, duration, frequency
    // The duration is in ticks at 18.2 per second (91 ticks is 5 s); a duration of 0 or less
    // returns at once.
    if (a[1] <= 0)
        return;
    const double seconds = a[1] / 18.2;
    // A volume of 0 or a frequency of 0 or less gives a silent wait of the same length, timed by
    // the clock.
    if (a[0] == 0 || a[2] <= 0) {
        Clock& clock = currentClock();
        const std::int64_t end = clock.micros() + static_cast<std::int64_t>(seconds * 1e6);
        while (clock.micros() < end)
            WaitStepSleep();
        return;
    }
    // The frequency is 1119000 divided by a[2], so a[2] = 1119 gives 1000 Hz. The tone is 8-bit
    // mono, and its sample count is the rounded product of seconds and SampPerSec.
    const double hz = 1119000.0 / a[2];
    const auto samples = static_cast<std::int64_t>(std::llround(seconds * SampPerSec));
    OpenWaveOut(TWaveFormat{1, SampPerSec, 8, 1}, WaitStepSleep);
    QueueTone(samples, hz);
    // SOUND always blocks until the tone has played.
    WaitSoundDone();
}

void PlaySoundData()
{
    const auto a = Args<7>();  // Data, Size, Chans, Bits, DataPerSec, Align, Wait
    // The field order is channels, rate, bits, alignment (as in SOUND's {1, SampPerSec, 8, 1}); an
    // unsupported format ends the run.
    const TWaveFormat f{a[2], a[4], a[3], a[5]};
    if (!WaveFormatSupported(f))
        throw FatalRunError("Can't play format");
    // The bytes are copied now: freeing the segment while they play is harmless.
    const std::uint8_t* p = MemManager.SegPtr(a[0], 0, a[1]);
    std::vector<std::uint8_t> data(p, p + a[1]);
    OpenWaveOut(f, WaitStepSleep);
    QueueWaveBuffer(std::move(data));
    // When a[6] is 0 the call returns while the data is still playing; GetSoundStatus reports what
    // is still pending.
    if (a[6] != 0)
        WaitSoundDone();
}

// %VAR% and ${VAR} replaced by the environment's values (unknown: empty).
std::string ExpandEnvironment(const std::string& s)
{
    std::string out;
    // Traced: "%HOME%/x" becomes HOME's value followed by "/x". An empty name or a missing closing
    // character copies the one character and moves on, so "%%", "${}" and "100%" are left as they
    // are.
    for (std::size_t i = 0; i < s.size();) {
        std::size_t end = std::string::npos;
        std::string name;
        if (s[i] == '%') {
            end = s.find('%', i + 1);
            if (end != std::string::npos)
                name = s.substr(i + 1, end - i - 1);
        } else if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '{') {
            end = s.find('}', i + 2);
            if (end != std::string::npos)
                name = s.substr(i + 2, end - i - 2);
        }
        if (end == std::string::npos || name.empty()) {
            out += s[i++];
            continue;
        }
        // An unknown variable drops the whole reference, delimiters included.
        if (const char* v = std::getenv(name.c_str()))
            out += v;
        i = end + 1;
    }
    return out;
}

void PlaySoundFileProc()
{
    const std::string path = hostFileName(ExpandEnvironment(ReadString(PopStack())));
    struct stat st;
    // The file is played only when the path is an existing regular file; any other path stops the
    // sound file instead.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        PlaySoundFile(path);
    else
        StopSoundFile();
}

void AbortSound() { AbortWaveOut(); }

// Only the low byte of the pending buffer count is reported: 300 pending buffers read as 44.
void GetSoundStatus() { PushStack(PendingOutBuffers.load() & 0xFF); }

} // namespace

void BindConsoleIntrinsics(std::array<TIntrinsicProc, IntCnt>& p)
{
    // Fills the table slot of each intrinsic number this file handles; any slot not named here is
    // left as it was.
    p[23] = CURSOR;
    p[33] = CHKKEY;
    p[39] = SOUND;
    p[40] = VCLEAR;
    p[41] = DOT;
    p[42] = LINE;
    p[43] = MOVE;
    p[44] = REDDOT;
    p[45] = SETVID;
    p[69] = SETATT;
    p[70] = SETWND;
    p[72] = HLIGHT;
    p[88] = ShowCursorProc;
    p[89] = GetCursorInfo;
    p[98] = GetKeyStateProc;
    p[99] = SetCharAttrib;
    p[100] = CursorChar;
    p[104] = GetScancode;
    p[105] = GetMouseState;
    p[106] = GetLastKeyProc;
    p[107] = GetVideoMode;
    p[108] = SetPalette;
    p[110] = AllocateBitmap;
    p[111] = DeAllocateBitmap;
    p[112] = LoadBitmap;
    p[113] = SaveBitmap;
    p[114] = CopyImage;
    p[115] = PaintImage;
    p[116] = SetCopyMode;
    p[117] = GetBitmapSize;
    p[118] = SetBitmapSize;
    p[119] = SetPixel;
    p[120] = GetPixel;
    p[121] = ClearImage;
    p[122] = DrawCircle;
    p[123] = DrawEllipse;
    p[124] = DrawRectangle;
    p[125] = MoveToProc;
    p[126] = LinetoProc;
    p[127] = PolylineProc;
    p[128] = GetPenPosition;
    p[129] = SetFill;
    p[130] = SetPen;
    p[131] = TextOutProc;
    p[132] = SetFontFace;
    p[133] = SetFontColor;
    p[134] = SetFontStyle;
    p[135] = GetFontInfo;
    p[136] = CopyFont;
    p[138] = SetBorderColor;
    p[139] = EnableRefresh;
    p[140] = PlaySoundFileProc;
    p[141] = PlaySoundData;
    p[142] = AbortSound;
    p[143] = GetSoundStatus;
    p[145] = PrintImage;
    p[146] = SetScreenScale;
    p[147] = GetScreenScale;
    p[148] = GetSysMetrics;
    p[200] = GetKeyboardParams;
    p[201] = SetKeyboardParams;
}

// ---- serial port parameters ---------------------------------------------------------------

std::int32_t GetSerialParam(std::int32_t SubType)
{
    // Subtypes 0..5 read the stored settings and 6 reads the count of waiting input; any other
    // subtype answers 0.
    switch (SubType) {
    case 0: return ComPort.FBaudRate;
    case 1: return ComPort.FDataBits;
    case 2: return ComPort.FStopBits;
    case 3: return ComPort.FParity;
    case 4: return ComPort.FPort;
    case 5: return ComPort.FReadBufferSize;
    case 6: return ComPort.GetInputCount();
    default: return 0;
    }
}

void SetSerialParam(std::int32_t SubType, std::int32_t Value)
{
    switch (SubType) {
    case 0: ComPort.FBaudRate = Value; break;
    case 1: ComPort.FDataBits = Value; break;
    case 2: ComPort.FStopBits = Value; break;
    case 3: ComPort.FParity = Value; break;
    // A number outside 0..255 selects no port.
    case 4: ComPort.FPort = Value >= 0 && Value <= 255 ? Value : NoPort; break;
    // One value sets both the read and the write buffer sizes, while subtype 5 reads back only the
    // read size.
    case 5: ComPort.FReadBufferSize = ComPort.FWriteBufferSize = Value; break;
    default: break;
    }
}

// Lets serial code wait the same way the console waits: pump once and end the run silently on a
// stop.
void SerialWaitStep() { WaitStep(); }

} // namespace atov

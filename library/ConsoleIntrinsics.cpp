// The intrinsics of the console's screen, palette, keyboard and mouse, the
// handle-based bitmaps, sound, the serial port parameters and the system
// metrics. Thin wrappers: they pop their arguments (last on top), convert
// them and call the console model, the bitmap manager, the sound output or
// the serial port.
#include "library/ConsoleIntrinsics.h"

#include "console/ConsoleWindow.h"
#include "platform/Clock.h"
#include "platform/DosPath.h"
#include "platform/Errors.h"
#include "platform/EventPump.h"
#include "runtime/Interpreter.h"
#include "runtime/RunSupport.h"
#include "library/Devices.h"
#include "library/Intrinsics.h"
#include "library/serial/CommPort.h"
#include "library/sound/WaveOut.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace atov {

namespace {

// ---- helpers ---------------------------------------------------------------------

TI2LDataBlock& Img(Machine& M)
{
    // Every helper that touches program data goes through this check, so an intrinsic called with
    // no loaded program ends the run with a fatal error instead of dereferencing a null image.
    if (!M.Program)
        throw FatalRunError("No Program Loaded");
    return *M.Program;
}

TConsoleWindow& Con(Machine& M)
{
    // The same pattern for the console: with no device console the run ends fatally. Screen and
    // Bitmaps build on this, so every screen or bitmap intrinsic fails this way, even inside
    // Trappable, because only ConsoleError is caught there.
    TConsoleWindow* c = DeviceConsole(M);
    if (!c)
        throw FatalRunError("No console for device I/O");
    return *c;
}

TVGAWindow& Screen(Machine& M) { return Con(M).VGABox(); }
TBitmapManager& Bitmaps(Machine& M) { return Screen(M).BitmapManager; }

// Strings live in the program image at a data address. The string layout flag comes from the
// machine, so every reader here uses the same layout.
std::string ReadString(Machine& M, std::int32_t addr) { return Img(M).GetDataString(addr, M.UseMSBStrings); }

// Writes one data word at addr. Intrinsics use it to hand results back through the address
// arguments the program passes.
void Store(Machine& M, std::int32_t addr, std::int32_t value) { Img(M).SetDataWord(addr, value); }

// (R, G, B): an RGB colour when R >= 0, else entry G of the palette.
TColor TranslateColor(Machine& M, std::int32_t r, std::int32_t g, std::int32_t b)
{
    // Example: (10, 20, 30) gives the RGB colour 10,20,30. (-1, 5, 0) ignores R and B and gives
    // palette entry 5.
    if (r >= 0)
        return RGBColor(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(g), static_cast<std::uint32_t>(b));
    return Screen(M).VGAIndexToColor(static_cast<std::uint32_t>(g));
}

// Pops N integers; a[0] is the first argument.
template <int N>
std::array<std::int32_t, N> Args(Machine& M)
{
    // Arguments were pushed first to last, so the last is on top. Filling from index N-1 down
    // restores call order: for f(1, 2, 3), the pops yield 3, 2, 1 into a[2], a[1], a[0].
    std::array<std::int32_t, N> a{};
    for (int i = N - 1; i >= 0; --i)
        a[static_cast<std::size_t>(i)] = M.Pop();
    return a;
}

// Runs f; a ConsoleError becomes the trappable error 3 with its text.
template <class F>
void Trappable(Machine& M, F&& f)
{
    // Only ConsoleError is turned into error 3. Any other exception thrown inside f, such as
    // FatalRunError from Img or Con, passes through and ends the run.
    try {
        f();
    } catch (const ConsoleError& e) {
        M.RunError(e.what(), 3);
    }
}

// One wait step: pump, and end the wait silently on a stop.
void WaitStep(Machine& M)
{
    // Events are pumped before the check, so a stop or close that arrived during the wait is seen
    // on this step.
    EventPump& pump = currentPump();
    pump.processEvents();
    // StopRequest leaves the wait by unwinding out of the intrinsic, so the wait loops below need
    // no exit condition for a stop.
    if (Lib(M).WaitsAborted || pump.stopRequested() || pump.applicationClosing())
        throw StopRequest();
}

void WaitStepSleep(Machine& M)
{
    WaitStep(M);
    // The 1 ms sleep after each pump keeps the wait loops from spinning while still checking for a
    // stop about every millisecond.
    currentPump().sleepMs(1);
}

// ---- text screen and console ------------------------------------------------------

void CURSOR(Machine& M)
{
    const auto a = Args<2>(M);
    Screen(M).Cursor(a[0], a[1]);
}

void VCLEAR(Machine& M)
{
    Screen(M).Clear();
    // Set after calls that change the screen; PointDirect clears it.
    Lib(M).OutputFlag = true;
}

void SETATT(Machine& M) { Screen(M).SetAttribute(M.Pop()); }

void SETWND(Machine& M)
{
    const auto a = Args<6>(M);
    // a[0..3] are the window corners, a[4] the device mode and a[5] the clear flag. The cursor is
    // moved to the corner (a[0], a[1]).
    Lib(M).WinCorners = TWinCorners{a[0], a[1], a[2], a[3]};
    Lib(M).Dev6Mode = a[4];
    TVGAWindow& s = Screen(M);
    s.Cursor(a[0], a[1]);
    if (a[5] != 0)
        s.ClearBlock(TRect{a[0], a[1], a[2], a[3]});
    // Bits 8..15 of the mode turn the cursor off: 0x0100 hides it, while 0x00FF leaves it as it
    // is.
    if (((a[4] >> 8) & 0xFF) != 0)
        s.SetShowCursor(false);
}

void HLIGHT(Machine& M)
{
    const auto a = Args<5>(M);
    Screen(M).HighlightText(a[0], a[1], a[2], a[3], a[4]);
}

void ShowCursorProc(Machine& M) { Screen(M).SetShowCursor(M.Pop() != 0); }

void GetCursorInfo(Machine& M)
{
    const auto a = Args<3>(M);
    TVGAWindow& s = Screen(M);
    // X and Y go straight to the caller's addresses. The third result is the address of two words
    // written into the library's local block, made absolute by adding LocalLow.
    Store(M, a[0], s.CursorX);
    Store(M, a[1], s.CursorY);
    TI2LDataBlock& p = Img(M);
    // The first word is -1 for a shown cursor and 0 for a hidden one; the second is always 3342.
    p.InsertLocal(Lib(M).CursorInfo, s.ShowCursor() ? -1 : 0);
    p.InsertLocal(Lib(M).CursorInfo + 4, 3342);
    Store(M, a[2], p.LocalLow + Lib(M).CursorInfo);
}

void SetCharAttrib(Machine& M)
{
    const auto a = Args<3>(M);
    Screen(M).SetCharAttrib(a[0], a[1], static_cast<std::uint16_t>(a[2]));
    Lib(M).OutputFlag = true;
}

void CursorChar(Machine& M)
{
    const auto a = Args<2>(M);
    const TVGAWindow& s = Screen(M);
    // Out-of-range coordinates fall back to 0 rather than failing. With 80 columns, x = 80 and x =
    // -1 both read column 0.
    const int x = a[0] >= 0 && a[0] < s.Columns() ? a[0] : 0;
    const int y = a[1] >= 0 && a[1] < s.Rows() ? a[1] : 0;
    M.Push(s.CellAt(x, y));
}

void SETVID(Machine& M)
{
    const std::int32_t mode = M.Pop();
    TVGAWindow& s = Screen(M);
    // The window mode is reset before the new VGA mode is set, and the device window is reset only
    // after the mode change.
    s.ResetWindowMode();
    s.SetVGAMode(mode);
    ResetDeviceWindow(M);
    Lib(M).OutputFlag = true;
}

void GetVideoMode(Machine& M) { M.Push(Screen(M).VGAMode()); }

void SetPalette(Machine& M)
{
    const auto a = Args<4>(M);
    TVGAWindow& s = Screen(M);
    // The palette index comes first, then an (R, G, B) triple as TranslateColor reads it. A
    // negative R therefore copies palette entry a[2] into entry a[0].
    s.SetPaletteItem(a[0], TranslateColor(M, a[1], a[2], a[3]));
    Lib(M).OutputFlag = true;
}

void SetBorderColor(Machine& M)
{
    const auto a = Args<3>(M);
    // A ConsoleError from the border change becomes trappable error 3. A missing console still
    // ends the run, since Con throws a fatal error.
    Trappable(M, [&] { Con(M).SetBorderColor(TranslateColor(M, a[0], a[1], a[2])); });
}

void EnableRefresh(Machine& M)
{
    const bool on = M.Pop() != 0;
    Trappable(M, [&] { Con(M).EnableRefresh(on); });
}

void SetScreenScale(Machine& M)
{
    // The scale is popped as a double, not through Args.
    const double f = M.PopDouble();
    Trappable(M, [&] { Con(M).SetScaleFactor(f); });
}

void GetScreenScale(Machine& M) { M.PushDouble(Con(M).ScaleFactor()); }

void GetSysMetrics(Machine& M)
{
    const std::int32_t type = M.Pop();
    // Types outside 0..4 give 0 without asking the host.
    if (type < 0 || type > 4) {
        M.Push(0);
        return;
    }
    // A host hook supplies the metrics unless no hook is set or the console is headless. In those
    // cases the fixed table below answers, so type 0 gives 1024.
    const auto& metrics = libraryHostHooks().sysMetrics;
    if (metrics && !Lib(M).HeadlessConsole) {
        M.Push(metrics(type));
        return;
    }
    static const std::int32_t headless[5] = {1024, 768, 4, 23, 20};
    M.Push(headless[type]);
}

// ---- VGA-style graphics ---------------------------------------------------------------

void DOT(Machine& M)
{
    const auto a = Args<3>(M);
    Screen(M).PlotPoint(a[0], a[1], static_cast<std::uint32_t>(a[2]));
}

void LINE(Machine& M)
{
    const auto a = Args<3>(M);
    TVGAWindow& s = Screen(M);
    // One value, a[2], sets both the line style and the colour, so a single argument carries both.
    s.SetLineStyle(static_cast<std::uint32_t>(a[2]));
    const TColor c = s.VGAIndexToColor(static_cast<std::uint32_t>(a[2]));
    s.LineTo(a[0], a[1], c);
    // The end point is plotted separately, in the same colour, after the line.
    s.DrawPoint(a[0], a[1], c);
}

void MOVE(Machine& M)
{
    const auto a = Args<2>(M);
    Screen(M).MoveTo(a[0], a[1]);
}

void REDDOT(Machine& M)
{
    const auto a = Args<2>(M);
    const TVGAWindow& s = Screen(M);
    // Reads the pixel's colour and maps it back to a VGA index for the program.
    M.Push(static_cast<std::int32_t>(s.ColorToVGAIndex(s.ReadPixel(a[0], a[1]))));
}

// ---- bitmaps ----------------------------------------------------------------------------

void AllocateBitmap(Machine& M)
{
    // If allocation raises a ConsoleError, -1 is still pushed, so after a trapped failure the
    // program sees -1 as the handle.
    std::int32_t h = -1;
    Trappable(M, [&] { h = Bitmaps(M).Allocate(); });
    M.Push(h);
}

void DeAllocateBitmap(Machine& M)
{
    const std::int32_t h = M.Pop();
    Trappable(M, [&] { Bitmaps(M).DeAllocate(h); });
}

void LoadBitmap(Machine& M)
{
    // The address is the last argument, so it is on top and is popped before the handle.
    const std::int32_t addr = M.Pop();
    const std::int32_t h = M.Pop();
    // The name is read and resolved against the machine's folder outside Trappable, so only the
    // bitmap manager's ConsoleError is trappable here.
    const std::string name = hostFileNameIn(M.Folder, ReadString(M, addr));
    Trappable(M, [&] { Bitmaps(M).LoadBitmap(h, name); });
}

void SaveBitmap(Machine& M)
{
    const std::int32_t addr = M.Pop();
    const std::int32_t h = M.Pop();
    const std::string name = hostFileNameIn(M.Folder, ReadString(M, addr));
    Trappable(M, [&] { Bitmaps(M).SaveBitmap(h, name); });
}

void CopyImage(Machine& M)
{
    // The manager gets a[5] before a[0]. Each is followed by its rectangle: a[1..4] for a[0] and
    // a[6..9] for a[5].
    const auto a = Args<10>(M);
    Trappable(M, [&] {
        Bitmaps(M).CopyImage(a[5], a[0], TCopyRect{a[1], a[2], a[3], a[4]}, TCopyRect{a[6], a[7], a[8], a[9]});
    });
    // A handle of -1 in the manager's first position sets the output flag; here that handle is
    // a[5].
    if (a[5] == -1)
        Lib(M).OutputFlag = true;
}

void PaintImage(Machine& M)
{
    const auto a = Args<4>(M);
    // DrawImage also takes the arguments out of order: a[1] first, then a[0]. The output flag
    // follows a[1] == -1.
    Trappable(M, [&] { Bitmaps(M).DrawImage(a[1], a[0], a[2], a[3]); });
    if (a[1] == -1)
        Lib(M).OutputFlag = true;
}

void SetCopyMode(Machine& M)
{
    const auto a = Args<5>(M);
    Trappable(M, [&] {
        TCopyMode m;
        m.Mode = a[0];
        // a[1] packs two values: the low byte is the alpha and bit 8 the per-pixel flag. So 0x180
        // gives alpha 0x80 with per-pixel on, and 0xFF gives alpha 255 with it off.
        m.Alpha = static_cast<std::uint8_t>(a[1] & 0xFF);
        m.PerPixel = (a[1] & 0x100) != 0;
        m.TransColor = TranslateColor(M, a[2], a[3], a[4]);
        Bitmaps(M).CopyMode = m;
    });
}

void GetBitmapSize(Machine& M)
{
    const auto a = Args<3>(M);
    // On a trapped error w and h stay 0 and are still stored, so the program reads a 0 by 0 size.
    int w = 0, h = 0;
    Trappable(M, [&] { Bitmaps(M).GetBitmapSize(a[0], w, h); });
    Store(M, a[1], w);
    Store(M, a[2], h);
}

void SetBitmapSize(Machine& M)
{
    const auto a = Args<3>(M);
    Trappable(M, [&] { Bitmaps(M).SetBitmapSize(a[0], a[1], a[2]); });
}

void SetPixel(Machine& M)
{
    const auto a = Args<6>(M);
    Trappable(M, [&] { Bitmaps(M).SetPixel(a[0], a[1], a[2], TranslateColor(M, a[3], a[4], a[5])); });
    // The output flag is set even when the pixel call trapped.
    Lib(M).OutputFlag = true;
}

void GetPixel(Machine& M)
{
    const auto a = Args<6>(M);
    TColor c = 0;
    // Unlike GetBitmapSize, nothing is stored when the read fails. The lambda returns nothing, so
    // ok tells the two cases apart.
    bool ok = false;
    Trappable(M, [&] {
        c = Bitmaps(M).GetPixel(a[0], a[1], a[2]);
        ok = true;
    });
    if (!ok)
        return;
    Store(M, a[3], static_cast<std::int32_t>(GetRValue(c)));
    Store(M, a[4], static_cast<std::int32_t>(GetGValue(c)));
    Store(M, a[5], static_cast<std::int32_t>(GetBValue(c)));
}

void ClearImage(Machine& M)
{
    const auto a = Args<4>(M);
    Trappable(M, [&] { Bitmaps(M).ClearImage(a[0], TranslateColor(M, a[1], a[2], a[3])); });
}

void DrawCircle(Machine& M)
{
    const auto a = Args<4>(M);
    Trappable(M, [&] { Bitmaps(M).DrawCircle(a[0], a[1], a[2], a[3]); });
}

void DrawEllipse(Machine& M)
{
    const auto a = Args<5>(M);
    Trappable(M, [&] { Bitmaps(M).DrawEllipse(a[0], a[1], a[2], a[3], a[4]); });
}

void DrawRectangle(Machine& M)
{
    const auto a = Args<5>(M);
    Trappable(M, [&] { Bitmaps(M).DrawRectangle(a[0], a[1], a[2], a[3], a[4]); });
}

void MoveToProc(Machine& M)
{
    const auto a = Args<3>(M);
    Trappable(M, [&] { Bitmaps(M).MoveTo(a[0], a[1], a[2]); });
}

void LinetoProc(Machine& M)
{
    const auto a = Args<3>(M);
    Trappable(M, [&] { Bitmaps(M).Lineto(a[0], a[1], a[2]); });
}

void PolylineProc(Machine& M)
{
    const auto a = Args<4>(M);
    // A negative count is treated as 0. Each point is two 4-byte words, and the whole count*8
    // range is checked once in 64-bit arithmetic before any read. For example, 3 points at address
    // 100 read the words at 100 through 124.
    const std::int32_t count = std::max(0, a[3]);
    TI2LDataBlock& p = Img(M);
    p.CheckRange(a[2], static_cast<std::int64_t>(count) * 8);
    std::vector<TPoint> pts(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        pts[static_cast<std::size_t>(i)] = TPoint{p.GetDataWord(std::int64_t{a[2]} + i * 8LL),
                                                  p.GetDataWord(std::int64_t{a[2]} + i * 8LL + 4)};
    Trappable(M, [&] { Bitmaps(M).Polyline(a[0], a[1], pts); });
}

void GetPenPosition(Machine& M)
{
    const auto a = Args<3>(M);
    TPoint pos{};
    bool ok = false;
    Trappable(M, [&] {
        pos = Bitmaps(M).GetPenPosition(a[0]);
        ok = true;
    });
    if (!ok)
        return;
    Store(M, a[1], pos.X);
    Store(M, a[2], pos.Y);
}

void SetFill(Machine& M)
{
    const auto a = Args<5>(M);
    Trappable(M, [&] { Bitmaps(M).SetFill(a[0], a[1], TranslateColor(M, a[2], a[3], a[4])); });
}

void SetPen(Machine& M)
{
    const auto a = Args<7>(M);
    Trappable(M, [&] { Bitmaps(M).SetPen(a[0], a[1], a[2], a[3], TranslateColor(M, a[4], a[5], a[6])); });
}

void TextOutProc(Machine& M)
{
    const auto a = Args<4>(M);
    // The text is the fourth argument and is read before the trappable call.
    const std::string s = ReadString(M, a[3]);
    Trappable(M, [&] { Bitmaps(M).DoTextOut(a[0], a[1], a[2], s); });
}

void SetFontFace(Machine& M)
{
    const auto a = Args<2>(M);
    const std::string name = ReadString(M, a[1]);
    Trappable(M, [&] { Bitmaps(M).SetFont(a[0], name); });
}

void SetFontColor(Machine& M)
{
    const auto a = Args<4>(M);
    Trappable(M, [&] { Bitmaps(M).SetFontColor(a[0], TranslateColor(M, a[1], a[2], a[3])); });
}

void SetFontStyle(Machine& M)
{
    const auto a = Args<6>(M);
    Trappable(M, [&] { Bitmaps(M).SetFontStyle(a[0], a[1], a[2] != 0, a[3] != 0, a[4] != 0, a[5] != 0); });
}

// Not trappable: a bad handle ends the run.
void GetFontInfo(Machine& M)
{
    const auto a = Args<2>(M);
    const std::string s = ReadString(M, a[1]);
    int w = 0, h = 0;
    Bitmaps(M).GetFontProperties(a[0], s, w, h);
    TI2LDataBlock& p = Img(M);
    // Like GetCursorInfo, the width and height go into the library's local block, and the block's
    // absolute address is the pushed result.
    p.InsertLocal(Lib(M).FontInfo, w);
    p.InsertLocal(Lib(M).FontInfo + 4, h);
    M.Push(p.LocalLow + Lib(M).FontInfo);
}

void CopyFont(Machine& M)
{
    const auto a = Args<2>(M);
    Bitmaps(M).CopyFont(a[0], a[1]);
}

void PrintImage(Machine& M)
{
    const auto a = Args<5>(M);
    Trappable(M, [&] { Bitmaps(M).PrintImage(a[0], TCopyRect{a[1], a[2], a[3], a[4]}); });
}

// ---- keyboard and mouse -----------------------------------------------------------------

void CHKKEY(Machine& M)
{
    // Pumping first lets a key that arrived since the last pump count.
    currentPump().processEvents();
    TConsoleWindow& c = Con(M);
    // Without a window, redirected input always answers at once: a byte, or
    // its end.
    M.PushBool(c.KeyPressed() || Lib(M).HeadlessConsole);
}

void GetKeyStateProc(Machine& M) { M.Push(Con(M).GetKeyState(M.Pop())); }

void GetScancode(Machine& M)
{
    const auto a = Args<4>(M);
    TConsoleWindow& c = Con(M);
    int raw = 0, vk = 0, bios = 0;
    bool got = false;
    // When headless with no key waiting, one byte is read from console input. raw becomes 0, vk
    // the upper-case form and bios the byte itself, so 'a' (97) gives vk 65 and bios 97. This path
    // always reports a key.
    if (Lib(M).HeadlessConsole && !c.KeyPressed()) {
        const std::uint8_t b = ConsoleKeyIn(M);
        raw = 0;
        vk = std::toupper(b);
        bios = b;
        got = true;
    } else {
        got = c.GetScanCode(raw, vk, bios, a[3] != 0);
    }
    Store(M, a[0], raw);
    Store(M, a[1], vk);
    Store(M, a[2], bios);
    M.PushBool(got);
}

void GetMouseState(Machine& M)
{
    const auto a = Args<3>(M);
    currentPump().processEvents();
    const TMouseState m = Con(M).ReadMouseState();
    // The buttons are packed into bits: left 1, right 2, middle 4, click 8, double click 16. A
    // left press with a double click gives 17.
    const std::int32_t state = (m.Left ? 1 : 0) | (m.Right ? 2 : 0) | (m.Middle ? 4 : 0) | (m.Click ? 8 : 0) |
                               (m.DoubleClick ? 16 : 0);
    Store(M, a[0], state);
    Store(M, a[1], m.Pos.X);
    Store(M, a[2], m.Pos.Y);
}

void GetLastKeyProc(Machine& M) { M.Push(Con(M).GetLastKey(M.Pop() != 0)); }

void GetKeyboardParams(Machine& M)
{
    const auto a = Args<2>(M);
    TConsoleWindow& c = Con(M);
    Store(M, a[0], c.KeyboardDelay);
    Store(M, a[1], c.KeyboardSpeed);
}

void SetKeyboardParams(Machine& M)
{
    const auto a = Args<2>(M);
    TConsoleWindow& c = Con(M);
    // Values are clamped, not rejected: the delay to 0..3 and the speed to 0..31, so a speed of 40
    // is stored as 31.
    c.KeyboardDelay = std::clamp(a[0], 0, 3);
    c.KeyboardSpeed = std::clamp(a[1], 0, 31);
}

// ---- sound --------------------------------------------------------------------------------

// Waits until every queued buffer has played.
void WaitSoundDone(Machine& M)
{
    // Polls the number of queued buffers. Any step can end the wait with StopRequest.
    while (PendingOutBuffers.load() > 0)
        WaitStepSleep(M);
}

void SOUND(Machine& M)
{
    const auto a = Args<3>(M);  // volume, duration, frequency
    if (a[1] <= 0)
        return;
    // The duration is counted in units of 1/18.2 s, so 182 gives 10 seconds. A duration of zero or
    // less returns at once.
    const double seconds = a[1] / 18.2;
    // A volume of 0 or a frequency of zero or less means silence for the duration, waited out
    // against the clock in wait steps.
    if (a[0] == 0 || a[2] <= 0) {
        Clock& clock = currentClock();
        const std::int64_t end = clock.micros() + static_cast<std::int64_t>(seconds * 1e6);
        while (clock.micros() < end)
            WaitStepSleep(M);
        return;
    }
    // The frequency argument is a divisor: a[2] = 1119 gives 1000 Hz.
    const double hz = 1119000.0 / a[2];
    const auto samples = static_cast<std::int64_t>(std::llround(seconds * SampPerSec));
    // The tone is 8-bit mono at SampPerSec, and OpenWaveOut is given a wait step as its callback.
    // SOUND blocks until every queued buffer has played.
    OpenWaveOut(TWaveFormat{1, SampPerSec, 8, 1}, [&M] { WaitStepSleep(M); });
    QueueTone(samples, hz);
    WaitSoundDone(M);
}

void PlaySoundData(Machine& M)
{
    const auto a = Args<7>(M);  // Data, Size, Chans, Bits, DataPerSec, Align, Wait
    // The format is built from a[2], a[4], a[3] and a[5], in the order TWaveFormat takes them. An
    // unsupported format ends the run rather than trapping.
    const TWaveFormat f{a[2], a[4], a[3], a[5]};
    if (!WaveFormatSupported(f))
        throw FatalRunError("Can't play format");
    // The bytes are copied now: freeing the segment while they play is harmless.
    const std::uint8_t* p = M.Mem.SegPtr(a[0], 0, a[1]);
    std::vector<std::uint8_t> data(p, p + a[1]);
    OpenWaveOut(f, [&M] { WaitStepSleep(M); });
    QueueWaveBuffer(std::move(data));
    // With Wait = 0 the intrinsic returns while the sound is still playing.
    if (a[6] != 0)
        WaitSoundDone(M);
}

// %VAR% and ${VAR} replaced by the environment's values (unknown: empty).
std::string ExpandEnvironment(const std::string& s)
{
    std::string out;
    // Scans left to right. A marker with no closing sign, or with an empty name, copies one
    // character and moves on. With HOME=/h, "%HOME%/x" gives "/h/x", while "100%" and "%%" stay
    // unchanged.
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
        if (const char* v = std::getenv(name.c_str()))
            out += v;
        i = end + 1;
    }
    return out;
}

void PlaySoundFileProc(Machine& M)
{
    // The environment is expanded first, and the result is then resolved against the machine's
    // folder.
    const std::string path = hostFileNameIn(M.Folder, ExpandEnvironment(ReadString(M, M.Pop())));
    struct stat st;
    // Only an existing regular file is played. Any other path, including a directory or a missing
    // file, stops the current sound file instead.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        PlaySoundFile(path);
    else
        StopSoundFile();
}

void AbortSound(Machine&) { AbortWaveOut(); }

// The pending buffer count is reported masked to its low byte.
void GetSoundStatus(Machine& M) { M.Push(PendingOutBuffers.load() & 0xFF); }

} // namespace

// Returns 0 only when there is no console, and 1 otherwise. The point is always plotted through
// PlotPoint, and LastIntrinsic is set to 41, the slot DOT is bound to below.
int PointDirect(Machine* M, std::int32_t X, std::int32_t Y, std::int32_t C, TPointTarget* T)
{
    TConsoleWindow* c = DeviceConsole(*M);
    if (!c)
        return 0;
    LibraryState& L = Lib(*M);
    L.OutputFlag = false;
    L.LastIntrinsic = 41;
    TVGAWindow& box = c->VGABox();
    box.PlotPoint(X, Y, static_cast<std::uint32_t>(C));
    // A point between other calls stays a call: handing out the screen
    // marks all of it changed. From the second one in a row the points go
    // straight into the pixels.
    if (!T)
        return 1;
    // A colour with line-style bits changed the state plain points leave.
    T->Ready = 0;
    T->Width = 0;
    // Seen counts calls in a row, so the first call returns with Ready 0. From the second call on,
    // if PlainPointTarget accepts the colour, the target is filled in and the caller can write
    // pixels itself.
    if (T->Seen++ == 0)
        return 1;
    TVGAWindow::TPointTarget s;
    if (!box.PlainPointTarget(static_cast<std::uint32_t>(C), s))
        return 1;
    T->StyleBits = s.StyleBits;
    T->IndexMask = s.IndexMask;
    T->Width = s.Width;
    T->Height = s.Height;
    T->Stride = s.StrideBytes;
    T->Pixels = s.Pixels;
    // Fills IndexMask + 1 palette entries, so a mask of 15 fills 16 quads.
    for (std::uint32_t i = 0; i <= s.IndexMask; ++i)
        T->Quads[i] = ColorToQuad(s.Palette[i]);
    static_assert(offsetof(TPoint, Y) == sizeof(std::int32_t) && sizeof(Pixel) == 4 && sizeof(TColor) == 4);
    // The pen is handed out as a pointer to X, with Y read as the next int32; the static_assert
    // above enforces that layout.
    T->Pen = &s.Pen->X;
    // Ready is set only after every other field is filled.
    T->Ready = 1;
    return 1;
}

void BindConsoleIntrinsics(std::array<TIntrinsicProc, IntCnt>& p)
{
    // Each entry binds an intrinsic to its fixed number; slots not listed here are left unchanged.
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

std::int32_t GetSerialParam(Machine& M, std::int32_t SubType)
{
    // Sub-types 0..5 return stored settings, 6 returns the port's current input count, and any
    // other value gives 0.
    const TCommPort& port = Lib(M).ComPort;
    switch (SubType) {
    case 0: return port.FBaudRate;
    case 1: return port.FDataBits;
    case 2: return port.FStopBits;
    case 3: return port.FParity;
    case 4: return port.FPort;
    case 5: return port.FReadBufferSize;
    case 6: return port.GetInputCount();
    default: return 0;
    }
}

void SetSerialParam(Machine& M, std::int32_t SubType, std::int32_t Value)
{
    TCommPort& port = Lib(M).ComPort;
    switch (SubType) {
    case 0: port.FBaudRate = Value; break;
    case 1: port.FDataBits = Value; break;
    case 2: port.FStopBits = Value; break;
    case 3: port.FParity = Value; break;
    // A number outside 0..255 selects no port.
    case 4: port.FPort = Value >= 0 && Value <= 255 ? Value : NoPort; break;
    // One value sets both the read and the write buffer size.
    case 5: port.FReadBufferSize = port.FWriteBufferSize = Value; break;
    default: break;
    }
}

// Lets code outside this file run the same wait step, with the same stop checks, as the sound
// waits.
void SerialWaitStep(Machine& M) { WaitStep(M); }

} // namespace atov

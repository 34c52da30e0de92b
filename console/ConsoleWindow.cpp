/*
 * Implements the console model: the constructor connects the VGA box's layout and copy callbacks
 * to the view, and Reset restores screen, font, scale and key state. Key messages arrive as
 * HandleKeyDown followed by HandleKeyPress, which together build one record in FKeys. KeyBoardIn
 * reads those records one at a time, BuffererKeyIn edits them into a line, and WaitScanCode
 * discards the keyboard ones; all three share FScanStepPending, FMergeNextChar and
 * FCharFollowsKeyDown. Every wait pumps currentPump() and leaves by throwing StopRequest from
 * CheckWaitAbort. Mouse positions are stored in screen-bitmap pixels, converted by DisplayToScreen
 * using the same factors as DisplaySize.
 */
#include "console/ConsoleWindow.h"

#include "platform/Errors.h"
#include "platform/EventPump.h"

#include <algorithm>
#include <cmath>

namespace atov {

namespace {
// Calls its callable when it goes out of scope, so cleanup also runs when a wait throws
// StopRequest.
template <typename F>
class OnExit {
public:
    explicit OnExit(F f) : f_(std::move(f)) {}
    ~OnExit() { f_(); }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    F f_;
};
} // namespace

TConsoleWindow::TConsoleWindow()
{
    FVGABox.OnWindowChange = [this] { HandleVGAChange(); };
    FVGABox.OnCopyText = [this](const std::string& text) {
        if (FView)
            FView->SetClipboardText(text);
    };
    FVGABox.SetGutters(0, 0);
    FVGABox.SetDoubleSize(true);
    Reset();
}

TConsoleWindow::~TConsoleWindow()
{
    // The view is told first, so it stops calling into the model before the pointer and callbacks
    // go.
    if (FView)
        FView->ConsoleDestroyed();
    FView = nullptr;
    // FVGABox is destroyed after this body runs, and these callbacks capture this, so they are
    // cleared first.
    FVGABox.OnInvalidate = nullptr;
    FVGABox.OnWindowChange = nullptr;
    FVGABox.OnCopyText = nullptr;
}

void TConsoleWindow::SetView(TConsoleView* View)
{
    FView = View;
    if (FView)
        FView->LayoutChanged();
}

// ---- screen side ----------------------------------------------------------------

void TConsoleWindow::Reset()
{
    FVGABox.SetShowCursor(false);
    FVGABox.SetVGAMode(3);
    FVGABox.SetShowCursor(true);
    ResetKeyInBuffer();
    FVGABox.MoveTo(0, 0);
    FVGABox.ResetClipWindow();
    TFont& font = FVGABox.Canvas().Font;
    font.Name = "FixedSys";
    font.Size = 9;
    font.Style = 0;
    FVGABox.BitmapManager.Reset();
    FVGABox.WinMode = wmScroll;
    // Returns at once when the factor is already 1.0, so then neither LayoutChanged nor
    // OnScaleChange fires.
    SetScaleFactor(1.0);
    EnableRefresh(true);
}

void TConsoleWindow::EnableRefresh(bool Enable)
{
    // While refresh is off, both the view and the box are locked; switching it back on repaints
    // once to show what was drawn meanwhile.
    if (!Enable) {
        if (FView)
            FView->SetUpdatesLocked(true);
        FVGABox.BlockPaint = true;
    } else {
        if (FView)
            FView->SetUpdatesLocked(false);
        FVGABox.BlockPaint = false;
        if (FView)
            FView->Repaint();
    }
}

void TConsoleWindow::SetScaleFactor(double Value)
{
    // The equality test runs again after clamping: at 0.1, a request of 0.05 clamps to 0.1 and
    // returns without notifying anyone.
    if (Value == FScaleFactor)
        return;
    if (!(Value >= 0.1))  // also NaN
        Value = 0.1;
    if (Value > MaxScaleFactor)  // keeps the displayed size within what a window can be
        Value = MaxScaleFactor;
    if (Value == FScaleFactor)
        return;
    FScaleFactor = Value;
    HandleVGAChange();
    if (OnScaleChange)
        OnScaleChange();
}

void TConsoleWindow::SetVGABorder(int Width)
{
    FBorderWidth = Width < 0 ? 0 : Width;
    HandleVGAChange();
}

void TConsoleWindow::SetBorderColor(TColor Color)
{
    FBorderColor = Color;
    if (FView)
        FView->Repaint();
}

// Aspect 0.5 gives a horizontal factor of 2 and a vertical factor of 1; aspect 1.2 gives 1 and
// 1.2.
double TConsoleWindow::HorizontalFactor() const
{
    double a = FVGABox.AspectRatio();
    return a >= 1.0 ? 1.0 : 1.0 / a;
}

double TConsoleWindow::VerticalFactor() const
{
    double a = FVGABox.AspectRatio();
    return a >= 1.0 ? a : 1.0;
}

TPoint TConsoleWindow::DisplaySize() const
{
    // Example: a 640x480 screen at scale 1.5 with aspect 1.2 gives 960 x 864.
    return {static_cast<int>(std::lround(FVGABox.ScreenWidth() * FScaleFactor * HorizontalFactor())),
            static_cast<int>(std::lround(FVGABox.ScreenHeight() * FScaleFactor * VerticalFactor()))};
}

void TConsoleWindow::HandleVGAChange()
{
    if (FView)
        FView->LayoutChanged();
}

// ---- keyboard -------------------------------------------------------------------

std::uint16_t TConsoleWindow::BiosCodeFor(int Scan, TShiftState Shift)
{
    // Scan codes outside the 108 rows of BiosKeys give 0. Shift takes precedence over Ctrl, and
    // Ctrl over Alt, so Shift+Ctrl reads the Shift column.
    if (Scan < 0 || Scan > 107)
        return 0;
    const TKeyInfo& k = BiosKeys[static_cast<std::size_t>(Scan)];
    if (k.Ignore)
        return 0;
    if (Shift & ssShift)
        return k.Shift;
    if (Shift & ssCtrl)
        return k.Control;
    if (Shift & ssAlt)
        return k.Alt;
    return k.Normal;
}

void TConsoleWindow::PushKey(const TKeyRecord& R)
{
    if (FKeys.size() >= KeyBufferLimit)
        return;  // buffer full: the key is dropped, as a full keyboard buffer does
    FKeys.push_back(R);
}

void TConsoleWindow::KeyStateDown(int VirtualKey)
{
    // Sets bit 0 (down now) and bit 1 (pressed since the last query).
    if (VirtualKey >= 0 && VirtualKey < KeyStateCount)
        FKeyState[static_cast<std::size_t>(VirtualKey)] = 3;
}

void TConsoleWindow::HandleKeyUp(int VirtualKey)
{
    // Clears only bit 0, so a press that is already released still reports bit 1 at the next
    // query.
    if (VirtualKey >= 0 && VirtualKey < KeyStateCount)
        FKeyState[static_cast<std::size_t>(VirtualKey)] &= ~1u;
}

int TConsoleWindow::GetKeyState(int VirtualKey)
{
    if (VirtualKey < 0 || VirtualKey >= KeyStateCount)
        return 0;
    std::uint8_t& s = FKeyState[static_cast<std::size_t>(VirtualKey)];
    // Returns both bits, then keeps only bit 0: a key pressed and released before the query reads
    // 2 once, then 0.
    const int r = s;
    s &= 1u;
    return r;
}

// Example: delay 2 gives 750 ms.
int TConsoleWindow::RepeatDelayMs() const { return (std::clamp(KeyboardDelay, 0, 3) + 1) * 250; }

int TConsoleWindow::RepeatIntervalMs() const
{
    // Speed 0 is 2.5 repeats a second, 31 is 30, in even steps between.
    const double perSecond = 2.5 + std::clamp(KeyboardSpeed, 0, 31) * (27.5 / 31.0);
    // Speed 31 gives 30 per second, so 33 ms; speed 0 gives 400 ms.
    return static_cast<int>(std::lround(1000.0 / perSecond));
}

void TConsoleWindow::HandleKeyDown(int RawScanCode, int VirtualKey, TShiftState Shift)
{
    KeyStateDown(VirtualKey);
    ScanCode = RawScanCode;
    VrtKeyCode = VirtualKey;
    NewScanCode = true;
    FMergeNextChar = false;
    FCharFollowsKeyDown = true;
    DOSScanCode = 0;
    // Only the low byte, the hardware scan code, indexes the table; the extended flag 0x100 is
    // dropped.
    const std::uint16_t code = BiosCodeFor(RawScanCode & 0xFF, Shift);
    // A key without a BIOS code still updates the scan-code fields for GetScanCode, but it queues
    // no record.
    if (code == 0 || code == 0xFFFF)
        return;
    DOSScanCode = code;
    FLastKey = 0;
    // When the buffer is full, FMergeNextChar stays false, so the key's character goes through
    // PushKey and is dropped as well.
    if (FKeys.size() < KeyBufferLimit) {
        FKeys.push_back(TKeyRecord{0, false, code, true});
        FMergeNextChar = true;  // the character message of this key completes the record
    }
}

void TConsoleWindow::HandleKeyPress(std::uint8_t Ch)
{
    FLastKey = Ch;
    // The character completes the record that its own key-down just queued. Otherwise it becomes a
    // new record, marked as a keyboard record only if it follows a key message.
    if (FMergeNextChar && !FKeys.empty() && !FKeys.back().HasChar) {
        FKeys.back().Char = Ch;
        FKeys.back().HasChar = true;
    } else {
        PushKey(TKeyRecord{Ch, true, 0, FCharFollowsKeyDown});
    }
    FMergeNextChar = false;
    FCharFollowsKeyDown = false;
    // Runs after the record is stored, so the Ctrl-C character itself is also queued.
    if (Ch == 3)
        HandleControlC();
}

void TConsoleWindow::InjectKeystroke(std::uint8_t Key)
{
    // Clearing both flags means an injected character never merges into a pending key record and
    // is never marked FromKeyMessage, so WaitScanCode keeps it.
    FMergeNextChar = false;
    FCharFollowsKeyDown = false;
    HandleKeyPress(Key);
}

void TConsoleWindow::HandleControlC()
{
    if (TrapControlC) {
        ControlCHit = true;
        return;
    }
    // The latch stays set until ResetKeyInBuffer. Every later KeyBoardIn and wait ends at once
    // unless SuppressCtrlC or TrapControlC is set.
    CtrlCPressed = true;
    if (!SuppressCtrlC && OnControlC)
        OnControlC();
}

bool TConsoleWindow::WaitAborted() const
{
    const EventPump& pump = currentPump();
    return (CtrlCPressed && !SuppressCtrlC && !TrapControlC) || AbortInput || pump.applicationClosing() ||
           pump.stopRequested();
}

void TConsoleWindow::CheckWaitAbort()
{
    if (WaitAborted())
        throw StopRequest();
}

bool TConsoleWindow::WaitForKeyPress()
{
    // Cleared first so that an earlier abort does not end this wait. The loop pumps at least once
    // even when a key is already waiting.
    AbortInput = false;
    EventPump& pump = currentPump();
    do {
        pump.processEvents();
        pump.sleepMs(1);
        CheckWaitAbort();
    } while (!KeyPressed());
    return true;
}

// Two-step read: a record without a character, such as BIOS code 0x3B00, returns 0 on the first
// call and 0x3B on the next, which also removes the record.
std::uint8_t TConsoleWindow::ReadLastKey()
{
    if (FKeys.empty())
        return FLastKey;
    TKeyRecord& k = FKeys.front();
    if (FScanStepPending) {
        auto scan = static_cast<std::uint8_t>(k.BIOSCode >> 8);
        FKeys.pop_front();
        FScanStepPending = false;
        return scan;
    }
    if (k.HasChar) {
        auto c = k.Char;
        FKeys.pop_front();
        return c;
    }
    // No character: 0 now, the scan code on the next read.
    FScanStepPending = true;
    // Only when this is the last record waiting does the pending scan code become FLastKey.
    if (FKeys.size() == 1)
        FLastKey = static_cast<std::uint8_t>(k.BIOSCode >> 8);
    return 0;
}

std::uint8_t TConsoleWindow::WaitForKeyInBuffer()
{
    if (!KeyPressed())
        WaitForKeyPress();
    return ReadLastKey();
}

bool TConsoleWindow::DeleteKeyBuffer()
{
    if (FKeys.empty())
        return false;
    FKeys.pop_front();
    // Removing the oldest record also cancels a two-step read that is half done.
    FScanStepPending = false;
    return true;
}

std::uint8_t TConsoleWindow::KeyBoardIn()
{
    EchoFlag = false;
    if (FView)
        FView->TakeFocus();
    // After Ctrl-C every read ends at once, even with keys waiting.
    if (CtrlCPressed && !SuppressCtrlC && !TrapControlC)
        throw StopRequest();
    return WaitForKeyInBuffer();
}

bool TConsoleWindow::LineComplete() const { return !FKeyInBuffer.empty() && FKeyInBuffer.back() == '\r'; }

void TConsoleWindow::DrainKeysIntoLine()
{
    // Stops at the first carriage return, so keys typed after Enter stay in FKeys for later reads.
    while (!FKeys.empty() && !LineComplete()) {
        TKeyRecord k = FKeys.front();
        FKeys.pop_front();
        FScanStepPending = false;
        if (!k.HasChar)
            continue;  // keys without a character have no place in a line
        // Backspace removes the last byte and erases it on screen; on an empty line it does
        // nothing.
        if (k.Char == 8) {
            if (!FKeyInBuffer.empty()) {
                FKeyInBuffer.pop_back();
                FVGABox.DeleteChar();
            }
            continue;
        }
        // Past the limit, characters are dropped, but a carriage return is always accepted so the
        // line can end.
        if (k.Char != '\r' && FKeyInBuffer.size() >= KeyBufferLimit)
            continue;
        FKeyInBuffer += static_cast<char>(k.Char);
        if (EchoFlag)
            FVGABox.CharOut(static_cast<char>(k.Char));
    }
}

bool TConsoleWindow::ReadBufferKey(std::uint8_t& C)
{
    if (!LineComplete()) {
        C = 0;
        return false;
    }
    // Hands out bytes only from a completed line, oldest first and including the final carriage
    // return. Once that byte is read the line is empty, and the next call has to wait again.
    C = static_cast<std::uint8_t>(FKeyInBuffer.front());
    FKeyInBuffer.erase(0, 1);
    return true;
}

bool TConsoleWindow::WaitForBuffer()
{
    AbortInput = false;
    EventPump& pump = currentPump();
    // Returns false only when the wait is already aborted at the top of the loop; an abort during
    // the loop throws from CheckWaitAbort instead.
    while (!WaitAborted()) {
        DrainKeysIntoLine();
        if (LineComplete()) {
            FVGABox.CharOut('\n');
            return true;
        }
        pump.processEvents();
        pump.sleepMs(1);
        CheckWaitAbort();
    }
    return false;
}

std::uint8_t TConsoleWindow::BuffererKeyIn()
{
    if (FView)
        FView->TakeFocus();
    EchoFlag = true;
    OnExit echoOff([this] { EchoFlag = false; });
    std::uint8_t c = 0;
    // Bytes left over from an already completed line are returned without waiting.
    if (ReadBufferKey(c))
        return c;
    if (!WaitForBuffer())
        return 0;
    ReadBufferKey(c);
    return c;
}

void TConsoleWindow::ResetKeyInBuffer()
{
    // This is also the only place the Ctrl-C latch is cleared.
    CtrlCPressed = false;
    AbortInput = false;
    FKeys.clear();
    FScanStepPending = false;
    FMergeNextChar = false;
    FCharFollowsKeyDown = false;
    FKeyInBuffer.clear();
    FLastKey = 0;
}

bool TConsoleWindow::WaitScanCode(int& RawCode, int& VirtualCode, int& BIOSCode)
{
    AbortInput = false;
    OnExit done([this] {
        NewScanCode = false;
        // The keys typed on the keyboard are consumed with the scan code
        // (the one returned is the newest of them), so that a key-hit test
        // afterwards reports no key. Characters fed by InjectKeystroke stay.
        if (!FKeys.empty() && FKeys.front().FromKeyMessage)
            FScanStepPending = false;
        std::erase_if(FKeys, [](const TKeyRecord& k) { return k.FromKeyMessage; });
        FMergeNextChar = false;
        FCharFollowsKeyDown = false;
    });
    EventPump& pump = currentPump();
    do {
        pump.processEvents();
        pump.sleepMs(1);
        CheckWaitAbort();
    } while (!NewScanCode);
    RawCode = ScanCode;
    VirtualCode = VrtKeyCode;
    BIOSCode = DOSScanCode;
    return true;
}

bool TConsoleWindow::GetScanCode(int& RawCode, int& VirtualCode, int& BIOSCode, bool Wait)
{
    if (Wait)
        return WaitScanCode(RawCode, VirtualCode, BIOSCode);
    RawCode = ScanCode;
    VirtualCode = VrtKeyCode;
    BIOSCode = DOSScanCode;
    // Without waiting, it returns the last codes and whether they are new since the previous call;
    // the call clears that flag.
    bool fresh = NewScanCode;
    NewScanCode = false;
    return fresh;
}

std::uint8_t TConsoleWindow::GetLastKey(bool Clear)
{
    std::uint8_t r = FLastKey;
    // Clearing empties the key records but keeps the line being edited and FLastKey.
    if (Clear) {
        FKeys.clear();
        FScanStepPending = false;
    }
    return r;
}

// ---- mouse --------------------------------------------------------------------------

TPoint TConsoleWindow::DisplayToScreen(int X, int Y) const
{
    // Inverse of the DisplaySize factors. Example: at scale 2.4, X 240 gives 100. Truncation
    // toward zero maps small negative offsets, such as -1 at scale 2, to 0.
    const double sx = FScaleFactor * HorizontalFactor(), sy = FScaleFactor * VerticalFactor();
    // The small margin keeps exact quotients such as 240 / 2.4 from rounding down.
    return {static_cast<int>(std::trunc(X / sx + (X >= 0 ? 1e-9 : -1e-9))),
            static_cast<int>(std::trunc(Y / sy + (Y >= 0 ? 1e-9 : -1e-9)))};
}

void TConsoleWindow::MouseDown(TMouseButton Button, int, int)
{
    if (FView)
        FView->TakeFocus();
    switch (Button) {
    // Mouse buttons also count as virtual keys 1, 2 and 4 for GetKeyState.
    case mbLeft: MouseState.Left = true; KeyStateDown(1); break;
    case mbRight: MouseState.Right = true; KeyStateDown(2); break;
    case mbMiddle: MouseState.Middle = true; KeyStateDown(4); break;
    }
}

void TConsoleWindow::MouseUp(TMouseButton Button, int, int)
{
    switch (Button) {
    case mbLeft: MouseState.Left = false; HandleKeyUp(1); break;
    case mbRight: MouseState.Right = false; HandleKeyUp(2); break;
    case mbMiddle: MouseState.Middle = false; HandleKeyUp(4); break;
    }
}

void TConsoleWindow::MouseClick() { MouseState.Click = true; }

void TConsoleWindow::MouseDoubleClick() { MouseState.DoubleClick = true; }

void TConsoleWindow::MouseMove(int X, int Y) { MouseState.Pos = DisplayToScreen(X, Y); }

TMouseState TConsoleWindow::ReadMouseState()
{
    TMouseState s = MouseState;
    MouseState.Click = false;
    MouseState.DoubleClick = false;
    return s;
}

} // namespace atov

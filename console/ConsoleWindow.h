#pragma once
// TConsoleWindow: the console's container (scale, border, refresh) and its
// keyboard and mouse model.
//
// No toolkit: the widget in console/qt feeds key and mouse events in
// (HandleKeyDown / HandleKeyPress / Mouse*) and implements TConsoleView so the
// model can ask for repaints and focus. Without a view (the command-line tool,
// tests) everything works as a model only.
//
// Typed keys go into a first-in first-out buffer of key records (at most
// KeyBufferLimit). KeyBoardIn reads the oldest record; a key without a
// character reads as 0 and then, at once, as its scan code. Line input
// (BuffererKeyIn) takes records from the same buffer and edits them into a
// line with echo, so nothing typed ahead is lost or read twice.
//
// Waits pump currentPump() (process events, sleep 1 ms) and end with a silent
// StopRequest on Ctrl-C (unless suppressed or trapped), AbortInput, a stop
// request of the pump or application exit.
#include "console/VGAWindow.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace atov {

// One row of BiosKeys: the BIOS codes a scan code gives with each modifier
// (0xFFFF: none).
struct TKeyInfo {
    const char* Descript;
    std::uint16_t Index;
    bool Ignore;
    std::uint16_t Normal, Shift, Control, Alt;
};
extern const std::array<TKeyInfo, 108> BiosKeys;

// Modifier keys held at the time of a key message.
enum TShiftFlag : unsigned { ssShift = 1, ssCtrl = 2, ssAlt = 4 };
using TShiftState = unsigned;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

struct TMouseState {
    TPoint Pos;  // screen-bitmap pixels
    bool Left = false, Right = false, Middle = false;
    bool Click = false, DoubleClick = false;
};

// One typed key: its character (when HasChar) and its BIOS code.
struct TKeyRecord {
    std::uint8_t Char = 0;
    bool HasChar = false;
    std::uint16_t BIOSCode = 0;
    // Typed on the keyboard (a key message), not fed by InjectKeystroke: a
    // wait for a scan code consumes it.
    bool FromKeyMessage = false;
};

// What the model needs from the window that shows it.
class TConsoleView {
public:
    virtual ~TConsoleView() = default;
    virtual void Repaint() = 0;                 // paint the screen now (or very soon)
    virtual void LayoutChanged() = 0;           // screen size, aspect or scale changed
    virtual void SetUpdatesLocked(bool) = 0;    // EnableRefresh(false/true)
    virtual void TakeFocus() = 0;               // when the window can take the focus
    virtual void SetClipboardText(const std::string& utf8) = 0;
    // The model is being destroyed: the view must not touch it any more.
    virtual void ConsoleDestroyed() {}
};

class TConsoleWindow {
public:
    static constexpr std::size_t KeyBufferLimit = 4096;

    TConsoleWindow();
    ~TConsoleWindow();
    TConsoleWindow(const TConsoleWindow&) = delete;
    TConsoleWindow& operator=(const TConsoleWindow&) = delete;

    TVGAWindow& VGABox() { return FVGABox; }
    const TVGAWindow& VGABox() const { return FVGABox; }
    void SetView(TConsoleView* View);
    TConsoleView* View() const { return FView; }

    // ---- screen side -------------------------------------------------------
    // Mode 3, empty key buffer, graphics pen at (0, 0), clip window reset, canvas
    // font "FixedSys" 9 points, wmScroll, scale 1, refresh on.
    void Reset();
    void EnableRefresh(bool Enable);
    bool RefreshEnabled() const { return !FVGABox.BlockPaint; }
    double ScaleFactor() const { return FScaleFactor; }
    // Below 0.1 becomes 0.1; above MaxScaleFactor (or infinite) becomes MaxScaleFactor.
    void SetScaleFactor(double Value);
    static constexpr double MaxScaleFactor = 32.0;
    std::function<void()> OnScaleChange;
    int BorderWidth() const { return FBorderWidth; }
    void SetVGABorder(int Width);
    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor Color);
    // Display stretch of the screen bitmap: horizontal and vertical factors
    // from the aspect ratio (one of them is 1).
    double HorizontalFactor() const;
    double VerticalFactor() const;
    // Size of the scaled screen on the display, without the border.
    TPoint DisplaySize() const;
    void HandleVGAChange();

    // ---- keyboard ------------------------------------------------------------
    std::uint8_t KeyBoardIn();      // one key, no echo
    std::uint8_t BuffererKeyIn();   // next character of an edited line (0 when ended)
    bool WaitForKeyPress();
    std::uint8_t WaitForKeyInBuffer();
    std::uint8_t ReadLastKey();
    bool WaitForBuffer();
    bool ReadBufferKey(std::uint8_t& C);
    bool DeleteKeyBuffer();
    void ResetKeyInBuffer();
    void InjectKeystroke(std::uint8_t Key);
    bool GetScanCode(int& RawCode, int& VirtualCode, int& BIOSCode, bool Wait);
    bool WaitScanCode(int& RawCode, int& VirtualCode, int& BIOSCode);
    std::uint8_t GetLastKey(bool Clear);
    void HandleControlC();

    // Virtual keys held and pressed: bit 0 down now, bit 1 pressed since the
    // previous query of that key (the query clears bit 1). Mouse buttons are
    // keys 1 (left), 2 (right) and 4 (middle).
    static constexpr int KeyStateCount = 256;
    int GetKeyState(int VirtualKey);
    void HandleKeyUp(int VirtualKey);
    // Key repeat of the console (not the desktop's): delay 0..3 =
    // 250..1000 ms, speed 0..31 = 2.5..30 repeats per second.
    int KeyboardDelay = 1;
    int KeyboardSpeed = 31;
    int RepeatDelayMs() const;
    int RepeatIntervalMs() const;

    // A key is waiting (what the key-hit intrinsic reports).
    bool KeyPressed() const { return !FKeys.empty(); }
    std::size_t KeysWaiting() const { return FKeys.size(); }
    // Nothing typed ahead: no key waiting and no partly read line.
    bool TypeAheadEmpty() const { return FKeys.empty() && FKeyInBuffer.empty(); }
    // The line being edited by BuffererKeyIn (bytes).
    const std::string& KeyInBuffer() const { return FKeyInBuffer; }
    std::uint8_t LastKey() const { return FLastKey; }

    bool EchoFlag = false;
    bool SuppressCtrlC = false;
    bool CtrlCPressed = false;
    bool AbortInput = false;
    // While set (the program trapped Ctrl-C), Ctrl-C is an ordinary key: it
    // only sets ControlCHit and never ends a wait or fires OnControlC.
    bool TrapControlC = false;
    bool ControlCHit = false;
    std::function<void()> OnControlC;

    // Codes of the last key message.
    int ScanCode = 0;            // high word of the key data: scan code, extended flag 0x100, ...
    int VrtKeyCode = 0;          // virtual-key code
    std::uint16_t DOSScanCode = 0;
    bool NewScanCode = false;

    // Key events from the view. HandleKeyDown: RawScanCode as ScanCode above
    // (hardware scan code in bits 0..7). HandleKeyPress: a character typed.
    void HandleKeyDown(int RawScanCode, int VirtualKey, TShiftState Shift);
    void HandleKeyPress(std::uint8_t Ch);
    // BIOS code of a scan code with modifiers (0 for none, 0xFFFF for "-").
    static std::uint16_t BiosCodeFor(int Scan, TShiftState Shift);

    // ---- mouse ---------------------------------------------------------------
    TMouseState MouseState;
    // Positions are in display pixels relative to the screen's top-left corner.
    void MouseDown(TMouseButton Button, int X, int Y);
    void MouseUp(TMouseButton Button, int X, int Y);
    void MouseClick();
    void MouseDoubleClick();
    void MouseMove(int X, int Y);
    // Display pixels -> screen-bitmap pixels.
    TPoint DisplayToScreen(int X, int Y) const;
    // The state, then the click latches cleared (the mouse-state intrinsic).
    TMouseState ReadMouseState();

private:
    void CheckWaitAbort();
    bool WaitAborted() const;
    void PushKey(const TKeyRecord& R);
    void DrainKeysIntoLine();
    bool LineComplete() const;

    TVGAWindow FVGABox;
    TConsoleView* FView = nullptr;
    double FScaleFactor = 1.0;
    int FBorderWidth = 4;
    TColor FBorderColor = RGBColor(128, 128, 128);

    std::deque<TKeyRecord> FKeys;
    bool FScanStepPending = false;   // the oldest key read as 0, its scan code next
    bool FMergeNextChar = false;     // the last key message pushed a record without character
    bool FCharFollowsKeyDown = false;  // the next character belongs to the last key message
    std::string FKeyInBuffer;
    std::uint8_t FLastKey = 0;
    std::array<std::uint8_t, KeyStateCount> FKeyState{};
    void KeyStateDown(int VirtualKey);
};

} // namespace atov

/*
 * Translates a Qt key event into the console's key record: a PC scan code, a virtual key,
 * shift-state flags and an optional code page 437 character. TranslateKey prefers the native code,
 * read as an X11 keycode that is 8 above the evdev code. It falls back to a table on the Qt key
 * when that code is absent or unknown. The virtual key and the character come from the Qt key,
 * modifiers and text alone.
 */
#include "console/qt/KeyMap.h"

#include "platform/CodePage.h"

#include <QList>

namespace atov {

namespace {

// A scan code and whether it is an extended key.
struct ScanOf {
    int scan;
    bool extended;
};

// evdev codes above 88 that a PC keyboard sends as extended keys.
ScanOf fromEvdev(int ev)
{
    // Unlisted codes return scan 0, which makes TranslateKey fall back to fromQtKey.
    switch (ev) {
    case 96: return {0x1C, true};   // keypad Enter
    case 97: return {0x1D, true};   // right Ctrl
    case 98: return {0x35, true};   // keypad /
    case 99: return {0x37, true};   // Print Screen
    case 100: return {0x38, true};  // right Alt
    case 102: return {0x47, true};  // Home
    case 103: return {0x48, true};  // Up
    case 104: return {0x49, true};  // Page Up
    case 105: return {0x4B, true};  // Left
    case 106: return {0x4D, true};  // Right
    case 107: return {0x4F, true};  // End
    case 108: return {0x50, true};  // Down
    case 109: return {0x51, true};  // Page Down
    case 110: return {0x52, true};  // Insert
    case 111: return {0x53, true};  // Delete
    case 119: return {0x45, false}; // Pause
    case 125: return {0x5B, true};  // left logo key
    case 126: return {0x5C, true};  // right logo key
    case 127: return {0x5D, true};  // menu key
    default: return {0, false};
    }
}

// The scan code of a Qt key when the platform gives no native code.
ScanOf fromQtKey(int key, bool keypad)
{
    // F1..F10 run on from 0x3B, so F3 gives 0x3D; F11 and F12 are handled in the switch below.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F10)
        return {0x3B + (key - Qt::Key_F1), false};
    // On the keypad a digit and its navigation meaning share one code, so keypad 7 and keypad Home
    // both give 0x47 without the extended flag; only keypad / and Enter are extended.
    if (keypad) {
        switch (key) {
        case Qt::Key_0: case Qt::Key_Insert: return {0x52, false};
        case Qt::Key_1: case Qt::Key_End: return {0x4F, false};
        case Qt::Key_2: case Qt::Key_Down: return {0x50, false};
        case Qt::Key_3: case Qt::Key_PageDown: return {0x51, false};
        case Qt::Key_4: case Qt::Key_Left: return {0x4B, false};
        case Qt::Key_5: case Qt::Key_Clear: return {0x4C, false};
        case Qt::Key_6: case Qt::Key_Right: return {0x4D, false};
        case Qt::Key_7: case Qt::Key_Home: return {0x47, false};
        case Qt::Key_8: case Qt::Key_Up: return {0x48, false};
        case Qt::Key_9: case Qt::Key_PageUp: return {0x49, false};
        case Qt::Key_Period: case Qt::Key_Delete: case Qt::Key_Comma: return {0x53, false};
        case Qt::Key_Asterisk: return {0x37, false};
        case Qt::Key_Minus: return {0x4A, false};
        case Qt::Key_Plus: return {0x4E, false};
        case Qt::Key_Slash: return {0x35, true};
        case Qt::Key_Enter: case Qt::Key_Return: return {0x1C, true};
        default: break;
        }
    }
    // Each pair holds a key's unshifted and shifted character, compared directly with the Qt key
    // code, which equals the character code for these keys; the index is added to 0x02, so '3' or
    // '#' gives 0x04.
    static const char* const rows[] = {
        "1!", "2@", "3#", "4$", "5%", "6^", "7&", "8*", "9(", "0)", "-_", "=+",  // 0x02..0x0D
    };
    for (int i = 0; i < 12; ++i)
        if (key == rows[i][0] || key == rows[i][1])
            return {0x02 + i, false};
    // Letters match by their upper-case code, which Qt keys use for letters, so 'E' (index 2 of
    // the first row) gives 0x12.
    static const char qwerty[] = "QWERTYUIOP[]";  // 0x10..0x1B
    static const char asdf[] = "ASDFGHJKL;'`";    // 0x1E..0x29
    static const char zxcv[] = "ZXCVBNM,./";      // 0x2C..0x35
    static const char qwertyShift[] = "QWERTYUIOP{}";
    static const char asdfShift[] = "ASDFGHJKL:\"~";
    static const char zxcvShift[] = "ZXCVBNM<>?";
    for (int i = 0; i < 12; ++i)
        if (key == qwerty[i] || key == qwertyShift[i])
            return {0x10 + i, false};
    for (int i = 0; i < 12; ++i)
        if (key == asdf[i] || key == asdfShift[i])
            return {0x1E + i, false};
    // This row has 10 keys, so its loop stops at 10.
    for (int i = 0; i < 10; ++i)
        if (key == zxcv[i] || key == zxcvShift[i])
            return {0x2C + i, false};
    switch (key) {
    case Qt::Key_Escape: return {0x01, false};
    case Qt::Key_Backspace: return {0x0E, false};
    case Qt::Key_Tab: case Qt::Key_Backtab: return {0x0F, false};
    case Qt::Key_Return: return {0x1C, false};
    case Qt::Key_Enter: return {0x1C, true};
    case Qt::Key_Control: return {0x1D, false};
    case Qt::Key_Shift: return {0x2A, false};
    case Qt::Key_Backslash: case Qt::Key_Bar: return {0x2B, false};
    case Qt::Key_Alt: return {0x38, false};
    case Qt::Key_AltGr: return {0x38, true};
    case Qt::Key_Space: return {0x39, false};
    case Qt::Key_CapsLock: return {0x3A, false};
    case Qt::Key_NumLock: return {0x45, false};
    case Qt::Key_ScrollLock: return {0x46, false};
    case Qt::Key_Home: return {0x47, true};
    case Qt::Key_Up: return {0x48, true};
    case Qt::Key_PageUp: return {0x49, true};
    case Qt::Key_Left: return {0x4B, true};
    case Qt::Key_Right: return {0x4D, true};
    case Qt::Key_End: return {0x4F, true};
    case Qt::Key_Down: return {0x50, true};
    case Qt::Key_PageDown: return {0x51, true};
    case Qt::Key_Insert: return {0x52, true};
    case Qt::Key_Delete: return {0x53, true};
    case Qt::Key_SysReq: return {0x54, false};
    case Qt::Key_Print: return {0x37, true};
    case Qt::Key_F11: return {0x57, false};
    case Qt::Key_F12: return {0x58, false};
    case Qt::Key_Pause: return {0x45, false};
    case Qt::Key_Meta: return {0x5B, true};
    case Qt::Key_Menu: return {0x5D, true};
    // An unknown key gives scan 0.
    default: return {0, false};
    }
}

int virtualKeyOf(int key, bool keypad)
{
    // Letters and top-row digits give their own codes, keypad digits count from 0x60 (keypad 5
    // gives 0x65), and F-keys count from 0x70, so F24 gives 0x87.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return keypad ? 0x60 + (key - Qt::Key_0) : '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0x70 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: case Qt::Key_Backtab: return 9;
    case Qt::Key_Clear: return 12;
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: case Qt::Key_AltGr: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Print: return 44;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Meta: return 91;
    case Qt::Key_Menu: return 93;
    case Qt::Key_NumLock: return 144;
    case Qt::Key_ScrollLock: return 145;
    // Shifted and unshifted punctuation share one code, while keypad * + - . / take their own; an
    // unshifted * reports '8'.
    case Qt::Key_Asterisk: return keypad ? 0x6A : '8';
    case Qt::Key_Plus: return keypad ? 0x6B : 0xBB;
    case Qt::Key_Minus: case Qt::Key_Underscore: return keypad ? 0x6D : 0xBD;
    case Qt::Key_Period: case Qt::Key_Greater: return keypad ? 0x6E : 0xBE;
    case Qt::Key_Slash: case Qt::Key_Question: return keypad ? 0x6F : 0xBF;
    case Qt::Key_Semicolon: case Qt::Key_Colon: return 0xBA;
    case Qt::Key_Equal: return 0xBB;
    case Qt::Key_Comma: case Qt::Key_Less: return 0xBC;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 0xC0;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 0xDB;
    case Qt::Key_Backslash: case Qt::Key_Bar: return 0xDC;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 0xDD;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 0xDE;
    // Unknown keys give 0.
    default: return 0;
    }
}

int charOf(int key, Qt::KeyboardModifiers mods, const QString& text)
{
    // Alt combinations produce no character, only the key down.
    if (mods & Qt::AltModifier)
        return -1;
    // Ctrl with a letter gives its control code, so Ctrl+C gives 1 + 2 = 3. Ctrl+2 and Ctrl+@ give
    // 0, and Ctrl with an unlisted key gives no character.
    if (mods & Qt::ControlModifier) {
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return 1 + (key - Qt::Key_A);
        switch (key) {
        case Qt::Key_BracketLeft: return 27;
        case Qt::Key_Backslash: return 28;
        case Qt::Key_BracketRight: return 29;
        case Qt::Key_6: case Qt::Key_AsciiCircum: return 30;
        case Qt::Key_Minus: case Qt::Key_Underscore: return 31;
        case Qt::Key_2: case Qt::Key_At: return 0;
        case Qt::Key_Return: case Qt::Key_Enter: return 10;
        case Qt::Key_Backspace: return 127;
        case Qt::Key_Space: return 32;
        default: return -1;
        }
    }
    // These keys give fixed characters whatever their text; Delete and Backtab give none.
    switch (key) {
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Backtab: case Qt::Key_Delete: return -1;
    default: break;
    }
    if (text.isEmpty())
        return -1;
    // Only the first code point counts; control characters and 127 are dropped before conversion.
    const char32_t c = text.toUcs4().value(0);
    if (c < 32 || c == 127)
        return -1;
    return unicodeToCp437(c);
}

} // namespace

TTranslatedKey TranslateKey(int qtKey, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode,
                            const QString& text, bool autoRepeat)
{
    TTranslatedKey k;
    const bool keypad = modifiers & Qt::KeypadModifier;
    ScanOf s{0, false};
    // Native codes of 8 or less count as absent. For example, native 36 gives evdev 28, which is
    // taken as scan 0x1C because codes up to 88 are used as they are.
    if (nativeScanCode > 8) {
        const int ev = static_cast<int>(nativeScanCode) - 8;
        s = ev <= 88 ? ScanOf{ev, false} : fromEvdev(ev);
    }
    // An absent code, or one fromEvdev doesn't list, falls back to the Qt key table.
    if (s.scan == 0)
        s = fromQtKey(qtKey, keypad);
    if (modifiers & Qt::ShiftModifier)
        k.Shift |= ssShift;
    if (modifiers & Qt::ControlModifier)
        k.Shift |= ssCtrl;
    if (modifiers & Qt::AltModifier)
        k.Shift |= ssAlt;
    // The scan code sits in the low bits, with 0x100 added for extended, 0x2000 while Alt is held
    // and 0x4000 on a repeat. For example, Alt with native 104 (evdev 96) gives 0x1C | 0x100 |
    // 0x2000 = 0x211C.
    k.RawScanCode = s.scan | (s.extended ? 0x100 : 0) | ((modifiers & Qt::AltModifier) ? 0x2000 : 0) |
                    (autoRepeat ? 0x4000 : 0);
    k.VirtualKey = virtualKeyOf(qtKey, keypad);
    k.Char = charOf(qtKey, modifiers, text);
    return k;
}

} // namespace atov

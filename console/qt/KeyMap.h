#pragma once
// Qt key events -> PC keyboard codes for the console model.
#include "console/ConsoleWindow.h"

#include <QString>
#include <Qt>

namespace atov {

struct TTranslatedKey {
    int RawScanCode = 0;  // set-1 scan code, 0x100 extended, 0x2000 Alt, 0x4000 repeat
    int VirtualKey = 0;   // virtual-key code
    TShiftState Shift = 0;
    int Char = -1;        // code page 437 byte, or -1 when the key gives none
};

// nativeScanCode is the X11 keycode (0 when the platform has none, as the
// offscreen platform): keycode - 8 is the set-1 scan code for keys 1 to 88,
// the extended keys are mapped from their evdev codes; without it the Qt key
// decides. Ctrl+letter gives 1..26; nothing is typed while Alt is held.
TTranslatedKey TranslateKey(int qtKey, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode,
                            const QString& text, bool autoRepeat);

} // namespace atov

#pragma once
// The texts of the "System Resources" window (console and video mode, the
// bitmaps, memory and segments, open files, graphics attributes, colour
// boxes) and of the bitmap viewer, built without a window from the run-time's
// own state.
#include "console/BitmapManager.h"
#include "console/Canvas.h"
#include "debugger/DebugTexts.h"
#include "debugger/WatchTypes.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace atov {

class TVGAWindow;
class TI2LDataBlock;
class TMemoryManager;
struct TFileInfo;

// A colour field: the colour as background, its bytes "RR-GG-BB" as text,
// black text on light colours (intensity above one half), else white.
struct TColorBox {
    std::string Text;
    TColor Back = 0;
    TColor TextColor = 0;
};
TColorBox ColorBox(TColor Color);

// The 16 raster modes by number (3 "Not" .. 15 "NotXOR"; others "Unknown").
std::string PenModeName(int Mode);
// "Bold,", "Italic,", "Underline,", "StrikeOut" for the styles set.
std::string FontStyleText(TFontStyles Style);

// The "Graphics Attributes" frame of one canvas.
struct TCanvasTexts {
    std::string PenPosition, PenWidth, PenMode, FillMode, FontSize, FontStyle, FontName;
    TColorBox LineColor, FillColor, FontColor;
};
TCanvasTexts CanvasTexts(const TCanvasState& Canvas);

// Page "Console".
struct TConsoleTexts {
    std::string Attribute, WindowMode, TextRes, CharSize, FontType, WindowSize;
    TColorBox BackColor, ForeColor;
    std::string Mode, CardType, Resolution, ModeType, BitsPerPixel;
    std::string CopyMode, CopyAlpha, PerPixel;
    TColorBox TransColor;
};
// WinCorners: device 6's window (left, top, right, bottom).
TConsoleTexts ConsoleTexts(const TVGAWindow& Screen, const TCopyMode& Copy, int Left, int Top, int Right, int Bottom);

// Page "Bitmaps": row 1 is the screen (-1), row r handle r - 2.
int BitmapGridRows(int BitmapCount); // 10, or the count + 3 past 9
TGridRow BitmapGridHeader();         // "Handle", "Status", "Width", "Height"
TGridRow BitmapGridRow(TBitmapManager& Bitmaps, int Row);

// Page "Memory".
struct TMemoryTexts {
    std::string ProgSize, LocalStart, LocalSize, HeapStart, HeapPointer, HeapSize, HeapAlloc, HeapMax, TotalSize;
};
TMemoryTexts MemoryTexts(const TI2LDataBlock& Store, const TMemoryManager& Segments);
int SegmentGridRows(int Segments); // 20, or the count + 2 from 20 on
TGridRow SegmentGridHeader();      // "Seg", "Size"
TGridRow SegmentGridRow(const TMemoryManager& Segments, int Row);

// Page "Files".
int FileGridRows(int Files); // 10, or the count + 2 past 9
TGridRow FileGridHeader();   // "#", "Name", "Handle", "Mode", "Size"
TGridRow FileGridRow(const std::vector<TFileInfo>& Files, int Row);
// A file time in local time: "MM/DD/YYYY - HH:MM:SS.mmm AM" (hour 12 for
// midnight and noon, " PM" from noon on).
std::string FileDateText(std::time_t Seconds, long Nanoseconds);
enum : unsigned { faDirectory = 1, faReadOnly = 2, faHidden = 4 };
// The set attribute names joined by ", "; "Normal" when none is set.
std::string FileAttributesText(unsigned Attributes);
struct TFileDetails {
    std::string FullPath, CreateDate, AccessDate, WriteDate, Attributes;
};
// From the open file's descriptor; false when the system knows nothing of it.
bool FileDetails(const TFileInfo& File, TFileDetails& Out);

// The bitmap viewer.
enum TBitmapStatus { bmValid, bmInvalidHandle, bmNonInteger, bmAccessError, bmOutOfScope };
struct TBitmapView {
    TBitmapStatus Status = bmInvalidHandle;
    std::int32_t Handle = 0;
    std::string Caption;
    std::string Size = "?"; // "W X H" when a bitmap is shown
    TBitmap* Shown = nullptr;
};
// The variable's handle and what the window shows: AddressStatus and Address
// come from the address computation of the variable (vsOutOfScope,
// vsAccessError, vsValidAddress); Image is the program's memory (null when
// none).
TBitmapView BitmapViewTexts(const TVariableInfo& Var, int AddressStatus, std::int64_t Address,
                            const TCodeArray* Image, TBitmapManager& Bitmaps);

} // namespace atov

/*
 * Builds the texts of the debugger's system views: colour boxes, canvas and console state, memory
 * figures, grids of bitmaps, segments and open files, file details, and the bitmap a variable's
 * value names. The grid row functions take the grid row number, with row 0 as the header. Rows
 * outside the data get an empty row of the grid's width. The row-count functions keep each grid at
 * a minimum height.
 */
#include "debugger/SystemTexts.h"

#include "console/VGAWindow.h"
#include "debugger/DebugTexts.h"
#include "debugger/StackDump.h"
#include "runtime/I2LDataBlock.h"
#include "library/Intrinsics.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace atov {

namespace {

std::string address(std::int64_t a) { return "$" + UpperHex(static_cast<std::uint32_t>(a), 8); }

} // namespace

TColorBox ColorBox(TColor Color)
{
    TColorBox b;
    const std::uint32_t r = GetRValue(Color), g = GetGValue(Color), bl = GetBValue(Color);
    b.Back = RGBColor(r, g, bl);
    b.Text = UpperHex(r, 2) + "-" + UpperHex(g, 2) + "-" + UpperHex(bl, 2);
    // (299 R + 587 G + 114 B) / 255,000 > 0.5, in whole numbers.
    b.TextColor = 2 * (299 * r + 587 * g + 114 * bl) > 255000 ? clBlack : clWhite;
    return b;
}

std::string PenModeName(int Mode)
{
    static const char* const names[] = {"Not",     "Copy",  "NotCopy", "MergePenNot", "MaskPenNot",
                                        "MergeNotPen", "MaskNotPen", "Merge", "NotMerge", "Mask",
                                        "NotMask", "XOR",   "NotXOR"};
    // Names are picked by Mode - pmNot, so the array follows the mode constants in order from
    // pmNot on; modes outside pmNot..pmNotXor give "Unknown".
    return Mode >= pmNot && Mode <= pmNotXor ? names[Mode - pmNot] : "Unknown";
}

std::string FontStyleText(TFontStyles Style)
{
    // Every style except StrikeOut adds a trailing comma: Bold with Italic gives "Bold,Italic,".
    std::string s;
    if (Style & fsBold) s += "Bold,";
    if (Style & fsItalic) s += "Italic,";
    if (Style & fsUnderline) s += "Underline,";
    if (Style & fsStrikeOut) s += "StrikeOut";
    return s;
}

TCanvasTexts CanvasTexts(const TCanvasState& Canvas)
{
    TCanvasTexts t;
    t.PenPosition = "X: " + std::to_string(Canvas.PenPos.X) + " Y: " + std::to_string(Canvas.PenPos.Y);
    t.PenWidth = std::to_string(Canvas.Pen.Width);
    t.PenMode = PenModeName(Canvas.Pen.Mode);
    t.LineColor = ColorBox(Canvas.Pen.Color);
    t.FillColor = ColorBox(Canvas.Brush.Color);
    t.FontColor = ColorBox(Canvas.Font.Color);
    t.FillMode = Canvas.Brush.Style == bsSolid ? "Filled" : "Cleared";
    t.FontSize = std::to_string(Canvas.Font.Size);
    t.FontStyle = FontStyleText(Canvas.Font.Style);
    t.FontName = Canvas.Font.Name;
    return t;
}

TConsoleTexts ConsoleTexts(const TVGAWindow& Screen, const TCopyMode& Copy, int Left, int Top, int Right, int Bottom)
{
    TConsoleTexts t;
    t.Attribute = "$" + UpperHex(static_cast<std::uint16_t>(Screen.Attribute()), 4);
    const TAttribInfo a = Screen.GetAttribInfo(Screen.Attribute());
    t.BackColor = ColorBox(a.BackColor);
    t.ForeColor = ColorBox(a.FrontColor);
    t.WindowMode = GetWindowModeStr(Screen.WinMode);
    const TGraphicsMode& m = Screen.GraphicsMode();
    t.TextRes = std::to_string(m.TextRes.X) + " X " + std::to_string(m.TextRes.Y);
    t.CharSize = GetCharCellStr(m.CharCell);
    t.FontType = GetFontTypeStr(Screen.FontType());
    t.WindowSize = std::to_string(Left) + ", " + std::to_string(Top) + ", " + std::to_string(Right) + ", " +
                   std::to_string(Bottom);
    t.Mode = "$" + UpperHex(static_cast<std::uint16_t>(m.Mode), 4);
    t.CardType = GetCardTypeStr(m.Card);
    t.Resolution = std::to_string(m.Res.X) + " X " + std::to_string(m.Res.Y);
    t.ModeType = GetModeTypeStr(m.ModeType);
    t.BitsPerPixel = std::to_string(m.Bits);
    t.CopyMode = std::to_string(Copy.Mode);
    t.CopyAlpha = std::to_string(Copy.Alpha);
    t.PerPixel = Copy.PerPixel ? "Yes" : "No";
    t.TransColor = ColorBox(Copy.TransColor);
    return t;
}

// The grid has at least 10 rows; above 9 bitmaps it has the count plus 3.
int BitmapGridRows(int BitmapCount) { return BitmapCount > 9 ? BitmapCount + 3 : 10; }

TGridRow BitmapGridHeader() { return {"Handle", "Status", "Width", "Height"}; }

TGridRow BitmapGridRow(TBitmapManager& Bitmaps, int Row)
{
    // Row 2 shows handle 0. Rows below 1, and handles at or past Count, give four empty cells.
    const int handle = Row - 2;
    if (Row < 1 || handle >= Bitmaps.Count()) return TGridRow(4);
    TBitmap* bm = nullptr;
    // A handle the manager does not report as valid shows as "DeAlloc" with dashes.
    if (Bitmaps.GetBitmapByHandle(handle, bm) != hsValid || !bm)
        return {std::to_string(handle), "DeAlloc", "-", "-"};
    return {std::to_string(handle), "Valid", std::to_string(bm->Pixels.width()), std::to_string(bm->Pixels.height())};
}

TMemoryTexts MemoryTexts(const TI2LDataBlock& Store, const TMemoryManager& Segments)
{
    TMemoryTexts t;
    // The program takes the image below LocalLow; the locals run from LocalLow to HeapLow.
    // Example: LocalLow 1000 and HeapLow 1500 give a local size of 500.
    t.ProgSize = ThousandsText(Store.LocalLow);
    t.LocalStart = address(Store.LocalLow);
    t.LocalSize = ThousandsText(static_cast<long long>(Store.HeapLow) - Store.LocalLow);
    t.HeapStart = address(Store.HeapLow);
    t.HeapPointer = address(Store.HeapPtr);
    t.HeapSize = ThousandsText(static_cast<long long>(Store.HeapPtr) - Store.HeapLow);
    // The heap allocation is the part of the image above HeapLow.
    t.HeapAlloc = ThousandsText(static_cast<long long>(Store.ProgData.Code.size()) - Store.HeapLow);
    t.HeapMax = ThousandsText(Store.FHeapLimit);
    t.TotalSize = ThousandsText(Segments.GetAllocSize());
    return t;
}

// The grid has at least 20 rows, and row 1 shows segment 0.
int SegmentGridRows(int Segments) { return Segments >= 20 ? Segments + 2 : 20; }

TGridRow SegmentGridHeader() { return {"Seg", "Size"}; }

TGridRow SegmentGridRow(const TMemoryManager& Segments, int Row)
{
    const int i = Row - 1;
    if (i < 0 || i >= static_cast<int>(Segments.SegArray.size())) return TGridRow(2);
    return {std::to_string(i), ThousandsText(static_cast<long long>(Segments.SegArray[static_cast<std::size_t>(i)].size()))};
}

int FileGridRows(int Files) { return Files > 9 ? Files + 2 : 10; }

TGridRow FileGridHeader() { return {"#", "Name", "Handle", "Mode", "Size"}; }

TGridRow FileGridRow(const std::vector<TFileInfo>& Files, int Row)
{
    const int i = Row - 1;
    if (i < 0 || i >= static_cast<int>(Files.size())) return TGridRow(5);
    const TFileInfo& f = Files[static_cast<std::size_t>(i)];
    std::string size = "-";
    // The size comes from fstat on the open handle and is "-" when the handle is negative or fstat
    // fails. Cast to 32 bits, larger sizes wrap.
    struct stat st {};
    if (f.Handle >= 0 && ::fstat(f.Handle, &st) == 0)
        size = ThousandsText(static_cast<std::uint32_t>(static_cast<std::uint64_t>(st.st_size)));
    return {std::to_string(i), FileWithoutFolder(f.Name), "$" + UpperHex(static_cast<std::uint32_t>(f.Handle), 8),
            f.Mode == 0 ? "Read" : "Write", size};
}

std::string FileDateText(std::time_t Seconds, long Nanoseconds)
{
    std::tm tm{};
    if (!::localtime_r(&Seconds, &tm)) return "-";
    // Hour 0 shows as 12 AM and hour 13 as 01 PM; milliseconds are the nanoseconds divided by
    // 1,000,000.
    const int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d - %02d:%02d:%02d.%03ld %s", tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_year + 1900, hour12, tm.tm_min, tm.tm_sec, Nanoseconds / 1000000,
                  tm.tm_hour >= 12 ? "PM" : "AM");
    return buf;
}

std::string FileAttributesText(unsigned Attributes)
{
    std::string s;
    auto add = [&s](const char* name) {
        if (!s.empty()) s += ", ";
        s += name;
    };
    if (Attributes & faDirectory) add("Directory");
    if (Attributes & faHidden) add("Hidden");
    // "Normal" appears only when no bit is set; "Readonly" follows "Directory" and "Hidden".
    if (Attributes == 0) add("Normal");
    if (Attributes & faReadOnly) add("Readonly");
    return s;
}

bool FileDetails(const TFileInfo& File, TFileDetails& Out)
{
    // Out is cleared first, so a false result leaves every field empty.
    Out = {};
    if (File.Handle < 0) return false;
    struct statx sx {};
    // statx works on the open handle itself (empty path with AT_EMPTY_PATH), so it needs no name.
    if (::statx(File.Handle, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
    // The name the system has for the open file; else the program's name made absolute.
    char link[PATH_MAX];
    const std::string fdPath = "/proc/self/fd/" + std::to_string(File.Handle);
    const ssize_t n = ::readlink(fdPath.c_str(), link, sizeof link - 1);
    // readlink does not terminate the buffer, so only n bytes are taken. Only an absolute link is
    // accepted; otherwise the program's name is made absolute, and on an error the path is empty.
    if (n > 0 && link[0] == '/') {
        Out.FullPath.assign(link, static_cast<std::size_t>(n));
    } else {
        std::error_code ec;
        Out.FullPath = std::filesystem::absolute(File.Name, ec).string();
    }
    // The creation date appears only when the filesystem reports a birth time.
    Out.CreateDate = (sx.stx_mask & STATX_BTIME) ? FileDateText(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec) : "-";
    Out.AccessDate = FileDateText(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    Out.WriteDate = FileDateText(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    unsigned a = 0;
    if (S_ISDIR(sx.stx_mode)) a |= faDirectory;
    // A file is read-only when no one may write it, and hidden when its name starts with a dot.
    if ((sx.stx_mode & 0222) == 0) a |= faReadOnly;
    if (FileWithoutFolder(Out.FullPath).starts_with(".")) a |= faHidden;
    Out.Attributes = FileAttributesText(a);
    return true;
}

TBitmapView BitmapViewTexts(const TVariableInfo& Var, int AddressStatus, std::int64_t Address,
                            const TCodeArray* Image, TBitmapManager& Bitmaps)
{
    TBitmapView v;
    // The checks run in order: real constants and non-integer display first, then integer
    // constants (the handle is the constant's Offset), scope, and finally the address. A read
    // needs all 4 bytes inside the image and copies them in host byte order.
    if (Var.VarType == vtRealConst || Var.DefFormat.DisplayType != dsInteger) {
        v.Status = bmNonInteger;
    } else if (Var.VarType == vtIntConst) {
        v.Handle = Var.Offset;
    } else if (AddressStatus == vsOutOfScope) {
        v.Status = bmOutOfScope;
    } else if (AddressStatus != vsValidAddress || !Image || Address < 0 ||
               Address + 4 > static_cast<std::int64_t>(Image->size())) {
        v.Status = bmAccessError;
    } else {
        std::memcpy(&v.Handle, Image->data() + Address, 4);
    }
    // Only a status still at bmInvalidHandle or bmValid gets the range check: handles from 0 to
    // Count-1 are valid, others invalid.
    if (v.Status == bmInvalidHandle || v.Status == bmValid)
        v.Status = v.Handle >= 0 && v.Handle < Bitmaps.Count() ? bmValid : bmInvalidHandle;

    std::string subscript;
    // The subscript runs from the first '(' to the next ')'. Example: BaseName "B", VarText "B(3)"
    // and handle 7 give "B(3): 7".
    const std::size_t open = Var.VarText.find('(');
    if (open != std::string::npos) {
        const std::size_t close = Var.VarText.find(')', open);
        subscript = "(" + Var.VarText.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1) + ")";
    }
    v.Caption = Var.BaseName + subscript + ": " + std::to_string(v.Handle);
    switch (v.Status) {
    case bmValid: {
        TBitmap* bm = nullptr;
        // A handle in range whose bitmap was freed keeps bmValid but shows no bitmap, and its
        // caption says it was deallocated.
        if (Bitmaps.GetBitmapByHandle(v.Handle, bm) == hsValid && bm) {
            v.Shown = bm;
            v.Size = std::to_string(bm->Pixels.width()) + " X " + std::to_string(bm->Pixels.height());
        } else {
            v.Caption += " - Deallocated Handle";
        }
        break;
    }
    case bmInvalidHandle: v.Caption += " - Invalid Handle"; break;
    case bmNonInteger: v.Caption += " - Non-Integer"; break;
    case bmAccessError: v.Caption += " - Access Error"; break;
    case bmOutOfScope: v.Caption += " - Out of Scope"; break;
    }
    return v;
}

} // namespace atov

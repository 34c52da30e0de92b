#pragma once
// Every text the Debug Console shows, built without a window: status fields,
// the break, stack, display-vector, memory and FPU grids, the memory grid's
// status strip and byte editing. Numbers never depend on the locale.
#include "debugger/Breakpoints.h"
#include "runtime/ImageBytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace atov {

// Status fields: " PC:" "$XXXXXXXX" ("-" for no instruction: the program
// has finished), " Op:" "$XX", " Heap Ptr:" "N $XXXX", " Stack Depth" "N".
std::string PCText(std::int32_t PC);
std::string OpcodeText(std::uint8_t Op);
std::string HeapPtrText(std::int32_t HeapPtr);
std::string StackDepthText(std::int32_t Depth);

// `Value` in upper-case hex with at least `MinDigits` digits (and at least one).
std::string UpperHex(std::uint64_t Value, int MinDigits);
// A stack value in hex: 2, 4, 6 or 8 digits as the unsigned value needs.
std::string StackHexText(std::int32_t Value);
// A number with "," between groups of three digits ("65,535", "-1").
std::string ThousandsText(long long Value);
// A real as the stack grid shows it: fixed point, 3 decimals.
std::string StackRealText(double Value);

// The break grid: header "#", "Line", "PC", "File", "Condition", "Hits",
// "Hit Limit", then per breakpoint its 1-based number, its row, the PC as (at
// least) 4 hex digits, the file name without folder and extension, its
// condition, its hits and its hit limit (empty for none).
using TGridRow = std::vector<std::string>;
TGridRow BreakGridHeader();
TGridRow BreakGridRow(int Index, const TBreakInfo& Break);
// The file as the break grid shows it ("/x/lib/util.tov" -> "util").
std::string BreakFileText(const std::string& Filename);

// The stack grid: row r (from 1) shows entry i = Depth - r (row 1 the top):
// i, its value in decimal, in hex, and for i > 0 the real made of entries
// i-1 (low word) and i (high word). Empty cells outside the stack.
TGridRow StackGridHeader();
TGridRow StackGridRow(const std::vector<std::int32_t>& Stack, int Row);

// The display vector grid: header "#", "Vector", then rows 1-8: index 0-7
// and the entry as 8 hex digits.
TGridRow VectorGridHeader();
TGridRow VectorGridRow(const std::array<std::int32_t, 8>& Display, int Row);

// The memory grid over an image (empty once a program has finished and its
// image was released): a header row and one row per 16 bytes.
int MemoryGridRows(std::size_t ImageSize);
TGridRow MemoryGridHeader();
// Row r >= 1: its address (4 hex digits), 16 byte cells ("-" beyond the
// end) and the ASCII column (codes below 32 as ".", "-" beyond the end).
TGridRow MemoryGridRow(const TCodeArray& Image, int Row);

// The memory status strip for the byte at Index: address, byte and the
// 16-bit little-endian word starting there ("-" where the image ends).
struct TMemoryStatus {
    std::string Address;        // "$0010 "
    std::string AddressDec;     // "16 "
    std::string Byte;           // "$FF "
    std::string ByteDec;        // "255 "
    std::string Word;           // "$FFFF "
    std::string WordUnsigned;   // "65,535 "
    std::string WordSigned;     // "-1 "
};
TMemoryStatus MemoryStatus(const TCodeArray& Image, std::int64_t Index);
// The strip as one line: " Add:$0010 16  Byte:$FF 255  Word:$FFFF 65,535 -1 ".
std::string MemoryStatusText(const TMemoryStatus& S);

// What typing into a byte cell stores: one or two hex digits, else nothing.
std::optional<std::uint8_t> ParseByteCell(const std::string& Typed);

// The FPU grid: the 14 row labels and, from the flags the last instruction
// raised, the 14 values ("1" or "0"; B, C3-C0, the stack top, SF and ES 0).
struct TFpuFlags {
    bool IE = false, DE = false, ZE = false, OE = false, UE = false, PE = false;
};
const std::array<const char*, 14>& FPUHeader();
std::array<std::string, 14> FpuColumn(const TFpuFlags& Flags);

// The state panel: "Stopped", "Running", "Finished".
enum class TDebugState { Stopped, Running, Finished };
const char* DebugStateText(TDebugState State);

} // namespace atov

#pragma once
// The I2L disassembler: turns a loaded code image (byte 0 the end slot, code
// from index 1) back into a listing, one line per instruction, with hex and
// ASCII dump lines for the strings and tables that live between instructions.
// Code and data are told apart by following control from every procedure entry
// of a compile's symbol dump (from index 1 alone when there is none). The
// results belong to the caller: disassemblies may run in several threads.
//
// Any byte array is accepted: control is followed with a work list, targets
// outside the image are not followed, and an instruction that would run past
// the end is listed as data, so the listed bytes always tile the image.
#include "compiler/CodeMap.h"
#include "isa/Opcodes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace atov {

using TOpArray = std::vector<TOperand>;

// The largest image the listing commands take (bytes). A listing costs some
// hundred bytes per instruction, so a hostile image of the loader's largest
// size would exhaust memory; compiled programs stay far below this.
inline constexpr std::size_t MaxDisasmImage = std::size_t{8} << 20;
// The message for an image above MaxDisasmImage.
std::string DisasmTooLargeText(std::size_t ImageSize);

// One decoded instruction or data block.
struct TDisasmInfo {
    std::string Name;          // mnemonic; empty for data
    std::int32_t Address = 0;  // image index of the first byte
    std::uint8_t Opcode = 0;
    TOpArray Operands;         // {otData} for a data block
    std::uint8_t ByteValue = 0;
    std::int32_t WordValue = 0;
    double FloatNum = 0.0;
    std::vector<std::uint8_t> Data; // the bytes covered
    std::string DisasmStr;     // formatted text, each line ended by CR LF
    std::int32_t LineCnt = 0;  // lines in DisasmStr
    std::int32_t LineNum = 0;  // listing line at which this entry starts
};
using TDisasmList = std::vector<TDisasmInfo>;
// One flag per image byte: true = data, false = code.
using TFlagArray = std::vector<bool>;

// A disassembly: its entries in address order and the code/data map they
// were made from.
struct TDisassembly {
    TDisasmList List;
    TFlagArray Flags;
    // The whole listing (the entries' texts in order).
    std::string Text() const;
    // The listing line that shows the byte at image index PC (inside a data
    // block, the dump line holding it); -1 outside the disassembled image.
    std::int32_t LineOf(std::int32_t PC) const;
};

// Separates code from data (Flags gets one entry per byte of Code), following
// control from image index 1 and the procedure entries of Dump (nullptr: from
// index 1 only).
void PreParseCodeI2L(std::span<const std::uint8_t> Code, const TSymbolDump* Dump, TFlagArray& Flags);

// Formats an entry's DisasmStr and LineCnt from its other fields.
void GetDisasmStr(TDisasmInfo& Info);

// Parses and decodes the whole image into Out. Control is followed from the
// procedure entries of Dump (nullptr for code that did not come from a
// compile).
void DisAssembleI2L(std::span<const std::uint8_t> Code, const TSymbolDump* Dump, TDisassembly& Out);
// The same, giving only the whole listing.
void DisAssembleI2L(std::span<const std::uint8_t> Code, std::string& Text, const TSymbolDump* Dump);
// The listing with the source lines inserted before the code they produced,
// Map being the code map of the compile that made Program. Source is the main
// text; code from an include file shows that file's lines (from the map's
// sources), a line "; NAME" marking each change of file. The entries'
// LineNum then count lines of this listing; Out (when given) receives them.
void DisAsmI2LWithSource(std::span<const std::uint8_t> Program, const std::string& Source, const CodeMap& Map,
                         std::string& Text, TDisassembly* Out = nullptr);

// The code/data map: one line per 16 bytes, "AAAA: XX=Code, XX=Data, ...".
std::string DumpFlagTable(std::span<const std::uint8_t> Code, const TFlagArray& Flags);
// The map of Code in Flags (the caller's), parsing afresh when Parse is true
// or Flags does not fit the image, else as Flags already holds it.
void GetDataDump(std::span<const std::uint8_t> Code, TFlagArray& Flags, bool Parse, std::string& Text,
                 const TSymbolDump* Dump);

// A real in the shortest text that reads back to the same double ("1.5",
// "1E20", "2.5E-7", "NAN", "INF", "-INF").
std::string DisasmRealText(double Value);

} // namespace atov

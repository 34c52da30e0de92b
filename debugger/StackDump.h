#pragma once
// The stack dump (the program counter and the return addresses on the
// interpreter's stack, each with its source position and procedure) and the
// list of every code address with its source line; texts of both windows.
#include "compiler/CodeMap.h"
#include "compiler/Compiler.h"
#include "debugger/DebugTexts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace atov {

struct TStackEntry {
    std::int32_t Address = 0; // absolute
    std::int32_t Column = 0;
    std::int32_t Line = 0;
    std::string Filename;
    std::string ProcName;
};

// The innermost procedure of a compile (its code map) whose code holds the
// program-relative address, its first instruction included; the main
// program when none does. False without a compile.
bool InnermostProcedure(const CodeMap& Map, std::int32_t RelativeAddress, std::string& Filename, std::string& ProcName);

// Positions and procedures of absolute addresses (first the program counter,
// then the return addresses from the top of the stack down) through the
// compile's code map; Base is the image index of code address 0.
std::vector<TStackEntry> BuildStackDump(const CodeMap& Map, const std::vector<std::int32_t>& Addresses,
                                        std::int32_t Base);

TGridRow StackDumpHeader(); // "#", "File", "Procedure", "PC", "Line"
// Index from 0, the file without folder, the procedure, the address as 8 hex
// digits, the line from 0.
TGridRow StackDumpRow(int Index, const TStackEntry& Entry);
std::string StackCountText(std::size_t Count); // "Stack Entries Count: N"

// The PC/line number list: per source of the compile (in its order) one
// row per code map entry.
struct TLineNumberRow {
    TGridRow Cells; // "#" from 1 per source, file, line from 0, PC hex (4+ digits), PC decimal
    TSourceInfo Where;
};
TGridRow LineNumberHeader(); // "#", "File", "Line Number", "PC - Hex", "PC - Decimal"
std::vector<TLineNumberRow> LineNumberRows(const CodeMap& Map, std::int32_t Base);
// "Copy": per row the "#" text and each other cell after a TAB, rows ended by CR LF.
std::string LineNumberCopyText(const std::vector<TLineNumberRow>& Rows);

// A path without its folder.
std::string FileWithoutFolder(const std::string& Path);

} // namespace atov

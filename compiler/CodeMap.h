#pragma once
// What the last compile left behind for the debugger, the profiler, hints and
// the disassembler: the source list with one line map per source, and the
// symbol dump (one item per procedure with the symbols it declared). All code
// addresses here are relative to the start of the code; the queries take the
// load offset (the module base) where they deal with absolute addresses.
#include "compiler/Compiler.h"

#include <cstdint>
#include <string>
#include <vector>

namespace atov {

struct TPCInfo {
    TSourceInfo Info;
    std::int32_t PC = 0;
};
using TPCArray = std::vector<TPCInfo>;

struct TSourceItem {
    std::string Text;
    std::int32_t TextInx = 1; // 1-based index of the next character
    std::int32_t ArrayInx = 0;
    TSourceInfo Info;
    TPCArray PCArray;
};

struct TSymbolItem {
    std::string Name;
    int SymType = 0;
    std::int32_t Offset = 0;
    int Level = 0;
    std::vector<std::uint16_t> Dims;
    std::string FullName;
    int StructIndex = -1;
    bool IsTypeDef = false;
    TSourceInfo SourceInfo;
    double RealConst = 0.0;
    bool Used = false;
};
using TSymbolList = std::vector<TSymbolItem>;

struct TProcItem {
    std::string ProcName;
    TSourceInfo SourceInfo;
    std::int32_t BeginPC = 0;
    std::int32_t EndPC = 0;
    int Level = 0;
    TSymbolList Symbols;
};
using TSymbolDump = std::vector<TProcItem>;

// The sources of the last compile, in the order they were added.
const std::vector<TSourceItem>& SourceArray();
// The symbol dump of the last compile ("Main" last).
const TSymbolDump& SymbolDump();
// Everything the compiler echoed while reading (all text read, in order).
const std::string& ListText();

bool FilenameToSource(const std::string& Filename, const TSourceItem*& Source);
bool FilenameToPCArray(const std::string& Filename, const TPCArray*& PCArray);
// The line map of the source that holds exactly this address, else of the
// first source whose map spans it; nullptr when none.
const TPCArray* FindNearestPC(std::int32_t PC, std::int32_t Offset);
std::int32_t GetMaxPC();
// The source position of an absolute code address (empty when unknown).
bool PCToSourceData(std::int32_t TargetPC, std::int32_t Offset, TPCInfo& Out);
// Absolute address of the first instruction of a 0-based line, or -1.
std::int32_t LineNumberToPC(const std::string& Filename, std::int32_t LineNumber, std::int32_t Offset);
// The symbol a name denotes at an absolute address; SI.FullName = Name.
bool GetSymbolByName(std::int32_t PC, std::int32_t Offset, const std::string& Name, TSymbolItem& SI, TProcItem& PI);
int FirstProcInScope(std::int32_t PC, std::int32_t Offset);
bool GetProcedureByName(std::int32_t PC, std::int32_t Offset, const std::string& Name, TProcItem& PI);
// The innermost procedure containing a relative address.
bool AddressToProcName(std::int32_t Add, std::string& Filename, std::string& ProcName);

// User types of the last compile (record layouts), by index.
int FindUserType(const std::string& Name);
std::int32_t GetVariableSize(int TypeIndex, const std::string& Target);
std::int32_t GetVariableOffset(int TypeIndex, const std::string& Target);
bool GetVariableType(int TypeIndex, const std::string& Target, int& SType, int& SIndex);
std::string GetTypeString(int Kind, int UserIndex);
int UserTypeCount();
std::string UserTypeName(int Index);

} // namespace atov

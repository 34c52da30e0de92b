#pragma once
// The records of watches and variable look-ups: display formats, the watch
// list's entries and what a look-up of a watch text finds. Shared by the
// watch engine, the debug info files and the windows that show them.
#include <cstdint>
#include <string>
#include <vector>

namespace atov {

class CodeMap;
class TRuntimeMachine;

enum TVariableType : std::uint8_t { vtInteger, vtChar, vtReal, vtIntConst, vtRealConst, vtUserType, vtNone };
// dsCharString: one character; dsString: the word is the address of a string.
enum TDisplayType : std::uint8_t { dsCharString, dsString, dsInteger, dsReal, dsByte };
enum TIntegerFormat : std::uint8_t { nrDecimal, nrHex, nrOctal, nrBinary };
enum TRealFormat : std::uint8_t { rfGeneral, rfFixed, rfScientific, rfEngineering };
// lrNoIdent: the text has no name in it.
enum TLookupResult : std::uint8_t { lrNoIdent, lrNotFound, lrFound };

// Address status of a look-up: out of scope, access error, valid address.
constexpr int vsOutOfScope = 0;
constexpr int vsAccessError = 1;
constexpr int vsValidAddress = 2;

constexpr int MaxDisplayDims = 10;

struct TVarFormat {
    TDisplayType DisplayType = dsInteger;
    std::int32_t Digits = 5; // decimals or significant digits of reals
    TIntegerFormat Radix = nrDecimal;
    TRealFormat RealFormat = rfGeneral;
    bool ForcedArray = false; // show the memory as an array of DisplayDims
    std::vector<std::int32_t> DisplayDims;

    bool operator==(const TVarFormat&) const = default;
};

struct TWatchInfo {
    std::string VarText;  // as typed
    std::string Filename; // the view's file; "Main" for the main source
    std::int32_t Line = 0; // the line whose scope the look-up uses
    bool CustomFormat = false;
    TVarFormat UserFormat;
    // A data breakpoint: the program stops when the watch's value changes.
    bool BreakOnChange = false;

    bool operator==(const TWatchInfo&) const = default;
};

using WatchArray = std::vector<TWatchInfo>;

struct TVariableInfo {
    std::string VarText;
    std::string BaseName; // the name before any subscript
    std::string ProcName; // the declaring procedure
    std::string Filename; // the declaring file
    std::int32_t BeginPC = 0, EndPC = 0; // that procedure's code, program-relative
    std::int32_t Level = 0;  // index into the display vector
    std::int32_t Offset = 0; // byte offset in the frame; an integer constant's value
    double RealConst = 0;
    TVariableType VarType = vtNone;
    std::int32_t DeclareLine = 0;
    bool HasIndices = false;
    std::vector<std::int32_t> Indices;
    TVarFormat DefFormat;
    std::vector<std::int32_t> Dims; // declared dimension sizes
    bool IsStruct = false;
    std::int32_t StructIndex = 0;
    std::int32_t StructOffset = 0, StructSize = 0;
    std::string StructComp; // the component path after the root name
    // Added for the look-ups themselves:
    std::int32_t SymType = 0;  // the symbol's type code (segment arrays: 19-22)
    std::string WatchFile;     // the file whose line scoped the look-up
    std::int32_t WatchLine = 0;
    // The code map the look-up read (record layouts) and the machine whose
    // memory it reads, both owned by the caller: an info is used while they
    // live.
    const CodeMap* Types = nullptr;
    TRuntimeMachine* Machine = nullptr;
};

} // namespace atov

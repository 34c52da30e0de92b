#pragma once
// Watch texts turned into values of the stopped program: the look-up of a
// name in the scope of a source line, the address of a variable, element or
// record component in the program image, and the display texts of values in
// the watch formats. Everything reads the image, the display vector and the
// segment store of the machine a TWatchTarget names, through checked
// accessors: a bad address gives "Access Error", never a fault; without a
// machine nothing is in scope. Nothing here is process-wide: every caller
// hands in the machine and code map it inspects.
#include "debugger/WatchTypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace atov {

class CodeMap;
class TI2LDataBlock;
class TMemoryManager;
class TRuntimeMachine;

// What watches read: the machine of a debugged program and the code map of
// the compile that made it, both owned by whoever debugs (the Debug Console,
// `atov debug`, a test). A look-up's TVariableInfo keeps both pointers, so
// an info is used while they live.
struct TWatchTarget {
    TRuntimeMachine* Machine = nullptr; // none: nothing is in scope
    const CodeMap* Map = nullptr;       // none: no name is found

    // What the machine shows: its image block, segment store, display
    // vector and string form; without one an empty image, no segments, a
    // zero display and MSB strings.
    TI2LDataBlock& Store() const;
    TMemoryManager& Segments() const;
    std::array<std::int32_t, 8> Display() const;
    bool MSBStrings() const;
    // The program counter (absolute) and the code base (image index of code
    // address 0).
    std::int32_t ProgramCounter() const;
    std::int32_t Base() const;
    // Whether a procedure's code (BeginPC to EndPC, program-relative, EndPC
    // the end of its last instruction) holds the instruction at absolute
    // address PC.
    bool CodeRangeHolds(std::int32_t BeginPC, std::int32_t EndPC, std::int64_t PC) const;
};

// The symbol type code of a symbol (the compiler's kinds) as a watch type:
// 1 char, 4 real, 5 integer constant, 6 real constant, 23 the type of the
// component named (char, int, real or user type), anything else integer.
TVariableType VariableTypeOf(int SymType, int ComponentType);
// dsString for a char variable without subscripts, dsCharString with them,
// dsReal for reals, dsInteger for everything else.
TDisplayType GetDisplayType(TVariableType Type, bool HasIndices);
// The format new watches and look-ups start with: 5 digits, decimal,
// general, no forced array, the given display type.
TVarFormat DefaultFormat(TDisplayType Type);

// The parts of a watch text: the name before the first "(" (with any "."
// components), the subscript texts inside the balanced parentheses after it,
// and the component path after the root name or after the ")".
struct TParsedWatch {
    std::string Name;                   // "Rec.Pos" of "Rec.Pos(1)"; trimmed
    std::string Root;                   // up to the first "."
    bool HasIndices = false;
    std::vector<std::string> Subscripts; // the texts between the commas
    std::string Component;              // "Pos.X" of "Rec(2).Pos.X"
};
TParsedWatch SplitWatchText(const std::string& Text);

// Parses Text into Info: names, subscripts evaluated in the scope of File and
// Line (EvaluateExpression). Does not look the name up.
void ParseVariableString(const TWatchTarget& Target, const std::string& Text, const std::string& File, std::int32_t Line,
                         TVariableInfo& Info);

// The value of an integer subscript expression (see EvaluateIntExpression)
// whose names are read as watches in the scope of File's Line: a constant
// gives its value, a real is rounded, what cannot be read gives 0.
std::int32_t EvaluateExpression(const TWatchTarget& Target, const std::string& Text, const std::string& File,
                                std::int32_t Line);

// The integer value of a looked-up item, as EvaluateExpression reads a name
// (a real rounded, a character's code): the status of GetVariableAddress,
// and Value set when it is vsValidAddress (0 otherwise).
int ReadIntegerValue(const TVariableInfo& Info, std::int32_t& Value);

// Names are looked up in the target's code map, the one of the compile that
// made the program; a look-up's Info refers to it (Types) and to the
// target's machine (Machine).
// Finds the root name of Text in the scope of File's Line (the 0-based row
// whose code decides the scope) and fills Info. lrNoIdent for a text without
// a name, lrNotFound when no procedure around that line declares it (or
// when the name is a type definition's).
TLookupResult LookupVariable(const TWatchTarget& Target, const std::string& Text, const std::string& File,
                             std::int32_t Line, TVariableInfo& Info);

// Where a looked-up variable (element, component) lives now: vsOutOfScope
// when the program does not run inside the declaring procedure, vsAccessError
// when a subscript lies outside the declared bounds or an address on the way
// leaves the image, else vsValidAddress with
// Address an image index (a constant: its value). Elements of segment arrays
// live in the segment store: Segment is then set to the segment's number and
// Address to the offset in it (without a Segment to fill they are an access
// error); image addresses set Segment to -1.
int GetVariableAddress(const TVariableInfo& Info, std::int64_t& Address, std::int32_t* Segment = nullptr);

// A range of image indexes [first, second).
using TByteRange = std::pair<std::int64_t, std::int64_t>;
// The image bytes a look-up's value depends on: the words read on the way to
// the item (block addresses) and Size bytes from the item's address,
// appended to Ranges. False (nothing appended) for a constant, a segment
// array's element, or where the address is not valid or leaves the image.
bool VariableBytes(const TVariableInfo& Info, std::int64_t Size, std::vector<TByteRange>& Ranges);

// The display text of one item at Address (image index) in a format:
// "Access Error" where the bytes are outside the image.
std::string FormatItem(const TWatchTarget& Target, std::int64_t Address, const TVarFormat& Format);
// The integer texts of the formats: decimal, "$" and 8 hex digits (Digits of
// at least 1 for bytes), octal of the unsigned value with " (Oct)", "%" and
// the binary digits.
std::string FormatIntegerAs(std::uint32_t Value, TIntegerFormat Radix, bool Byte = false);
// A program string between double quotes, cut at 4096 characters.
std::string QuotedString(const std::string& S);

// The display text of a watch: "N=3", "A(1,2)=6", "N=Out of Scope", a whole
// array "A(0)=1, A(1)=2, ", a forced array "A=((1,2,3),(4,5,6))", records by
// GetStructStr. TravStart: forced-array items before it are skipped.
std::string GetWatchString(const TVariableInfo& Info, const TVarFormat& Format, std::int32_t Line,
                           std::int32_t TravStart = 0);
// The record display: "P.X=1, P.Y=2", "P.Y: 2", "Invalid Variable".
std::string GetStructStr(const TWatchTarget& Target, const std::string& Text, const std::string& File, std::int32_t Line);

// Items of whole and forced arrays and of record arrays shown at most.
constexpr int MaxWatchItems = 8192;
// Characters of a program string shown at most.
constexpr int MaxWatchString = 4096;

} // namespace atov

#pragma once
// The watch context of a debugging session (its watch list and data
// breakpoints) and the texts around it, without a toolkit: watch values,
// "Copy Values", the expression history, the formats typed in `atov debug`,
// the Watch Variables / Program Structure tree, the Variables grid, the
// Structs table and the checks and writes of "Modify Variable".
#include "compiler/CodeMap.h"
#include "compiler/Compiler.h"
#include "debugger/DebugScript.h"
#include "debugger/DebugSession.h"
#include "debugger/DebugTexts.h"
#include "debugger/VariableLookup.h"
#include "debugger/WatchTypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace atov {

class IniFile;

// ---- the watch context of a debugging session
// Whoever debugs (the Debug Console, `atov debug`, a test) owns one: the
// machine and code map its watches read, the watch list, and the data
// breakpoints (the watches with BreakOnChange) the session checks through
// it. Contexts share nothing: two sessions in one process never see each
// other's watches.
class TDebugWatches : public TWatchTarget, public TDataBreakCheck {
public:
    TDebugWatches() = default;
    TDebugWatches(TRuntimeMachine* Machine, const CodeMap* Map) : TWatchTarget{Machine, Map} {}
    TDebugWatches(const TDebugWatches&) = delete;
    TDebugWatches& operator=(const TDebugWatches&) = delete;

    WatchArray Watches;

    // Data breakpoints: a watch with BreakOnChange stops the program when an
    // instruction stores a different value where the watch reads (the value
    // compared is the text the watch grid shows, in the watch's format), while
    // the variable is in scope. A store of the value already there is no
    // change. Entering the scope, and storage that moves (another frame, the
    // element another subscript names, a new block), take the value found
    // there without a stop: no instruction wrote it.
    bool DataBreaksSet() const override;
    void TakeValues() override;
    bool ValuesChanged(std::vector<TDataBreakHit>& Hits) override;
    // Globals (and their elements and components with constant subscripts)
    // in the image can be trapped; locals, subscripts that read variables,
    // strings, forced shapes, arrays of more than one dimension and segment
    // arrays cannot.
    bool TrapRanges(std::vector<TByteRange>& Ranges) override;

private:
    // Where a watched value lives.
    struct Place {
        int Status = vsOutOfScope;
        std::int64_t Address = 0;
        std::int32_t Segment = -1;
        std::int32_t Block = 0; // a whole array: its block's address
        bool operator==(const Place&) const = default;
    };
    struct Armed {
        int Index = -1;
        TWatchInfo Watch;
        TVariableInfo Info;
        bool Found = false;
        bool Subscripted = false; // subscripts read variables: evaluated afresh each time
        bool Known = false;       // Value was read in scope
        std::string Value;
        Place At;
        std::int64_t Size = 0;           // the bytes that decide Value (0: not fixed)
        std::vector<std::uint8_t> Bytes; // those bytes as Value was read (sized only, up to 8)
        std::uint64_t Word = 0;          // up to 8 of them
    };
    static const TVarFormat& formatOf(const Armed& A);
    static std::int64_t fixedSize(const Armed& A);
    // Where the watch reads now; false out of scope.
    bool locate(Armed& A, Place& At);
    // Whether the bytes of a fixed-size item at At are those last seen (they
    // are kept for the next look).
    bool sameBytes(Armed& A, const Place& At);
    std::vector<Armed> armed_;
};

// The value part of a looked-up watch's text (GetWatchString) for a report:
// "3" of "N=3" and of "A(2)=3", "4" of "P.Y: 4"; records and whole arrays
// as shown.
std::string WatchValuePart(const TVariableInfo& Info, const std::string& Text);

// ---- the watch list
// Watch texts are looked up in the target's code map, the one of the
// program's compile, and read from its machine.
// A new watch on Text bound to File's Line, appended; its format starts as
// the variable's default (dsInteger when the name is not found). Returns its index.
int SetWatchItem(const TWatchTarget& Target, WatchArray& Watches, const std::string& Text, const std::string& File,
                 std::int32_t Line);
void AddWatchItem(WatchArray& Watches, const TWatchInfo& Watch);
// Out-of-range indexes are ignored.
void DeleteWatchItem(WatchArray& Watches, int Index);
// Swaps the watch with its neighbour (Delta -1 up, +1 down); returns the
// moved watch's new index (unchanged at the ends).
int MoveWatchItem(WatchArray& Watches, int Index, int Delta);
void ClearWatches(WatchArray& Watches);

// The watch's value as the grid shows it: "No Variable" when the look-up fails.
std::string GetWatchValue(const TWatchTarget& Target, const TWatchInfo& Watch, std::int32_t TravStart = 0);
// The same for watch Index of a list ("" for an index outside it).
std::string GetWatchValue(const TWatchTarget& Target, const WatchArray& Watches, int Index);
// "Copy Values": per watch its text, a tab, its value and "\r\n".
std::string CopyValuesText(const TWatchTarget& Target, const WatchArray& Watches);
// The watch grid: header "#", "Name", "Value"; row n (from 1) n, text and value.
TGridRow WatchGridHeader();
TGridRow WatchGridRow(const TWatchTarget& Target, const WatchArray& Watches, int Index);
// At least 31 rows, or the number of watches + 2.
int WatchGridRowCount(const WatchArray& Watches);

// The mouse-over value of a text under the mouse at a file's line: the
// variable's default format with the hint's digits and real format (0
// fixed, 1 scientific, 2 engineering); empty when the name is not found.
std::string MouseOverText(const TWatchTarget& Target, const std::string& Text, const std::string& File, std::int32_t Line,
                          int Digits, int RealFormat);

// ---- formats as words ("hex", "digits=3", "dims=2,3"; `default` drops the
// custom format). False with Error naming the word not understood.
bool ApplyFormatWords(TWatchInfo& Watch, const std::vector<std::string>& Words, std::string& Error);

// The watches of an `atov debug` script: the list of the run's watch context.
class TWatchScript : public TScriptWatches {
public:
    explicit TWatchScript(TDebugWatches& Watches) : W(Watches) {}
    int Add(const std::string& Text, const std::string& File, std::int32_t Line) override;
    std::size_t Count() const override { return W.Watches.size(); }
    bool Format(int N, const std::vector<std::string>& Words, std::string& Error) override;
    void Delete(int N) override { DeleteWatchItem(W.Watches, N - 1); }
    std::string Line(int N) override;
    std::string Evaluate(const std::string& Expr, const std::string& File, std::int32_t Line) override;
    int Watchpoint(const std::string& Text, const std::string& File, std::int32_t Line, std::string& Error) override;

    TDebugWatches& W;
};

// ---- the expression history of "Watch Properties": newest first, 30 texts.
class TExpressionHistory {
public:
    static constexpr int MaxEntries = 30;
    const std::vector<std::string>& Items() const { return items_; }
    // A new text goes on top; a known one is exchanged with the first.
    void Add(const std::string& Text);
    // Section "Expressions": "Count" and "String0" ... of the IDE settings.
    void Load(const IniFile& Ini);
    void Save(IniFile& Ini) const;

private:
    std::vector<std::string> items_;
};

// ---- the Watch Variables / Program Structure tree
struct TVarTreeNode {
    std::string Text;
    int ProcIndex = -1;   // the procedure of the dump the node belongs to
    int SymbolIndex = -1; // a symbol of that procedure; -1 for a procedure node
    bool Component = false; // a component of a user-type symbol
    bool TypeDef = false;   // a type definition: shown, never a watch
    std::vector<TVarTreeNode> Children;
};
// "Add ($0006)": the name and its begin address + 1 as 4 hex digits.
std::string ProcNodeText(const TProcItem& Proc);
// "Total= int", "Pt= Type Def", "Pos= Point".
std::string SymbolNodeText(const CodeMap& Map, const TSymbolItem& Symbol);
// The type of a symbol: "char", "int", "real" or its user type's name.
std::string SymbolTypeName(const CodeMap& Map, const TSymbolItem& Symbol);
// Builds the tree of the map's symbol dump (roots in order), with the symbols
// when ShowVariables. Counts procedures and symbols for the status fields.
std::vector<TVarTreeNode> LoadVariables(const CodeMap& Map, bool ShowVariables, int* Procs = nullptr,
                                        int* Variables = nullptr);

// The status fields of a clicked node: " Scope:", " Proc:", " File:",
// " Name:", " Type:", " Level:", " Offset:".
struct TNodeStatus {
    std::string Scope, Proc, File, Name, Type, Level, Offset;
};
TNodeStatus NodeStatus(const CodeMap& Map, const TVarTreeNode& Node);

// ---- the Variables grid of the symbols in scope
TGridRow VariablesGridHeader();
std::vector<TGridRow> ShowVarsInScope(const TWatchTarget& Target);
// The grid as text: cells separated by tabs, rows ended by "\r\n".
std::string GridText(const TGridRow& Header, const std::vector<TGridRow>& Rows);

// ---- the Structs table, filled from the compiler's events
class TStructsTable {
public:
    static TGridRow Header();
    void HandleCompilerEvents(TCompEventType Event, const std::string& ProcName, const CodeMap& SoFar);
    const std::vector<TGridRow>& Rows() const { return rows_; } // the header row first

private:
    void cell(std::size_t row, int column, const std::string& text);
    std::vector<TGridRow> rows_;
    std::size_t current_ = 1;
};

// ---- Modify Variable
struct TModifyTarget {
    std::string Refusal;       // "Cannot Modify Constants", "Out of Scope", "Access Error"
    TDisplayType Type = dsInteger;
    std::int64_t Address = 0;  // the resolved address; for strings the string's
    std::int32_t Segment = -1; // a segment array's element
    bool Accessible = false;   // the bytes lie inside the memory
    std::string AddressText;   // "$" + 8 hex digits
    std::string Current;       // the value shown ("Access Error" when not accessible)
    std::int32_t IntValue = 0;
    double RealValue = 0;
    bool ShortReal = false;
    int Digits = 5; // decimals of the real page
    TRuntimeMachine* Machine = nullptr; // whose memory the writes change
};
// The target reads and writes the memory of the machine Info was looked up on.
TModifyTarget PrepareModify(const TVariableInfo& Info, const TVarFormat& Format);
// The writes of OK; false when the target is not accessible ("Cannot modify
// - Inaccessibe.") or the new string is longer than the current one.
bool ModifyInteger(const TModifyTarget& Target, std::int32_t Value);
bool ModifyByte(const TModifyTarget& Target, std::uint8_t Value);
bool ModifyChar(const TModifyTarget& Target, const std::string& Text);
bool ModifyString(const TModifyTarget& Target, const std::string& Text);
// A real is written only when Changed: OK on an untouched field keeps every bit.
bool ModifyReal(const TModifyTarget& Target, double Value, bool Changed);

// "$" + 8 hex digits.
std::string Hex8(std::int64_t Value);

} // namespace atov

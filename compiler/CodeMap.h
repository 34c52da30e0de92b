#pragma once
// What a compile leaves behind for the debugger, the profiler, hints and the
// disassembler (`CodeMap`): the source list with one line map per source, the
// symbol dump (one item per procedure with the symbols it declared) and the
// user types. All code addresses here are relative to the start of the code;
// the queries take the load offset (the module base) where they deal with
// absolute addresses. A compile's code map travels in its `Compilation`; its
// users are handed the one they read.
#include "compiler/Compiler.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace atov {

namespace compiler {
class Compiler;
}

struct TPCInfo {
    TSourceInfo Info;
    std::int32_t PC = 0;
};

// The line map of one source: the position of every instruction compiled
// while it was read, in the order emitted. Read like a vector of TPCInfo; kept
// in a few bytes per instruction (a large program has millions of them).
class TPCArray {
public:
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    TPCInfo operator[](size_t i) const;
    TPCInfo front() const { return (*this)[0]; }
    TPCInfo back() const { return (*this)[size() - 1]; }
    std::int32_t PCAt(size_t i) const;
    std::int32_t LineAt(size_t i) const;
    // The first record (in emission order) of this array's own source whose
    // line is at least Line; size() when there is none.
    size_t FirstAtLeast(std::int32_t Line) const;
    void push_back(const TPCInfo& p) { push(p.PC, p.Info); }
    void push(std::int32_t PC, const TSourceInfo& Info);
    // a record of the array's own source (see setSource)
    [[gnu::always_inline]] void push(std::int32_t PC, std::int32_t Line, std::int32_t Column)
    {
        // the common record: a short step on along the same line
        const std::uint32_t d = static_cast<std::uint32_t>(PC - last_.PC);
        const std::uint32_t dc = static_cast<std::uint32_t>(Column - last_.Column);
        if (count_ % kStep != 0 && Line == last_.Line && d <= 7 && dc <= 15) {
            if (Line > maxLine_) maxLine_ = Line; // the last record may have been another source's
            bytes_.push_back(static_cast<std::uint8_t>((d << 4) | dc));
            last_ = {PC, Line, Column};
            ++count_;
            return;
        }
        add(PC, Line, Column, nullptr);
    }
    // push() of the common record only, without growing the array: false
    // (and nothing kept) when the record needs another form or room.
    [[gnu::always_inline]] bool pushShort(std::int32_t PC, std::int32_t Line, std::int32_t Column)
    {
        const std::uint32_t d = static_cast<std::uint32_t>(PC - last_.PC);
        const std::uint32_t dc = static_cast<std::uint32_t>(Column - last_.Column);
        if (count_ % kStep == 0 || Line != last_.Line || d > 7 || dc > 15 || bytes_.size() == bytes_.capacity())
            return false;
        if (Line > maxLine_) maxLine_ = Line;
        if (bytes_.size() == bytes_.capacity()) __builtin_unreachable();
        bytes_.push_back(static_cast<std::uint8_t>((d << 4) | dc));
        last_ = {PC, Line, Column};
        ++count_;
        return true;
    }
    void setSource(const std::string& Filename, TSourceType Type);
    void reserve(size_t n);
    void clear();

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = TPCInfo;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = TPCInfo;
        const_iterator(const TPCArray* a, size_t i) : a_(a), i_(i) {}
        TPCInfo operator*() const { return (*a_)[i_]; }
        const_iterator& operator++()
        {
            ++i_;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }
        bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

    private:
        const TPCArray* a_;
        size_t i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    // Records are coded as steps from the one before, in a byte stream:
    //   0ppp cccc            same line, address step p (0-7), column step c (0-15)
    //   10pp pppp, c         next line, address step p (0-63), column c (0-255)
    //   110p pppp, l, c      address step p (0-31), line step l (0-255), column c
    //   1110 0000            kept whole in own_ (a backward or long step, a
    //                        column past 255, a position in another source)
    // A mark every kStep records holds where its record's code starts,
    // that record's address, line and column, and the largest line of the
    // records before it (lines only roughly rise: this finds the first
    // record at or past a line without reading them all).
    struct Place {
        std::int32_t PC = 0, Line = 0, Column = 0;
    };
    struct Mark {
        std::uint32_t At = 0;
        Place P;
        std::int32_t MaxBefore = 0;
    };
    static constexpr size_t kStep = 256;
    std::vector<std::uint8_t> bytes_;
    std::vector<Mark> marks_;
    std::vector<std::pair<std::uint32_t, TPCInfo>> own_;
    std::string filename_; // of every record not in own_
    TSourceType type_ = stMain;
    bool named_ = false;
    size_t count_ = 0;
    Place last_;
    std::int32_t maxLine_ = INT32_MIN; // over the records of the own source
    void add(std::int32_t PC, std::int32_t Line, std::int32_t Column, const TSourceInfo* Foreign);
    Place placeAt(size_t i) const;
    // Calls Visit(index, place, own) for the records of block i / kStep from
    // record i on, until it answers true or the block ends; returns that index
    // or size(). `own` is false for a record of another source.
    template <typename F> size_t walk(size_t i, F Visit) const;
};

struct TSourceItem {
    std::string Text;
    std::int32_t TextInx = 1; // 1-based index of the next character
    std::int32_t ArrayInx = 0;
    TSourceInfo Info;
    TPCArray PCArray;
    // LastTextRow's answer, once asked (-1: not yet).
    mutable std::int32_t LastRow = -1;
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
    TSourceInfo EndInfo; // just after the body's end (its ";"), where the next token was looked for
    std::int32_t BeginPC = 0;
    std::int32_t EndPC = 0;
    int Level = 0;
    TSymbolList Symbols;
};
using TSymbolDump = std::vector<TProcItem>;

namespace compiler {
inline constexpr int UserMax = 500;
inline constexpr int SubitemMax = 1500;
// What a compile knows of an intrinsic number (from its declarations).
struct TIntrinsicInfo {
    std::string Name;
    bool TypeCheck = false;
    char ReturnType = 'V';
    std::string ArgTypes;
};
} // namespace compiler

// The results of one compile that outlive it, with the queries over them.
// Reading from several threads at once is safe except for ListText() and
// type sizes, which are worked out on first use.
class CodeMap {
public:
    // The sources, in the order they were added ("Main" first).
    std::vector<TSourceItem> SourceArray;
    // The symbol dump ("Main" last).
    TSymbolDump Dump;

    // ---- user types (record layouts), by index
    std::vector<std::string> UserTypeNames = std::vector<std::string>(compiler::UserMax);
    std::vector<int> SubItemIndices = std::vector<int>(compiler::UserMax, 0);
    std::vector<int> SubitemCount = std::vector<int>(compiler::UserMax, 0);
    int UserTypeIndex = 0;
    std::vector<std::string> SubItemName = std::vector<std::string>(compiler::SubitemMax);
    std::vector<int> SubItemType = std::vector<int>(compiler::SubitemMax, 0);
    std::vector<int> SubUserIndex = std::vector<int>(compiler::SubitemMax, -1);
    int SubItemIndex = 0;
    // type sizes, remembered until the type store changes
    mutable std::vector<std::int32_t> SizeCache;

    // ---- the intrinsics as the compile declared them, by number
    std::vector<compiler::TIntrinsicInfo> IntrinsicTable = std::vector<compiler::TIntrinsicInfo>(256);

    // ---- the echo of all text read, kept as runs of the sources' own texts
    struct ListRun {
        int Source;
        std::int32_t From, To; // 0-based, To exclusive
    };
    std::vector<ListRun> ListRuns; // closed runs; the open one is RunSource from RunFrom
    int RunSource = -1;
    std::int32_t RunFrom = 0;

    // Everything the compiler echoed while reading (all text read, in order).
    const std::string& ListText() const;

    bool FilenameToSource(const std::string& Filename, const TSourceItem*& Source) const;
    bool FilenameToPCArray(const std::string& Filename, const TPCArray*& PCArray) const;
    // The line map of the source that holds exactly this address, else of the
    // first source whose map spans it; nullptr when none.
    const TPCArray* FindNearestPC(std::int32_t PC, std::int32_t Offset) const;
    std::int32_t GetMaxPC() const;
    // The source position of an absolute code address (empty when unknown).
    bool PCToSourceData(std::int32_t TargetPC, std::int32_t Offset, TPCInfo& Out) const;
    // Absolute address of the first instruction of a 0-based line, or -1: the
    // first instruction emitted at that line or a later one (a line without
    // code gives the next line that has some), the last instruction for a
    // line past them all.
    std::int32_t LineNumberToPC(const std::string& Filename, std::int32_t LineNumber, std::int32_t Offset) const;
    // The symbol a name denotes at an absolute address; SI.FullName = Name.
    bool GetSymbolByName(std::int32_t PC, std::int32_t Offset, const std::string& Name, TSymbolItem& SI,
                         TProcItem& PI) const;
    int FirstProcInScope(std::int32_t PC, std::int32_t Offset) const;
    bool GetProcedureByName(std::int32_t PC, std::int32_t Offset, const std::string& Name, TProcItem& PI) const;
    // The innermost procedure containing a relative address.
    bool AddressToProcName(std::int32_t Add, std::string& Filename, std::string& ProcName) const;

    int FindUserType(const std::string& Name) const;
    std::int32_t GetVariableSize(int TypeIndex, const std::string& Target) const;
    std::int32_t GetVariableOffset(int TypeIndex, const std::string& Target) const;
    bool GetVariableType(int TypeIndex, const std::string& Target, int& SType, int& SIndex) const;
    std::string GetTypeString(int Kind, int UserIndex) const;
    int UserTypeCount() const { return UserTypeIndex; }
    std::string UserTypeName(int Index) const;
    // The size of a value of a kind (of a user type for USRTYPE).
    std::int32_t DataTypeSize(int Kind, int UserIndex) const;

private:
    mutable std::string listText_;
    mutable bool listTextBuilt_ = false;
    static bool validType(int T) { return T >= 0 && T < compiler::UserMax; }
    std::int32_t typeSize(int T, int depth) const;
    int findComponent(int T, const std::string& Target, std::int32_t& offset, int depth) const;
};

// The 0-based row of the last line of a source that holds more than blanks
// (the end of the program: code compiled at the end of the text carries the
// row after it); 0 for a source without text.
std::int32_t LastTextRow(const TSourceItem& Source);
// The name of a symbol kind as the IDE's type table gives it: "int",
// "int con", "seg real", "user type"...; empty for other kinds.
std::string SymbolKindText(int Kind);

} // namespace atov

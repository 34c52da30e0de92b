#pragma once
// What the last compile left behind for the debugger, the profiler, hints and
// the disassembler: the source list with one line map per source, and the
// symbol dump (one item per procedure with the symbols it declared). All code
// addresses here are relative to the start of the code; the queries take the
// load offset (the module base) where they deal with absolute addresses.
#include "compiler/Compiler.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace atov {

struct TPCInfo {
    TSourceInfo Info;
    std::int32_t PC = 0;
};

// The line map of one source: the position of every instruction compiled
// while it was read, in the order emitted. Read like a vector of TPCInfo; kept
// in a few bytes per instruction (a large program has millions of them).
class TPCArray {
public:
    size_t size() const { return word_.size(); }
    bool empty() const { return word_.empty(); }
    TPCInfo operator[](size_t i) const;
    TPCInfo front() const { return (*this)[0]; }
    TPCInfo back() const { return (*this)[size() - 1]; }
    std::int32_t PCAt(size_t i) const;
    std::int32_t LineAt(size_t i) const;
    void push_back(const TPCInfo& p) { push(p.PC, p.Info); }
    void push(std::int32_t PC, const TSourceInfo& Info);
    // a record of the array's own source (see setSource)
    void push(std::int32_t PC, std::int32_t Line, std::int32_t Column)
    {
        // the common record: a short step on from the last, within a mark's span
        const std::uint32_t d = static_cast<std::uint32_t>(PC - lastPC_);
        const std::uint32_t dl = static_cast<std::uint32_t>(Line - lastLine_);
        const size_t i = word_.size();
        if (i % kStep != 0 && d < kWhole && dl <= 15 && static_cast<std::uint32_t>(Column) <= 255) {
            word_.push_back(static_cast<std::uint16_t>(Column | (d << 8) | (dl << 12)));
            lastPC_ = PC;
            lastLine_ = Line;
            return;
        }
        add(PC, Line, Column, nullptr);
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
    // One 16-bit word per record: column (bits 0-7), address step from the
    // record before (bits 8-11) and line step (bits 12-15). A record that
    // fits no word (a backward or long step, a column past 255, a position
    // in another source) has step 15 and is kept whole in own_.
    static constexpr size_t kStep = 64; // full address and line every kStep records
    static constexpr unsigned kWhole = 15;
    std::vector<std::uint16_t> word_;
    std::vector<std::pair<std::int32_t, std::int32_t>> marks_; // address and line of record k * kStep
    std::vector<std::pair<std::uint32_t, TPCInfo>> own_;
    std::string filename_; // of every record not in own_
    TSourceType type_ = stMain;
    bool named_ = false;
    std::int32_t lastPC_ = 0;
    std::int32_t lastLine_ = 0;
    void add(std::int32_t PC, std::int32_t Line, std::int32_t Column, const TSourceInfo* Foreign);
};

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

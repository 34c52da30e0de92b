#pragma once
// The texts of the compiler's inspection windows, built without a window:
// the compiler dumps of a compile's code map (symbols, includes; the listing
// is its ListText()), the compile-side intrinsic table, the interpreter's
// internal constants, and the intrinsic pick list. The Qt windows (compiler/qt/) only show them.
#include "compiler/CodeMap.h"

#include <array>
#include <string>
#include <vector>

namespace atov {

// "Compiler Dumps", "Symbols": per procedure of the symbol dump a line with
// its name, then one line "   NAME" per symbol.
std::vector<std::string> SymbolDumpLines(const CodeMap& Map);
// "Includes": one line "   FILE" per source of the compile ("Main" first).
std::vector<std::string> IncludeLines(const CodeMap& Map);

// "Intrinsic State": the header ("#", "Name", "Type Check", "Return Type",
// "Arg Types") and one row per intrinsic number 0-255 as the compile
// declared it.
using TIntrinsicStateRow = std::array<std::string, 5>;
std::vector<TIntrinsicStateRow> IntrinsicStateRows(const CodeMap& Map);
// The same table as tab-separated text, each line ended by CR LF ("Copy").
std::string IntrinsicStateText(const CodeMap& Map);
// "int" (I), "real" (R), "void" (V), "@int" (i), "@real" (r), else "?".
std::string IntrinsicLetterText(char Letter);

// "Internal Constants": eleven lines "Title:\t$XXXXXXXX decimal".
std::vector<std::string> InternalConstantLines();

// The intrinsic pick list: the prototypes of all named intrinsics, sorted
// without regard to case.
class TIntrinsicPickList {
public:
    TIntrinsicPickList();
    struct Entry {
        std::string Text; // the prototype as listed (without result)
        int Inx;          // intrinsic number
    };
    const std::vector<Entry>& Entries() const { return entries_; }
    // The first entry beginning with Typed (any case); -1 when none or Typed is empty.
    int FindPrefix(const std::string& Typed) const;
    // What Enter inserts: the full prototype of entry Selected, or exactly
    // Typed when nothing is selected (Selected < 0).
    std::string InsertText(int Selected, const std::string& Typed) const;

private:
    std::vector<Entry> entries_;
};

} // namespace atov

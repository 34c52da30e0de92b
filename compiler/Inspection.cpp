/*
 * Builds the texts of the compiler's inspection views from a compile's CodeMap, with no window
 * involved. The dump functions turn the map's symbol dump and source list into indented lines.
 * IntrinsicStateRows lays the 256-entry intrinsic table out as a header plus one row per number,
 * and IntrinsicStateText joins those rows into copyable text. TIntrinsicPickList takes the
 * prototype list once, when it is constructed, and sorts it; FindPrefix and InsertText then work
 * on indices into that sorted order.
 */
#include "compiler/Inspection.h"

#include "compiler/CodeMap.h"
#include "compiler/CompilerState.h"
#include "library/table/IntrinsicTable.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

namespace atov {

namespace {

std::string lower(std::string s)
{
    // The cast to unsigned char is needed because std::tolower on a negative char value is
    // undefined.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::vector<std::string> SymbolDumpLines(const CodeMap& Map)
{
    std::vector<std::string> lines;
    for (const TProcItem& p : Map.Dump) {
        lines.push_back(p.ProcName);
        for (const TSymbolItem& s : p.Symbols) lines.push_back("   " + s.Name);
    }
    return lines;
}

std::vector<std::string> IncludeLines(const CodeMap& Map)
{
    std::vector<std::string> lines;
    for (const TSourceItem& s : Map.SourceArray) lines.push_back("   " + s.Info.Filename);
    return lines;
}

std::string IntrinsicLetterText(char Letter)
{
    switch (Letter) {
    case 'I': return "int";
    case 'R': return "real";
    case 'V': return "void";
    case 'i': return "@int";
    case 'r': return "@real";
    default: return "?";
    }
}

std::vector<TIntrinsicStateRow> IntrinsicStateRows(const CodeMap& Map)
{
    std::vector<TIntrinsicStateRow> rows;
    // The vector holds 257 rows: the header plus one row for each intrinsic number from 0 to 255.
    rows.reserve(257);
    rows.push_back({"#", "Name", "Type Check", "Return Type", "Arg Types"});
    for (int i = 0; i < 256; ++i) {
        const compiler::TIntrinsicInfo& e = Map.IntrinsicTable[static_cast<std::size_t>(i)];
        std::string args;
        // Argument letters are joined with commas, so "IR" becomes "int,real" and an empty
        // ArgTypes gives an empty cell.
        for (char c : e.ArgTypes) {
            if (!args.empty()) args += ",";
            args += IntrinsicLetterText(c);
        }
        rows.push_back({std::to_string(i), e.Name, e.TypeCheck ? "Yes" : "No", IntrinsicLetterText(e.ReturnType), args});
    }
    return rows;
}

std::string IntrinsicStateText(const CodeMap& Map)
{
    std::string s;
    for (const TIntrinsicStateRow& r : IntrinsicStateRows(Map)) {
        for (std::size_t k = 0; k < r.size(); ++k) {
            if (k) s += "\t";
            s += r[k];
        }
        // Cells are separated by tabs, and each row, the header included, ends with CR LF.
        s += "\r\n";
    }
    return s;
}

std::vector<std::string> InternalConstantLines()
{
    struct Constant {
        const char* title;
        std::uint32_t bits;
        long long shown;
    };
    static const Constant constants[] = {
        {"Word Mask", 0xFFFFFFFFu, 4294967295LL},
        {"Max Integer", 0x7FFFFFFFu, 2147483647LL},
        {"Min Integer", 0x80000000u, -2147483648LL},
        {"Max Int/10", 0x0CCCCCCCu, 214748364LL},
        {"Max Int/16", 0xF0000000u, -268435456LL},
        {"TOV True", 0xFFFFFFFFu, -1},
        {"TOV False", 0, 0},
        {"Real Size", 8, 8},
        {"Single Size", 4, 4},
        {"Int Bytes", 4, 4},
        {"Int Nibbles", 8, 8},
    };
    std::vector<std::string> lines;
    for (const Constant& c : constants) {
        char buf[96];
        // The bits are printed as eight upper-case hex digits after "$", followed by the signed
        // value, so Real Size gives "Real Size:\t$00000008 8".
        std::snprintf(buf, sizeof buf, "%s:\t$%08X %lld", c.title, static_cast<unsigned>(c.bits), c.shown);
        lines.emplace_back(buf);
    }
    return lines;
}

TIntrinsicPickList::TIntrinsicPickList()
{
    std::vector<TPrototypeLine> list;
    GetPrototypeList(list);
    for (const TPrototypeLine& l : list)
        if (!l.Text.empty() && l.Text[0] != '?') entries_.push_back({l.Text, l.Inx});
    // A stable sort keeps the prototype list's own order among entries whose texts differ only in
    // case.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return lower(a.Text) < lower(b.Text); });
}

int TIntrinsicPickList::FindPrefix(const std::string& Typed) const
{
    if (Typed.empty()) return -1;
    const std::string t = lower(Typed);
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (lower(entries_[i].Text).compare(0, t.size(), t) == 0) return static_cast<int>(i);
    return -1;
}

std::string TIntrinsicPickList::InsertText(int Selected, const std::string& Typed) const
{
    // A negative or too-large index returns Typed unchanged, which covers the case where nothing
    // is selected.
    if (Selected < 0 || static_cast<std::size_t>(Selected) >= entries_.size()) return Typed;
    return GetProtoType(entries_[static_cast<std::size_t>(Selected)].Inx, true);
}

} // namespace atov

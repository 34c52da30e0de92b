// Source/code map and symbol queries over the results of the last compile.
#include "compiler/CompilerState.h"

#include <algorithm>
#include <cctype>

namespace atov {

using namespace compiler;

namespace compiler {

void AddSymbolSpace(const std::string& ProcName, int Level, std::int32_t BeginPC, int Inx2, int Inx1, std::int32_t EndPC)
{
    TProcItem item;
    item.ProcName = Trimmed(ProcName);
    item.BeginPC = BeginPC;
    item.EndPC = EndPC;
    item.Level = Level;
    item.SourceInfo = CurrentInfo();
    std::string key = item.ProcName;
    for (int n = SymbolCount() - 1; n >= 0; --n) {
        std::string nm = Trimmed(CS.SymName[n]);
        if (nm.size() == key.size() && std::equal(nm.begin(), nm.end(), key.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            item.SourceInfo = CS.SymbolInfo[n].DeclarePos;
            break;
        }
    }
    for (int n = std::max(Inx1, 0); n < Inx2 && n < SymbolCount(); ++n) {
        int k = CS.SYMTYP[n];
        if (!(k == 1 || k == 3 || k == 4 || k == 5 || k == 6 || (k >= 19 && k <= 23))) continue;
        TSymbolItem si;
        si.Name = Trimmed(CS.SymName[n]);
        si.SymType = k;
        si.Offset = CS.SYMVAL[n];
        si.Level = CS.SYMLEV[n] == 255 ? 0 : CS.SYMLEV[n]; // include names live at level 0
        si.Dims = CS.ArrayDims[n];
        si.StructIndex = CS.StructIndices[n];
        si.IsTypeDef = CS.IsTypeDef[n];
        si.SourceInfo = CS.SymbolInfo[n].DeclarePos;
        if (k == RLCON && CS.SYMVAL[n] >= 0 && CS.SYMVAL[n] < RLMAX) si.RealConst = CS.RLTBL[CS.SYMVAL[n]];
        si.Used = CS.SYMTAG[n] != 0;
        item.Symbols.push_back(std::move(si));
    }
    CS.Dump.push_back(std::move(item));
}

} // namespace compiler

namespace {

bool sameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

std::string cut64(const std::string& s) { return Trimmed(s.substr(0, std::min<size_t>(s.size(), SIGCHAR))); }

bool holdsExactly(const TPCArray& list, std::int32_t rel)
{
    auto it = std::lower_bound(list.begin(), list.end(), rel, [](const TPCInfo& e, std::int32_t v) { return e.PC < v; });
    return it != list.end() && it->PC == rel;
}

} // namespace

const std::vector<TSourceItem>& SourceArray() { return CS.SourceArray; }
const TSymbolDump& SymbolDump() { return CS.Dump; }
const std::string& ListText() { return CS.ListText; }

bool FilenameToSource(const std::string& Filename, const TSourceItem*& Source)
{
    for (const TSourceItem& s : CS.SourceArray)
        if (s.Info.Filename == Filename) {
            Source = &s;
            return true;
        }
    Source = nullptr;
    return false;
}

bool FilenameToPCArray(const std::string& Filename, const TPCArray*& PCArray)
{
    const TSourceItem* s = nullptr;
    if (!FilenameToSource(Filename, s)) {
        PCArray = nullptr;
        return false;
    }
    PCArray = &s->PCArray;
    return true;
}

const TPCArray* FindNearestPC(std::int32_t PC, std::int32_t Offset)
{
    // The source that holds this very address wins (code of an included
    // file maps to that file), else the first whose map spans it.
    for (const TSourceItem& s : CS.SourceArray)
        if (!s.PCArray.empty() && holdsExactly(s.PCArray, PC - Offset)) return &s.PCArray;
    for (const TSourceItem& s : CS.SourceArray) {
        if (s.PCArray.empty()) continue;
        if (Offset + s.PCArray.front().PC <= PC && PC <= Offset + s.PCArray.back().PC) return &s.PCArray;
    }
    return nullptr;
}

std::int32_t GetMaxPC()
{
    std::int32_t m = 0;
    for (const TSourceItem& s : CS.SourceArray)
        if (!s.PCArray.empty()) m = std::max(m, s.PCArray.back().PC);
    return m;
}

bool PCToSourceData(std::int32_t TargetPC, std::int32_t Offset, TPCInfo& Out)
{
    Out = TPCInfo{};
    std::int32_t maxPC = GetMaxPC();
    TargetPC = std::clamp(TargetPC, Offset, Offset + maxPC);
    const TPCArray* list = FindNearestPC(TargetPC, Offset);
    if (!list || list->empty()) return false;
    const TPCArray& l = *list;
    int lo = 0, hi = static_cast<int>(l.size()) - 1, mid = 0;
    bool found = false;
    while (lo <= hi) {
        mid = (lo + hi) / 2;
        std::int32_t a = Offset + l[mid].PC;
        if (a == TargetPC) {
            found = true;
            break;
        }
        if (a < TargetPC) lo = mid + 1;
        else hi = mid - 1;
    }
    if (found)
        while (mid + 1 < static_cast<int>(l.size()) && l[mid + 1].PC == l[mid].PC) ++mid;
    else
        mid = std::clamp(mid, 0, static_cast<int>(l.size()) - 1);
    Out = l[mid];
    return true;
}

std::int32_t LineNumberToPC(const std::string& Filename, std::int32_t LineNumber, std::int32_t Offset)
{
    const TPCArray* list = nullptr;
    if (!FilenameToPCArray(Filename, list) || list->empty()) return -1;
    const TPCArray& l = *list;
    int lo = 0, hi = static_cast<int>(l.size()) - 1, mid = 0;
    while (lo <= hi) {
        mid = (lo + hi) / 2;
        if (l[mid].Info.Line == LineNumber) break;
        if (l[mid].Info.Line < LineNumber) lo = mid + 1;
        else hi = mid - 1;
    }
    mid = std::clamp(mid, 0, static_cast<int>(l.size()) - 1);
    while (mid > 0 && l[mid - 1].Info.Line == l[mid].Info.Line) --mid;
    if (l[mid].Info.Line < LineNumber && mid + 1 < static_cast<int>(l.size())) ++mid;
    return l[mid].PC + Offset;
}

bool GetSymbolByName(std::int32_t PC, std::int32_t Offset, const std::string& Name, TSymbolItem& SI, TProcItem& PI)
{
    std::string root = cut64(Name);
    size_t dot = root.find('.');
    if (dot != std::string::npos) root = Trimmed(root.substr(0, dot));
    std::int32_t rel = PC - Offset;
    for (const TProcItem& p : CS.Dump) {
        if (!(p.BeginPC <= rel && rel <= p.EndPC)) continue;
        for (const TSymbolItem& s : p.Symbols) {
            if (sameName(s.Name, root)) {
                PI = p;
                SI = s;
                SI.FullName = Name;
                return true;
            }
        }
    }
    return false;
}

int FirstProcInScope(std::int32_t PC, std::int32_t Offset)
{
    int result = -1;
    for (int i = static_cast<int>(CS.Dump.size()) - 1; i >= 0; --i) {
        if (CS.Dump[i].EndPC >= PC - Offset) result = i;
        else break;
    }
    return result;
}

bool GetProcedureByName(std::int32_t PC, std::int32_t Offset, const std::string& Name, TProcItem& PI)
{
    if (PC < 0 || Name.empty()) return false;
    int i = FirstProcInScope(PC, Offset);
    if (i < 0) return false;
    const TSymbolDump& d = CS.Dump;
    int last = static_cast<int>(d.size()) - 1;
    std::vector<int> candidates;
    int v = d[i].Level;
    if (d[i].ProcName == "Main") {
        for (int k = i; k >= 0; --k)
            if (d[k].Level == 0) candidates.push_back(k);
    } else {
        while (i < last && d[i].Level > 0) ++i;
        v = d[i].Level;
        for (int k = i; k >= 0; --k) {
            if (d[k].Level == 0 || d[k].Level <= v + 2) {
                candidates.push_back(k);
                v = d[k].Level;
            } else if (d[k].Level < v) {
                v = d[k].Level;
            }
        }
    }
    std::string want = cut64(Name);
    for (int k : candidates)
        if (sameName(d[k].ProcName, want)) {
            PI = d[k];
            return true;
        }
    return false;
}

bool AddressToProcName(std::int32_t Add, std::string& Filename, std::string& ProcName)
{
    if (CS.Dump.empty()) return false;
    const TProcItem* best = &CS.Dump.back();
    std::int32_t width = best->EndPC - best->BeginPC;
    for (size_t k = 0; k + 1 < CS.Dump.size(); ++k) {
        const TProcItem& p = CS.Dump[k];
        if (p.BeginPC < Add && Add <= p.EndPC && p.EndPC - p.BeginPC < width) {
            best = &p;
            width = p.EndPC - p.BeginPC;
        }
    }
    Filename = best->SourceInfo.Filename;
    ProcName = best->ProcName;
    return true;
}

} // namespace atov

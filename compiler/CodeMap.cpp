// Source/code map and symbol queries over the results of a compile.
#include "compiler/CompilerState.h"

#include <algorithm>
#include <cctype>

namespace atov {

using namespace compiler;

namespace compiler {

// Builds one symbol-dump item for a finished procedure and appends it to CS.Dump, so Dump follows
// the order of these calls. Only symbols whose index lies in [max(Inx1, 0), min(Inx2,
// SymbolCount())) and whose kind passes `dumped` are copied in.
void Compiler::AddSymbolSpace(const std::string& ProcName, int Level, std::int32_t BeginPC, int Inx2, int Inx1, std::int32_t EndPC)
{
    TProcItem item;
    item.ProcName = Trimmed(ProcName);
    item.BeginPC = BeginPC;
    item.EndPC = EndPC;
    item.Level = Level;
    item.SourceInfo = CurrentInfo();
    // Where the compile stood when the body ended: just after the token
    // that closed it (the reader is one character past that).
    item.EndInfo = ToSourceInfo(CS.OldInfo);
    // When the procedure's own name is a known symbol, its declaration position replaces the
    // current one.
    if (int n = FindSymbolNumber(item.ProcName); n >= 0) item.SourceInfo = ToSourceInfo(CS.SymbolInfo[n].DeclarePos);
    auto dumped = [](int k) { return k == 1 || k == 3 || k == 4 || k == 5 || k == 6 || (k >= 19 && k <= 23); };
    // The first pass only counts, so the reserve below is exact.
    size_t count = 0;
    for (int n = std::max(Inx1, 0); n < Inx2 && n < SymbolCount(); ++n) count += dumped(CS.SYMTYP[n]);
    item.Symbols.reserve(count); // one dump item per procedure of a large program: no spare room
    for (int n = std::max(Inx1, 0); n < Inx2 && n < SymbolCount(); ++n) {
        int k = CS.SYMTYP[n];
        if (!dumped(k)) continue;
        TSymbolItem si;
        si.Name = Trimmed(CS.SymName[n]);
        si.SymType = k;
        si.Offset = CS.SYMVAL[n];
        si.Level = CS.SYMLEV[n] == 255 ? 0 : CS.SYMLEV[n]; // include names live at level 0
        si.Dims = CS.ArrayDims[n];
        si.StructIndex = CS.StructIndices[n];
        si.IsTypeDef = CS.IsTypeDef[n];
        si.SourceInfo = ToSourceInfo(CS.SymbolInfo[n].DeclarePos);
        // RealConst is filled only when SYMVAL is a valid index below RLMAX; otherwise it stays
        // 0.0.
        if (k == RLCON && CS.SYMVAL[n] >= 0 && CS.SYMVAL[n] < RLMAX) si.RealConst = CS.RLTBL[CS.SYMVAL[n]];
        si.Used = CS.SYMTAG[n] != 0;
        item.Symbols.push_back(std::move(si));
    }
    CS.Dump.push_back(std::move(item));
}

} // namespace compiler

// Once named_ is set, push() no longer adopts the first record's source, and any record whose file
// or type differs from these is kept whole as foreign.
void TPCArray::setSource(const std::string& Filename, TSourceType Type)
{
    filename_ = Filename;
    type_ = Type;
    named_ = true;
}

void TPCArray::push(std::int32_t PC, const TSourceInfo& Info)
{
    // The first record fixes the array's source only when setSource was never called.
    if (empty() && !named_) setSource(Info.Filename, Info.SourceType);
    add(PC, Info.Line, Info.Column, Info.SourceType == type_ && Info.Filename == filename_ ? nullptr : &Info);
}


void TPCArray::add(std::int32_t PC, std::int32_t Line, std::int32_t Column, const TSourceInfo* Foreign)
{
    const size_t i = count_;
    // The mark is taken before maxLine_ is raised, so MaxBefore covers only earlier records; for
    // record 0 it is INT32_MIN.
    if (i % kStep == 0) marks_.push_back({static_cast<std::uint32_t>(bytes_.size()), {PC, Line, Column}, maxLine_});
    if (!Foreign && Line > maxLine_) maxLine_ = Line;
    const std::int64_t d = i == 0 ? 0 : static_cast<std::int64_t>(PC) - last_.PC;
    const std::int64_t dl = i == 0 ? 0 : static_cast<std::int64_t>(Line) - last_.Line;
    const std::int64_t dc = static_cast<std::int64_t>(Column) - last_.Column;
    if (!Foreign && dl == 0 && d >= 0 && d <= 7 && dc >= 0 && dc <= 15 && i > 0) {
        bytes_.push_back(static_cast<std::uint8_t>((d << 4) | dc));
    } else if (!Foreign && d >= 0 && d <= 63 && dl == 1 && Column >= 0 && Column <= 255) {
        bytes_.push_back(static_cast<std::uint8_t>(0x80 | d));
        bytes_.push_back(static_cast<std::uint8_t>(Column));
    } else if (!Foreign && d >= 0 && d <= 31 && dl >= 0 && dl <= 255 && Column >= 0 && Column <= 255) {
        bytes_.push_back(static_cast<std::uint8_t>(0xC0 | d));
        bytes_.push_back(static_cast<std::uint8_t>(dl));
        bytes_.push_back(static_cast<std::uint8_t>(Column));
    } else {
        // own_ gets entries in rising record index, which keeps it sorted for ownRecord's binary
        // search.
        bytes_.push_back(0xE0);
        TPCInfo whole;
        whole.PC = PC;
        if (Foreign) whole.Info = *Foreign;
        else whole.Info = TSourceInfo{filename_, type_, Line, Column};
        own_.emplace_back(static_cast<std::uint32_t>(i), std::move(whole));
    }
    // last_ moves even after a foreign record, and walk mirrors this by taking its place from
    // own_, so the next step is measured from the same point on both sides.
    last_ = {PC, Line, Column};
    ++count_;
}

void TPCArray::reserve(size_t n)
{
    bytes_.reserve(n);
    marks_.reserve(n / kStep + 1);
}

// Resetting to a default object also clears named_ and maxLine_, so the next push adopts a source
// again.
void TPCArray::clear() { *this = TPCArray{}; }

namespace {
// Binary search of own_ by record index; nullptr when record i was coded as a step.
const TPCInfo* ownRecord(const std::vector<std::pair<std::uint32_t, TPCInfo>>& own, size_t i)
{
    auto it = std::lower_bound(own.begin(), own.end(), i, [](const auto& e, size_t v) { return e.first < v; });
    return it != own.end() && it->first == i ? &it->second : nullptr;
}
} // namespace

// Decoding starts at the mark of i's block. The block's first record takes its place from the
// mark, so its step bytes are skipped, not applied. Records before i are decoded but not visited,
// so one call reads at most kStep records.
template <typename F> size_t TPCArray::walk(size_t i, F Visit) const
{
    const size_t first = i / kStep * kStep;
    const size_t end = std::min(count_, first + kStep);
    const Mark& m = marks_[i / kStep];
    Place p = m.P;
    size_t at = m.At;
    for (size_t j = first; j < end; ++j) {
        const std::uint8_t b = bytes_[at];
        bool own = true;
        if (b < 0x80) {
            if (j > first) {
                p.PC += b >> 4;
                p.Column += b & 15;
            }
            at += 1;
        } else if (b < 0xC0) {
            if (j > first) {
                p.PC += b & 63;
                p.Line += 1;
                p.Column = bytes_[at + 1];
            }
            at += 2;
        } else if (b < 0xE0) {
            if (j > first) {
                p.PC += b & 31;
                p.Line += bytes_[at + 1];
                p.Column = bytes_[at + 2];
            }
            at += 3;
        } else {
            // Each 0xE0 byte was written together with an own_ entry of the same index.
            const TPCInfo* w = ownRecord(own_, j);
            p = {w->PC, w->Info.Line, w->Info.Column};
            own = w->Info.SourceType == type_ && w->Info.Filename == filename_;
            at += 1;
        }
        if (j >= i && Visit(j, p, own)) return j;
    }
    return count_;
}

// Visit answers true at once, so the result is the place of record i itself.
TPCArray::Place TPCArray::placeAt(size_t i) const
{
    Place found;
    walk(i, [&](size_t, const Place& p, bool) {
        found = p;
        return true;
    });
    return found;
}

size_t TPCArray::FirstAtLeast(std::int32_t Line) const
{
    // maxLine_ counts only own-source records, so a Line above it has no answer.
    if (count_ == 0 || maxLine_ < Line) return count_;
    // The block holding the first such record ends before the first mark
    // that has one before it.
    auto after = std::partition_point(marks_.begin(), marks_.end(), [Line](const Mark& m) { return m.MaxBefore < Line; });
    const size_t block = after == marks_.begin() ? 0 : static_cast<size_t>(after - marks_.begin()) - 1;
    return walk(block * kStep, [Line](size_t, const Place& p, bool own) { return own && p.Line >= Line; });
}

std::int32_t TPCArray::PCAt(size_t i) const { return placeAt(i).PC; }

std::int32_t TPCArray::LineAt(size_t i) const { return placeAt(i).Line; }

// A record kept whole is returned as stored, with a foreign file when it has one; any other record
// gets the array's own file and type.
TPCInfo TPCArray::operator[](size_t i) const
{
    const Place p = placeAt(i);
    if (const TPCInfo* w = ownRecord(own_, i)) return *w;
    TPCInfo r;
    r.PC = p.PC;
    r.Info.Filename = filename_;
    r.Info.SourceType = type_;
    r.Info.Line = p.Line;
    r.Info.Column = p.Column;
    return r;
}

namespace {

// Equal-length names match when they agree byte by byte after tolower.
bool sameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Keeps the first SIGCHAR characters, then trims them.
std::string cut64(const std::string& s) { return Trimmed(s.substr(0, std::min<size_t>(s.size(), SIGCHAR))); }

// Halving finds the lowest index whose PC is at least rel, then checks for an exact match; it
// relies on addresses rising with index.
bool holdsExactly(const TPCArray& list, std::int32_t rel)
{
    size_t lo = 0, hi = list.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (list.PCAt(mid) < rel) lo = mid + 1;
        else hi = mid;
    }
    return lo < list.size() && list.PCAt(lo) == rel;
}

} // namespace

const std::string& CodeMap::ListText() const
{
    // The text is built once. ListRuns changed after the first call are not seen, and the build is
    // not guarded against concurrent readers.
    if (!listTextBuilt_) {
        listTextBuilt_ = true;
        auto add = [this](int src, std::int32_t from, std::int32_t to) {
            if (src >= 0 && to > from)
                listText_.append(SourceArray[src].Text, static_cast<size_t>(from), static_cast<size_t>(to - from));
        };
        for (const auto& r : ListRuns) add(r.Source, r.From, r.To);
        // TextInx is the 1-based index of the next character, so TextInx - 1 is the 0-based end of
        // what has been read.
        if (RunSource >= 0) add(RunSource, RunFrom, SourceArray[RunSource].TextInx - 1);
    }
    return listText_;
}

// Linear, case-sensitive search; the first source with that name wins.
bool CodeMap::FilenameToSource(const std::string& Filename, const TSourceItem*& Source) const
{
    for (const TSourceItem& s : SourceArray)
        if (s.Info.Filename == Filename) {
            Source = &s;
            return true;
        }
    Source = nullptr;
    return false;
}

bool CodeMap::FilenameToPCArray(const std::string& Filename, const TPCArray*& PCArray) const
{
    const TSourceItem* s = nullptr;
    if (!FilenameToSource(Filename, s)) {
        PCArray = nullptr;
        return false;
    }
    PCArray = &s->PCArray;
    return true;
}

const TPCArray* CodeMap::FindNearestPC(std::int32_t PC, std::int32_t Offset) const
{
    // The source that holds this very address wins (code of an included
    // file maps to that file), else the first whose map spans it.
    for (const TSourceItem& s : SourceArray)
        if (!s.PCArray.empty() && holdsExactly(s.PCArray, PC - Offset)) return &s.PCArray;
    for (const TSourceItem& s : SourceArray) {
        if (s.PCArray.empty()) continue;
        // The span is taken from the first and last records, read as the lowest and highest
        // addresses.
        if (Offset + s.PCArray.PCAt(0) <= PC && PC <= Offset + s.PCArray.PCAt(s.PCArray.size() - 1)) return &s.PCArray;
    }
    return nullptr;
}

std::int32_t CodeMap::GetMaxPC() const
{
    // Relative address of the last record over all maps; 0 when every map is empty.
    std::int32_t m = 0;
    for (const TSourceItem& s : SourceArray)
        if (!s.PCArray.empty()) m = std::max(m, s.PCArray.PCAt(s.PCArray.size() - 1));
    return m;
}

bool CodeMap::PCToSourceData(std::int32_t TargetPC, std::int32_t Offset, TPCInfo& Out) const
{
    // Out is cleared first, so it stays empty on false.
    Out = TPCInfo{};
    std::int32_t maxPC = GetMaxPC();
    // An address outside the code is clamped to its first or last address.
    TargetPC = std::clamp(TargetPC, Offset, Offset + maxPC);
    const TPCArray* list = FindNearestPC(TargetPC, Offset);
    if (!list || list->empty()) return false;
    const TPCArray& l = *list;
    int lo = 0, hi = static_cast<int>(l.size()) - 1, mid = 0;
    bool found = false;
    while (lo <= hi) {
        mid = (lo + hi) / 2;
        std::int32_t a = Offset + l.PCAt(mid);
        if (a == TargetPC) {
            found = true;
            break;
        }
        if (a < TargetPC) lo = mid + 1;
        else hi = mid - 1;
    }
    // On an exact hit, the index moves to the last record sharing that address. On a miss, mid is
    // where the search stopped. For example, with PCs 0, 4, 8 and a target of 6, the search stops
    // at index 2, giving the record at 8.
    if (found)
        while (mid + 1 < static_cast<int>(l.size()) && l.PCAt(mid + 1) == l.PCAt(mid)) ++mid;
    else
        mid = std::clamp(mid, 0, static_cast<int>(l.size()) - 1);
    Out = l[mid];
    return true;
}

std::int32_t CodeMap::LineNumberToPC(const std::string& Filename, std::int32_t LineNumber, std::int32_t Offset) const
{
    const TPCArray* list = nullptr;
    if (!FilenameToPCArray(Filename, list) || list->empty()) return -1;
    // Lines only roughly rise (a loop's closing instructions carry the row
    // after its body), so the first record at or past the row is searched in
    // emission order, never by halving on the line.
    const size_t i = list->FirstAtLeast(LineNumber);
    // When no record reaches the line, FirstAtLeast gives size(), and the last record is used.
    return list->PCAt(i < list->size() ? i : list->size() - 1) + Offset;
}

// Counts the newlines before the last non-blank character (space, tab, CR, LF and 0x1A are blank)
// and caches the count in the mutable LastRow. For example, "a\nb\n\n" gives row 1.
std::int32_t LastTextRow(const TSourceItem& Source)
{
    if (Source.LastRow >= 0) return Source.LastRow;
    const std::string& t = Source.Text;
    const size_t last = t.find_last_not_of(" \t\r\n\x1A");
    std::int32_t row = 0;
    if (last != std::string::npos)
        for (size_t k = 0; k < last; ++k) row += t[k] == '\n';
    Source.LastRow = row;
    return row;
}

bool CodeMap::GetSymbolByName(std::int32_t PC, std::int32_t Offset, const std::string& Name, TSymbolItem& SI, TProcItem& PI) const
{
    // Only the part before the first dot is looked up, after cutting and trimming.
    std::string root = cut64(Name);
    size_t dot = root.find('.');
    if (dot != std::string::npos) root = Trimmed(root.substr(0, dot));
    std::int32_t rel = PC - Offset;
    // Dump is scanned from the front, so an earlier procedure whose range holds the address wins
    // over a later one.
    for (const TProcItem& p : Dump) {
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

// Walks back from the end of Dump while EndPC is at or past the relative address, and returns the
// lowest such index or -1. For example, with EndPCs 10, 30, 50, 90 and address 35, the result is
// 2.
int CodeMap::FirstProcInScope(std::int32_t PC, std::int32_t Offset) const
{
    int result = -1;
    for (int i = static_cast<int>(Dump.size()) - 1; i >= 0; --i) {
        if (Dump[i].EndPC >= PC - Offset) result = i;
        else break;
    }
    return result;
}

bool CodeMap::GetProcedureByName(std::int32_t PC, std::int32_t Offset, const std::string& Name, TProcItem& PI) const
{
    if (PC < 0 || Name.empty()) return false;
    int i = FirstProcInScope(PC, Offset);
    if (i < 0) return false;
    const TSymbolDump& d = Dump;
    int last = static_cast<int>(d.size()) - 1;
    std::vector<int> candidates;
    int v = d[i].Level;
    // In "Main", the visible procedures are all level-0 items up to i.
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
    // Candidates are tried from the nearest back, with a case-insensitive name match.
    for (int k : candidates)
        if (sameName(d[k].ProcName, want)) {
            PI = d[k];
            return true;
        }
    return false;
}

// Add is relative. The last dump item is the fallback; an earlier item replaces it only when Add
// lies in (BeginPC, EndPC] and its range is strictly narrower, so ties keep the earlier choice.
bool CodeMap::AddressToProcName(std::int32_t Add, std::string& Filename, std::string& ProcName) const
{
    if (Dump.empty()) return false;
    const TProcItem* best = &Dump.back();
    std::int32_t width = best->EndPC - best->BeginPC;
    for (size_t k = 0; k + 1 < Dump.size(); ++k) {
        const TProcItem& p = Dump[k];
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

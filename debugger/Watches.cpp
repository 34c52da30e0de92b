/*
 * Keeps the debugger's watch list and turns each entry into display text through the look-ups of
 * VariableLookup.h. It also parses format words, serves the script commands, and turns watches
 * into data breakpoints. TakeValues fills armed_ with a copy of each watch marked BreakOnChange.
 * ValuesChanged and TrapRanges then work only from those copies, so TakeValues must run first and
 * again after the list changes. The file also builds the procedure and symbol tree, the Variables
 * grid and the Structs table fed by compiler events. For Modify Variable, PrepareModify reads the
 * current value and address into a TModifyTarget, which the Modify functions then write through.
 */
#include "debugger/Watches.h"

#include "compiler/CodeMap.h"
#include "debugger/Expressions.h"
#include "debugger/VariableLookup.h"
#include "platform/Ini.h"
#include "runtime/I2LDataBlock.h"
#include "runtime/Interpreter.h"
#include "runtime/RunSupport.h"
#include "library/table/NumberIO.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>

namespace atov {

namespace {

// Lowers ASCII letters only; every other byte, including non-ASCII, is kept as it is.
std::string lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
}

// Fixed width: only the low 4*digits bits are shown, so v=0x1234 with digits=2 gives "34".
std::string hexDigits(std::uint64_t v, int digits)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string s(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = hex[v & 15];
    return s;
}

// Accepts at most 9 characters, all of which must be consumed: "007" gives 7, "-5" is accepted,
// while "+5", " 5" and "" are refused.
bool number(const std::string& s, std::int32_t& out)
{
    if (s.empty() || s.size() > 9) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

} // namespace

// The value is cut to 32 bits first, so -1 gives "$FFFFFFFF".
std::string Hex8(std::int64_t Value) { return "$" + hexDigits(static_cast<std::uint32_t>(Value), 8); }

// ---- the watch list

int SetWatchItem(const TWatchTarget& Target, WatchArray& Watches, const std::string& Text, const std::string& File,
                 std::int32_t Line)
{
    // The look-up only chooses the starting format: a text that names nothing here is still added,
    // with an integer display.
    TWatchInfo w;
    w.VarText = Text;
    w.Filename = File;
    w.Line = Line;
    TVariableInfo info;
    const bool found = LookupVariable(Target, Text, File, Line, info) == lrFound;
    w.UserFormat = DefaultFormat(found ? info.DefFormat.DisplayType : dsInteger);
    AddWatchItem(Watches, w);
    // The new watch is the last one, so this is its 0-based index.
    return static_cast<int>(Watches.size()) - 1;
}

void AddWatchItem(WatchArray& Watches, const TWatchInfo& Watch) { Watches.push_back(Watch); }

void DeleteWatchItem(WatchArray& Watches, int Index)
{
    // An index outside the list is ignored.
    if (Index < 0 || static_cast<std::size_t>(Index) >= Watches.size()) return;
    Watches.erase(Watches.begin() + Index);
}

// Moves by one place whatever the size of Delta; a Delta of 0 counts as down. Index 2 with Delta
// -5 swaps with 1 and returns 1; at either end nothing moves and Index is returned.
int MoveWatchItem(WatchArray& Watches, int Index, int Delta)
{
    const int n = static_cast<int>(Watches.size());
    const int to = Index + (Delta < 0 ? -1 : 1);
    if (Index < 0 || Index >= n || to < 0 || to >= n) return Index;
    std::swap(Watches[static_cast<std::size_t>(Index)], Watches[static_cast<std::size_t>(to)]);
    return to;
}

void ClearWatches(WatchArray& Watches) { Watches.clear(); }

std::string GetWatchValue(const TWatchTarget& Target, const TWatchInfo& Watch, std::int32_t TravStart)
{
    TVariableInfo info;
    // Looks the text up on every call, in the scope of the line stored with the watch, so the
    // value follows the machine's current state.
    if (LookupVariable(Target, Watch.VarText, Watch.Filename, Watch.Line, info) != lrFound) return "No Variable";
    return GetWatchString(info, Watch.CustomFormat ? Watch.UserFormat : info.DefFormat, Watch.Line, TravStart);
}

std::string GetWatchValue(const TWatchTarget& Target, const WatchArray& Watches, int Index)
{
    // An index outside the list gives an empty text; the forced-array start is left at 0.
    if (Index < 0 || static_cast<std::size_t>(Index) >= Watches.size()) return {};
    return GetWatchValue(Target, Watches[static_cast<std::size_t>(Index)]);
}

std::string CopyValuesText(const TWatchTarget& Target, const WatchArray& Watches)
{
    std::string s;
    // One line per watch, name and value separated by a tab, ending in CR LF.
    for (const TWatchInfo& w : Watches) s += w.VarText + "\t" + GetWatchValue(Target, w) + "\r\n";
    return s;
}

TGridRow WatchGridHeader() { return {"#", "Name", "Value"}; }

TGridRow WatchGridRow(const TWatchTarget& Target, const WatchArray& Watches, int Index)
{
    if (Index < 0 || static_cast<std::size_t>(Index) >= Watches.size()) return {"", "", ""};
    const TWatchInfo& w = Watches[static_cast<std::size_t>(Index)];
    // The first cell numbers the rows from 1.
    return {std::to_string(Index + 1), w.VarText, GetWatchValue(Target, Watches, Index)};
}

// At least 31 rows, otherwise two rows more than there are watches: 40 watches give 42.
int WatchGridRowCount(const WatchArray& Watches) { return std::max(31, static_cast<int>(Watches.size()) + 2); }

std::string MouseOverText(const TWatchTarget& Target, const std::string& Text, const std::string& File, std::int32_t Line,
                          int Digits, int RealFormat)
{
    TVariableInfo info;
    // An empty text gives an empty result without any look-up.
    if (Text.empty() || LookupVariable(Target, Text, File, Line, info) != lrFound) return {};
    TVarFormat f = info.DefFormat;
    // Digits is clamped to 0..18. RealFormat 1 means scientific and 2 engineering; any other value
    // means fixed, never general.
    f.Digits = std::clamp(Digits, 0, 18);
    f.RealFormat = RealFormat == 1 ? rfScientific : RealFormat == 2 ? rfEngineering : rfFixed;
    return GetWatchString(info, f, Line);
}

// ---- formats as words

bool ApplyFormatWords(TWatchInfo& Watch, const std::vector<std::string>& Words, std::string& Error)
{
    // Edits a copy that starts from the watch's UserFormat. An error returns before Watch is
    // touched, so a failed word list changes nothing.
    TVarFormat f = Watch.CustomFormat ? Watch.UserFormat : Watch.UserFormat;
    bool custom = true;
    static const struct {
        const char* word;
        int kind; // 0 display, 1 radix, 2 real format
        int value;
    } table[] = {
        {"integer", 0, dsInteger}, {"byte", 0, dsByte},       {"char", 0, dsCharString},  {"string", 0, dsString},
        {"real", 0, dsReal},       {"decimal", 1, nrDecimal}, {"hex", 1, nrHex},          {"octal", 1, nrOctal},
        {"binary", 1, nrBinary},   {"general", 2, rfGeneral}, {"fixed", 2, rfFixed},      {"scientific", 2, rfScientific},
        {"engineering", 2, rfEngineering},
    };
    // Words apply in order and are matched without case, so a later word of the same kind
    // overrides an earlier one: "hex decimal" ends as decimal.
    for (const std::string& word : Words) {
        const std::string w = lower(word);
        // "default" anywhere in the list leaves the watch uncustomised; UserFormat is then kept as
        // it was.
        if (w == "default") {
            custom = false;
            continue;
        }
        bool known = false;
        for (const auto& t : table)
            if (w == t.word) {
                known = true;
                if (t.kind == 0) f.DisplayType = static_cast<TDisplayType>(t.value);
                else if (t.kind == 1) f.Radix = static_cast<TIntegerFormat>(t.value);
                else f.RealFormat = static_cast<TRealFormat>(t.value);
            }
        if (known) continue;
        // "digits=3" sets 3; a value outside 0..18, or one that is not a number, fails the whole
        // list.
        if (w.rfind("digits=", 0) == 0) {
            std::int32_t d = 0;
            if (!number(w.substr(7), d) || d < 0 || d > 18) {
                Error = "digits needs a number from 0 to 18";
                return false;
            }
            f.Digits = d;
        } else if (w.rfind("dims=", 0) == 0) {
            std::vector<std::int32_t> dims;
            std::string rest = w.substr(5);
            std::size_t from = 0;
            for (;;) {
                const std::size_t comma = rest.find(',', from);
                std::int32_t d = 0;
                if (!number(rest.substr(from, comma - from), d) || d < 0 || d > 1000000) {
                    Error = "dims needs sizes from 0 to 1000000 separated by \",\"";
                    return false;
                }
                dims.push_back(d);
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
            if (dims.size() > static_cast<std::size_t>(MaxDisplayDims)) {
                Error = "dims takes at most 10 sizes";
                return false;
            }
            // Any dims word forces the array display.
            f.ForcedArray = true;
            f.DisplayDims = dims;
        } else {
            Error = "unknown format \"" + word + "\"";
            return false;
        }
    }
    Watch.CustomFormat = custom;
    if (custom) Watch.UserFormat = f;
    return true;
}

// ---- the watches of a script

int TWatchScript::Add(const std::string& Text, const std::string& File, std::int32_t Line)
{
    // Gives the watch's 1-based number.
    return SetWatchItem(W, W.Watches, Text, File, Line) + 1;
}

bool TWatchScript::Format(int N, const std::vector<std::string>& Words, std::string& Error)
{
    // N is 1-based; an N outside the list returns false and leaves Error unset.
    if (N < 1 || static_cast<std::size_t>(N) > W.Watches.size()) return false;
    return ApplyFormatWords(W.Watches[static_cast<std::size_t>(N - 1)], Words, Error);
}

std::string TWatchScript::Line(int N)
{
    // For an N outside the list, WatchGridRow gives three empty cells, so the result is just two
    // tabs.
    const TGridRow row = WatchGridRow(W, W.Watches, N - 1);
    return row[0] + "\t" + row[1] + "\t" + row[2];
}

std::string TWatchScript::Evaluate(const std::string& Expr, const std::string& File, std::int32_t Line)
{
    return std::to_string(EvaluateExpression(W, Expr, File, Line));
}

// Returns the new watch's 1-based number, or 0 with Error set. The message names the root when the
// text has one, so "Rec(I).X" reports "Rec".
int TWatchScript::Watchpoint(const std::string& Text, const std::string& File, std::int32_t Line, std::string& Error)
{
    TVariableInfo info;
    if (LookupVariable(W, Text, File, Line, info) != lrFound) {
        const std::string root = SplitWatchText(Text).Root;
        Error = "\"" + (root.empty() ? Text : root) + "\" is not a variable here";
        return 0;
    }
    // A constant's value cannot change, so it would never stop the program.
    if (info.VarType == vtIntConst || info.VarType == vtRealConst) {
        Error = "\"" + Text + "\" is a constant: it never changes";
        return 0;
    }
    const int index = SetWatchItem(W, W.Watches, Text, File, Line);
    W.Watches[static_cast<std::size_t>(index)].BreakOnChange = true;
    return index + 1;
}

// ---- data breakpoints

std::string WatchValuePart(const TVariableInfo& Info, const std::string& Text)
{
    // For a record, strips the "VarText: " prefix (VarText trimmed of spaces and tabs) that a
    // single component's text starts with. Any other text, such as a whole record's list, is
    // returned unchanged.
    if (Info.IsStruct) {
        // "P.Y: 4" for a component; a whole record lists its names.
        const std::size_t a = Info.VarText.find_first_not_of(" \t");
        const std::size_t b = Info.VarText.find_last_not_of(" \t");
        const std::string prefix = (a == std::string::npos ? std::string() : Info.VarText.substr(a, b - a + 1)) + ": ";
        return Text.rfind(prefix, 0) == 0 ? Text.substr(prefix.size()) : Text;
    }
    // A whole array lists every element; "N=3", "A(2)=3", "A=((1,2),(3,4))"
    // and "N=Out of Scope" give what follows the name's "=".
    const std::size_t eq = Text.find('=');
    // A whole array, with dims and no subscripts, lists "A(0)=1, A(1)=2, ". Its second "=" keeps
    // the text whole, while "A=((1,2),(3,4))" has only one and gives "((1,2),(3,4))".
    if (eq == std::string::npos || (!Info.HasIndices && !Info.Dims.empty() && Text.find('=', eq + 1) != std::string::npos))
        return Text;
    return Text.substr(eq + 1);
}

bool TDebugWatches::DataBreaksSet() const
{
    return std::any_of(Watches.begin(), Watches.end(), [](const TWatchInfo& w) { return w.BreakOnChange; });
}

namespace {

// The bytes one item of a watch reads in its format.
std::int64_t itemBytes(const TVariableInfo& info, const TVarFormat& f)
{
    // The wider of the shown width and the stored width: a char shown as an integer reads 4 bytes,
    // and a real shown as a byte reads 8.
    const std::int64_t shown = f.DisplayType == dsReal ? 8 : f.DisplayType == dsInteger ? 4 : 1;
    const std::int64_t natural = info.VarType == vtReal ? 8 : info.VarType == vtChar ? 1 : 4;
    return std::max(shown, natural);
}

} // namespace

const TVarFormat& TDebugWatches::formatOf(const Armed& A)
{
    // The watch's own format when it is custom, else the look-up's default format.
    return A.Watch.CustomFormat ? A.Watch.UserFormat : A.Info.DefFormat;
}

// A result of 0 means no byte comparison is made, so the value is compared by its text alone.
std::int64_t TDebugWatches::fixedSize(const Armed& A)
{
    const TVariableInfo& info = A.Info;
    const TVarFormat& f = formatOf(A);
    // A string's text and a forced shape have no fixed size; a whole array
    // lists several items.
    if (f.DisplayType == dsString || f.ForcedArray || (!info.HasIndices && !info.Dims.empty())) return 0;
    // A record or component takes its StructSize, never below 0.
    if (info.IsStruct) return std::max<std::int64_t>(info.StructSize, 0);
    return itemBytes(info, f);
}

bool TDebugWatches::locate(Armed& A, Place& At)
{
    // A watch whose look-up failed never has a place.
    if (!A.Found) return false;
    const TVariableInfo& info = A.Info;
    // Subscripts that read variables point at another element when those
    // change: the element is looked up again.
    if (A.Subscripted) {
        const TI2LDataBlock& store = Store();
        // Subscripts are only read inside the declaring procedure; elsewhere the watch counts as
        // out of scope. The parse writes A.Info, which info refers to, so the address below uses
        // the new subscripts.
        if (!store.ProgData.Loaded || !CodeRangeHolds(info.BeginPC, info.EndPC, store.ProgCntr)) return false;
        ParseVariableString(*this, A.Watch.VarText, A.Watch.Filename, A.Watch.Line, A.Info);
    }
    // Where the value lives: a frame, an element of a block (and for a whole
    // array the block it points to).
    At = Place{};
    // An access error still returns true: its status is part of the place, so a move into or out
    // of it is seen.
    At.Status = GetVariableAddress(info, At.Address, &At.Segment);
    if (At.Status == vsOutOfScope) return false;
    // For a whole array in the image, the word at its address is the block's address. Keeping it
    // in the place means a new block counts as moved storage, not as a change.
    if (At.Status == vsValidAddress && At.Segment < 0 && !info.HasIndices && !info.Dims.empty() &&
        Store().RangeCheck(At.Address, 4))
        At.Block = Store().GetDataWord(At.Address);
    return true;
}

bool TDebugWatches::sameBytes(Armed& A, const Place& At)
{
    // An item of a fixed size in the image: its bytes decide its text.
    const std::int64_t size = A.Size;
    // Only a positive size at a valid image address that lies fully in the image is compared.
    // Anything else drops the saved bytes and reports a difference, so the caller formats the
    // value.
    const bool fixed = size > 0 && At.Status == vsValidAddress && At.Segment < 0 && Store().RangeCheck(At.Address, size);
    if (!fixed) {
        A.Bytes.clear();
        return false;
    }
    const std::uint8_t* p = Store().ProgData.Code.data() + At.Address;
    // Items of up to 8 bytes are kept in Word; Bytes is only resized to record their size. The
    // first call finds Bytes empty and reports a difference.
    if (size <= 8) {
        // Most items: one word compared, checked after every instruction.
        std::uint64_t now = 0;
        std::memcpy(&now, p, static_cast<std::size_t>(size));
        const bool same = A.Bytes.size() == static_cast<std::size_t>(size) && now == A.Word;
        A.Word = now;
        A.Bytes.resize(static_cast<std::size_t>(size));
        return same;
    }
    // Larger items, such as records, compare and keep a full copy of their bytes.
    const bool same = A.Bytes.size() == static_cast<std::size_t>(size) && std::equal(A.Bytes.begin(), A.Bytes.end(), p);
    if (!same) A.Bytes.assign(p, p + size);
    return same;
}

void TDebugWatches::TakeValues()
{
    // Re-arms from scratch: each marked watch is copied, so later edits to Watches are seen only
    // after another TakeValues.
    armed_.clear();
    for (std::size_t i = 0; i < Watches.size(); ++i) {
        if (!Watches[i].BreakOnChange) continue;
        Armed a;
        a.Index = static_cast<int>(i);
        a.Watch = Watches[i];
        a.Found = LookupVariable(*this, a.Watch.VarText, a.Watch.Filename, a.Watch.Line, a.Info) == lrFound;
        if (a.Found) {
            const TParsedWatch parsed = SplitWatchText(a.Watch.VarText);
            // The callback runs for every name a subscript reads. Any name means the element can
            // move without a store to it; the callback's 0 stands in for the name's value.
            for (const std::string& sub : parsed.Subscripts)
                EvaluateIntExpression(sub, [&](const std::string&) {
                    a.Subscripted = true;
                    return 0;
                });
            a.Size = fixedSize(a);
        }
        // Takes the first value where the watch is in scope now; otherwise Known stays false and
        // the first value is taken later.
        if (locate(a, a.At)) {
            // Primes the saved bytes so the next check can compare them.
            sameBytes(a, a.At);
            a.Value = GetWatchString(a.Info, formatOf(a), a.Watch.Line);
            a.Known = true;
        }
        armed_.push_back(std::move(a));
    }
}

// Checks each armed watch against its last value and appends a hit for each one whose text changed
// in place. The hit carries the text after the "=" of both values, -1 and an empty field.
bool TDebugWatches::ValuesChanged(std::vector<TDataBreakHit>& Hits)
{
    bool changed = false;
    for (Armed& a : armed_) {
        // A data breakpoint dropped while the program runs stops nothing.
        const std::size_t i = static_cast<std::size_t>(a.Index);
        // The index is checked against the live list, which can shrink or have its marks cleared
        // while armed_ still holds the copies.
        if (i >= Watches.size() || !Watches[i].BreakOnChange) continue;
        Place at;
        if (!locate(a, at)) {
            a.Known = false; // out of scope: compared again from its next entry
            continue;
        }
        // The same bytes in the same place: the same value, nothing to format.
        if (sameBytes(a, at) && a.Known && at == a.At) continue;
        std::string now = GetWatchString(a.Info, formatOf(a), a.Watch.Line);
        // Where the storage moved (another frame, element or block) nothing
        // wrote the value found there: it is taken without a stop.
        if (a.Known && at == a.At && now != a.Value) {
            Hits.push_back({a.Index, a.Watch.VarText, WatchValuePart(a.Info, a.Value), WatchValuePart(a.Info, now), -1, {}});
            changed = true;
        }
        // The new value and place become the base of the next check, whether or not a hit was
        // recorded.
        a.Value = std::move(now);
        a.At = at;
        a.Known = true;
    }
    return changed;
}

// Gives the image byte ranges a store into which could change an armed watch. It returns false,
// leaving Ranges untouched, as soon as some watch's bytes cannot be fixed as ranges.
bool TDebugWatches::TrapRanges(std::vector<TByteRange>& Ranges)
{
    std::vector<TByteRange> out;
    for (const Armed& a : armed_) {
        const TVariableInfo& info = a.Info;
        if (!a.Found || info.VarType == vtIntConst || info.VarType == vtRealConst) continue; // never changes
        // A local's frame, and the element a variable subscript names, move
        // without a store.
        if (a.Subscripted || info.Level != 0) return false;
        const TVarFormat& f = formatOf(a);
        // A whole array of one dimension is covered by the word holding its block plus the block's
        // items. Shapes, records and non-char string displays give up.
        if (!info.HasIndices && !info.Dims.empty()) {
            // A whole array of one dimension: the word holding its block,
            // and the block.
            if (info.Dims.size() != 1 || info.IsStruct || info.Dims[0] < 0 || f.ForcedArray ||
                (f.DisplayType == dsString && info.VarType != vtChar))
                return false;
            std::vector<TByteRange> word;
            if (!VariableBytes(info, 4, word)) return false;
            // The last range VariableBytes appended is the 4-byte word at the array's own address,
            // which holds the block's address.
            const std::int64_t block = Store().GetDataWord(word.back().first);
            const std::int64_t natural = info.VarType == vtReal ? 8 : info.VarType == vtChar ? 1 : 4;
            // All items but the last take their stored width, and the last the width it is read
            // with: 5 integers shown as integers give 4*4+4=20 bytes. A size of 0 covers only the
            // word.
            const std::int64_t size =
                info.Dims[0] == 0 ? 0 : std::int64_t{info.Dims[0] - 1} * natural + itemBytes(info, f);
            if (size > 0 && !Store().RangeCheck(block, size)) return false;
            out.insert(out.end(), word.begin(), word.end());
            if (size > 0) out.push_back({block, block + size});
            continue;
        }
        // A watch without a fixed size, such as a string or a whole record list, cannot be trapped
        // by ranges.
        if (a.Size <= 0 || !VariableBytes(info, a.Size, out)) return false;
    }
    Ranges.insert(Ranges.end(), out.begin(), out.end());
    return true;
}

// ---- the expression history

void TExpressionHistory::Add(const std::string& Text)
{
    // An empty text is never kept.
    if (Text.empty()) return;
    auto it = std::find(items_.begin(), items_.end(), Text);
    if (it != items_.end()) {
        // A known text trades places with the front entry rather than shifting the others: adding
        // "c" to "a","b","c" gives "c","b","a".
        std::iter_swap(items_.begin(), it);
        return;
    }
    // New texts go in front, and the oldest beyond MaxEntries are dropped.
    items_.insert(items_.begin(), Text);
    if (items_.size() > static_cast<std::size_t>(MaxEntries)) items_.resize(MaxEntries);
}

void TExpressionHistory::Load(const IniFile& Ini)
{
    // Loading also keeps at most MaxEntries.
    items_ = Ini.readList("Expressions", "String");
    if (items_.size() > static_cast<std::size_t>(MaxEntries)) items_.resize(MaxEntries);
}

void TExpressionHistory::Save(IniFile& Ini) const { Ini.writeList("Expressions", "String", items_); }

// ---- the tree

std::string ProcNodeText(const TProcItem& Proc)
{
    // Shows BeginPC+1 as 4 hex digits, so only its low 16 bits appear: BeginPC 0x1F gives "Name
    // ($0020)".
    return Proc.ProcName + " ($" + hexDigits(static_cast<std::uint32_t>(Proc.BeginPC + 1), 4) + ")";
}

std::string SymbolTypeName(const CodeMap& Map, const TSymbolItem& Symbol)
{
    // Codes 4, 6, 20 and 22 all show as "real", code 23 by its user type's name, and any code not
    // listed as "int".
    switch (Symbol.SymType) {
    case 1: return "char";
    case 4:
    case 6:
    case 20:
    case 22: return "real";
    case 23: return Map.GetTypeString(23, Symbol.StructIndex);
    default: return "int";
    }
}

std::string SymbolNodeText(const CodeMap& Map, const TSymbolItem& Symbol)
{
    // A user type's own definition is marked as such instead of being named by its type.
    if (Symbol.SymType == 23 && Symbol.IsTypeDef) return Symbol.Name + "= Type Def";
    return Symbol.Name + "= " + SymbolTypeName(Map, Symbol);
}

namespace {

void addComponents(const CodeMap& types, TVarTreeNode& node, int typeIndex, int procIndex, int symbolIndex, int depth)
{
    // The depth limit stops a type that contains itself; the indexes are bounded by the map's used
    // types and the compiler's table sizes.
    if (depth > 32 || typeIndex < 0 || typeIndex >= types.UserTypeIndex || typeIndex >= compiler::UserMax) return;
    const int first = types.SubItemIndices[static_cast<std::size_t>(typeIndex)];
    for (int k = 0; k < types.SubitemCount[static_cast<std::size_t>(typeIndex)]; ++k) {
        const std::size_t s = static_cast<std::size_t>(first + k);
        if (first + k < 0 || s >= static_cast<std::size_t>(compiler::SubitemMax)) break;
        TVarTreeNode c;
        c.ProcIndex = procIndex;
        c.SymbolIndex = symbolIndex;
        c.Component = true;
        const int type = types.SubItemType[s];
        // A component of code 23 names its user type and gets its own components. Codes 1 and 4
        // are passed through, and every other code is shown as code 3.
        c.Text = types.SubItemName[s] + " = " + (type == 23 ? types.GetTypeString(23, types.SubUserIndex[s]) : types.GetTypeString(type == 1 ? 1 : type == 4 ? 4 : 3, -1));
        if (type == 23) addComponents(types, c, types.SubUserIndex[s], procIndex, symbolIndex, depth + 1);
        node.Children.push_back(std::move(c));
    }
}

} // namespace

std::vector<TVarTreeNode> LoadVariables(const CodeMap& Map, bool ShowVariables, int* Procs, int* Variables)
{
    // Builds the procedure tree from the map's dump, with each procedure's symbols (and their
    // record components) as leaves when ShowVariables is set. Procs and Variables, when given,
    // receive the procedure and symbol counts.
    const TSymbolDump& Dump = Map.Dump;
    // Procedure nodes, each with the procedures inserted into it; a nested
    // procedure is inserted as the first child of its parent.
    struct Flat {
        TVarTreeNode node;
        std::vector<int> kids;
    };
    std::vector<Flat> flat;
    std::vector<int> roots;
    std::vector<std::pair<int, int>> path; // (level, node) from a root to the node added last
    int vars = 0;
    // Walks the dump from last to first. A procedure becomes the child of the nearest procedure
    // after it in the dump with a lower level. Dump B(2), C(1), A(1), Main(0) gives Main with
    // children C and A, and B under C.
    for (int i = static_cast<int>(Dump.size()) - 1; i >= 0; --i) {
        const TProcItem& p = Dump[static_cast<std::size_t>(i)];
        Flat f;
        f.node.Text = ProcNodeText(p);
        f.node.ProcIndex = i;
        if (ShowVariables)
            for (std::size_t k = 0; k < p.Symbols.size(); ++k) {
                const TSymbolItem& s = p.Symbols[k];
                TVarTreeNode v;
                v.Text = SymbolNodeText(Map, s);
                v.ProcIndex = i;
                v.SymbolIndex = static_cast<int>(k);
                v.TypeDef = s.IsTypeDef;
                if (s.SymType == 23) addComponents(Map, v, s.StructIndex, i, static_cast<int>(k), 0);
                f.node.Children.push_back(std::move(v));
                ++vars;
            }
        while (!path.empty() && path.back().first >= p.Level) path.pop_back();
        const int me = static_cast<int>(flat.size());
        flat.push_back(std::move(f));
        std::vector<int>& siblings = path.empty() ? roots : flat[static_cast<std::size_t>(path.back().second)].kids;
        // Inserting at the front undoes the backward walk, so siblings keep their dump order.
        siblings.insert(siblings.begin(), me);
        path.push_back({p.Level, me});
    }
    // Nested procedures come before the procedure's own symbols.
    std::function<TVarTreeNode(int)> build = [&](int n) {
        Flat& f = flat[static_cast<std::size_t>(n)];
        TVarTreeNode node = std::move(f.node);
        std::vector<TVarTreeNode> children;
        for (int k : f.kids) children.push_back(build(k));
        for (auto& c : node.Children) children.push_back(std::move(c));
        node.Children = std::move(children);
        return node;
    };
    std::vector<TVarTreeNode> out;
    for (int r : roots) out.push_back(build(r));
    if (Procs) *Procs = static_cast<int>(Dump.size());
    if (Variables) *Variables = vars;
    return out;
}

TNodeStatus NodeStatus(const CodeMap& Map, const TVarTreeNode& Node)
{
    const TSymbolDump& Dump = Map.Dump;
    TNodeStatus st;
    // A node outside the dump gives an empty status.
    if (Node.ProcIndex < 0 || static_cast<std::size_t>(Node.ProcIndex) >= Dump.size()) return st;
    const TProcItem& p = Dump[static_cast<std::size_t>(Node.ProcIndex)];
    // The code range as two 8-digit hex addresses.
    st.Scope = Hex8(p.BeginPC) + " " + Hex8(p.EndPC);
    st.Proc = p.ProcName;
    // Keeps the text after the last "/" or "\".
    auto base = [](const std::string& f) {
        const std::size_t s = f.find_last_of("/\\");
        return s == std::string::npos ? f : f.substr(s + 1);
    };
    st.File = base(p.SourceInfo.Filename);
    // A node without a valid symbol index is its procedure's own node.
    if (Node.SymbolIndex < 0 || static_cast<std::size_t>(Node.SymbolIndex) >= p.Symbols.size()) {
        st.Name = p.ProcName;
        st.Type = "Proc";
        st.Level = std::to_string(p.Level);
        st.Offset = "0";
        return st;
    }
    const TSymbolItem& s = p.Symbols[static_cast<std::size_t>(Node.SymbolIndex)];
    st.Name = s.Name;
    // The user type's name, else the kind as the main window's type table
    // names it ("int con" for an integer constant).
    st.Type = s.SymType == 23 ? SymbolTypeName(Map, s) : SymbolKindText(s.SymType);
    st.Level = std::to_string(s.Level);
    st.Offset = std::to_string(s.Offset);
    st.File = base(s.SourceInfo.Filename);
    return st;
}

// ---- the Variables grid

TGridRow VariablesGridHeader() { return {"#", "Address", "Variable", "Value Hex", "Value Dec", "Level", "Offset"}; }

std::vector<TGridRow> ShowVarsInScope(const TWatchTarget& Target)
{
    // One row per word: first the two global rows, then every symbol of every procedure whose code
    // holds the program counter, then 1024 words past the highest address shown.
    const TWatchTarget& t = Target;
    std::vector<TGridRow> rows;
    std::int64_t highest = 0;
    auto row = [&](std::int64_t address, const std::string& name, int level, std::int32_t offset) {
        TGridRow r{std::to_string(rows.size() + 1), StackHexText(static_cast<std::int32_t>(address)), name};
        // Only words at or above the global base and inside the image show a value; the others
        // show "-".
        const bool readable = address >= t.Display()[0] && t.Store().RangeCheck(address, 4);
        if (readable) {
            const std::int32_t w = t.Store().GetDataWord(address);
            r.push_back(StackHexText(w));
            r.push_back(std::to_string(w));
        } else {
            r.push_back("-");
            r.push_back("-");
        }
        r.push_back(std::to_string(level));
        r.push_back(StackHexText(offset));
        rows.push_back(std::move(r));
        highest = std::max(highest, address);
    };
    row(t.Display()[0], "Global(0)", 0, 0);
    row(t.Display()[0], "Global(1)", 0, 0);
    static const CodeMap noMap;
    const CodeMap& Map = t.Map ? *t.Map : noMap;
    for (const TProcItem& p : Map.Dump) {
        if (!t.CodeRangeHolds(p.BeginPC, p.EndPC, t.ProgramCounter())) continue;
        for (const TSymbolItem& s : p.Symbols) {
            if (s.IsTypeDef) continue;
            // The level is clamped into the display's range before it indexes the display vector.
            const int level = std::clamp(s.Level, 0, StaticNest - 1);
            const std::int64_t a = std::int64_t{t.Display()[static_cast<std::size_t>(level)]} + s.Offset;
            row(a, s.Name, s.Level, s.Offset);
            if (s.Dims.empty()) continue;
            // An element's size is 8 for code 4, the record's size (at least 4) for code 23, and 4
            // otherwise. Only the first dimension is listed.
            const std::int64_t size = s.SymType == 4 ? 8 : s.SymType == 23 ? std::max(Map.GetVariableSize(s.StructIndex, ""), 4) : 4;
            // An unreadable block word lists the elements from address 0, where the readable check
            // hides their values.
            const std::int64_t block = t.Store().RangeCheck(a, 4) ? t.Store().GetDataWord(a) : 0;
            for (int k = 0; k < s.Dims[0]; ++k) {
                const std::int64_t e = block + k * size;
                row(e, s.Name + "(" + std::to_string(k) + ")", s.Level, s.Offset);
                // Elements of 8 or more bytes add a "Mem" row for each further word: an 8-byte
                // element at e adds one at e+4.
                for (std::int64_t w = 4; w < size && size > 7; w += 4) row(e + w, "Mem", s.Level, s.Offset);
            }
        }
    }
    // row raises highest on every call, so these rows step by 4: from 0x100 they cover 0x104 up to
    // 0x1100.
    for (int k = 1; k <= 1024; ++k) row(highest + 4, "Mem", 0, 0);
    return rows;
}

std::string GridText(const TGridRow& Header, const std::vector<TGridRow>& Rows)
{
    std::string s;
    auto line = [&](const TGridRow& r) {
        // Cells are separated by tabs and lines end in CR LF.
        for (std::size_t k = 0; k < r.size(); ++k) s += (k ? "\t" : "") + r[k];
        s += "\r\n";
    };
    line(Header);
    for (const TGridRow& r : Rows) line(r);
    return s;
}

// ---- the Structs table

TGridRow TStructsTable::Header()
{
    // Nine columns; cell and every blank row use the same width.
    return {"#", "Procedure", "UserTypeNames", "SubitemCount", "SubitemIndices", "Subitem Index", "SubitemName",
            "SubitemType", "SubUserIndex"};
}

void TStructsTable::cell(std::size_t row, int column, const std::string& text)
{
    while (rows_.size() <= row) rows_.push_back(TGridRow(9));
    rows_[row][static_cast<std::size_t>(column)] = text;
}

void TStructsTable::HandleCompilerEvents(TCompEventType Event, const std::string& ProcName, const CodeMap& types)
{
    switch (Event) {
    // A compile starts over with the header and one blank row, and filling starts at row 1.
    case etCompileStart:
        rows_.assign(2, TGridRow(9));
        rows_[0] = Header();
        current_ = 1;
        break;
    case etAfterVarDec:
        // Each declaration event lists every user type the map holds so far, labelled with
        // ProcName, so a type is listed again for each later event.
        for (int t = 0; t < types.UserTypeIndex && t < compiler::UserMax; ++t) {
            const std::size_t ti = static_cast<std::size_t>(t);
            cell(current_, 0, std::to_string(t));
            cell(current_, 1, ProcName);
            cell(current_, 2, types.UserTypeNames[ti]);
            cell(current_, 3, std::to_string(types.SubitemCount[ti]));
            cell(current_, 4, std::to_string(types.SubItemIndices[ti]));
            std::size_t r = current_;
            // The subitems take consecutive rows starting at the type's own row.
            for (int k = 0; k < types.SubitemCount[ti]; ++k, ++r) {
                const int s = types.SubItemIndices[ti] + k;
                if (s < 0 || s >= compiler::SubitemMax) break;
                const std::size_t si = static_cast<std::size_t>(s);
                cell(r, 5, std::to_string(s));
                cell(r, 6, types.SubItemName[si]);
                cell(r, 7, std::to_string(types.SubItemType[si]));
                cell(r, 8, std::to_string(types.SubUserIndex[si]));
            }
            // A type with 3 subitems starting at row 1 fills rows 1 to 3, and the next type starts
            // at 4. A type without subitems still takes one row.
            current_ = std::max(r, current_ + 1);
        }
        break;
    case etCompileEnd:
        // The table is padded to at least 25 rows.
        if (rows_.empty()) rows_.push_back(Header());
        while (rows_.size() < 25) rows_.push_back(TGridRow(9));
        break;
    default: break;
    }
}

// ---- Modify Variable

TModifyTarget PrepareModify(const TVariableInfo& Info, const TVarFormat& Format)
{
    TModifyTarget t;
    t.Machine = Info.Machine;
    // Reads go through the look-up's machine and code map.
    const TWatchTarget target{Info.Machine, Info.Types};
    t.Type = Format.DisplayType;
    // The text of a real below is formatted with Format.Digits, while the target keeps Digits
    // clamped to 0..15.
    t.Digits = std::clamp(Format.Digits, 0, 15);
    if (Info.VarType == vtIntConst || Info.VarType == vtRealConst) {
        t.Refusal = "Cannot Modify Constants";
        return t;
    }
    std::int64_t a = 0;
    std::int32_t seg = -1;
    const int status = GetVariableAddress(Info, a, &seg);
    // Each refusal text matches the look-up status; the target keeps Accessible false.
    if (status == vsOutOfScope) t.Refusal = "Out of Scope";
    else if (status == vsAccessError) t.Refusal = "Access Error";
    if (status != vsValidAddress) return t;
    t.Address = a;
    t.Segment = seg;
    // A code-22 element in a segment is read and written as a 4-byte float.
    t.ShortReal = Info.SymType == 22 && seg >= 0;
    t.AddressText = Hex8(a);
    // Segment reads must fit the segment's data, image reads the image; a failed read leaves
    // Accessible false.
    auto read = [&](std::int64_t at, void* out, std::int64_t len) {
        if (seg >= 0) {
            if (!target.Segments().ValidSegment(seg)) return false;
            const TSegData& d = target.Segments().SegArray[static_cast<std::size_t>(seg)];
            if (at < 0 || static_cast<std::uint64_t>(at + len) > d.size()) return false;
            std::memcpy(out, d.data() + at, static_cast<std::size_t>(len));
            return true;
        }
        if (!target.Store().RangeCheck(at, len)) return false;
        std::memcpy(out, target.Store().ProgData.Code.data() + at, static_cast<std::size_t>(len));
        return true;
    };
    switch (t.Type) {
    case dsCharString: {
        std::uint8_t b = 0;
        t.Accessible = read(a, &b, 1);
        t.Current = std::string(1, static_cast<char>(b));
        t.IntValue = b;
        break;
    }
    case dsString: {
        std::int32_t w = 0;
        // A string is reached through a word holding its image address; segments are refused. The
        // target's address then becomes that of the text, which is where ModifyString writes.
        t.Accessible = seg < 0 && read(a, &w, 4) && target.Store().RangeCheck(w);
        if (t.Accessible) {
            t.Address = w;
            t.AddressText = Hex8(w);
            t.Current = target.Store().GetDataString(w, target.MSBStrings());
            // With MSB strings, a first byte of 0xA0 is shown as an empty text.
            if (target.MSBStrings() && target.Store().GetDataByte(w) == 0xA0) t.Current.clear();
            // The text is cut to the limit shown for program strings.
            if (t.Current.size() > static_cast<std::size_t>(MaxWatchString)) t.Current.resize(MaxWatchString);
        }
        break;
    }
    case dsReal: {
        if (t.ShortReal) {
            float f = 0;
            t.Accessible = read(a, &f, 4);
            t.RealValue = f;
        } else {
            t.Accessible = read(a, &t.RealValue, 8);
        }
        t.Current = FormatRealAs(t.RealValue, rfFixed, Format.Digits);
        break;
    }
    case dsByte: {
        std::uint8_t b = 0;
        t.Accessible = read(a, &b, 1);
        t.IntValue = b;
        t.Current = std::to_string(b);
        break;
    }
    default: {
        t.Accessible = read(a, &t.IntValue, 4);
        t.Current = std::to_string(t.IntValue);
        break;
    }
    }
    // Whatever was read, an unreadable value shows "Access Error".
    if (!t.Accessible) t.Current = "Access Error";
    return t;
}

namespace {

// Writes through the same checks as PrepareModify's reads, and only for an accessible target.
bool writeBytes(const TModifyTarget& t, const void* data, std::int64_t len)
{
    if (!t.Accessible) return false;
    // A write needs the machine only, so no code map is passed.
    const TWatchTarget target{t.Machine, nullptr};
    if (t.Segment >= 0) {
        if (!target.Segments().ValidSegment(t.Segment)) return false;
        TSegData& d = target.Segments().SegArray[static_cast<std::size_t>(t.Segment)];
        if (t.Address < 0 || static_cast<std::uint64_t>(t.Address + len) > d.size()) return false;
        std::memcpy(d.data() + t.Address, data, static_cast<std::size_t>(len));
        return true;
    }
    if (!target.Store().RangeCheck(t.Address, len)) return false;
    // An image write is reported through NoteWrite before its bytes change.
    target.Store().NoteWrite(t.Address, len);
    std::memcpy(target.Store().ProgData.Code.data() + t.Address, data, static_cast<std::size_t>(len));
    return true;
}

} // namespace

// Writes the 4 bytes of Value as they lie in memory, as PrepareModify reads them.
bool ModifyInteger(const TModifyTarget& Target, std::int32_t Value) { return writeBytes(Target, &Value, 4); }

bool ModifyByte(const TModifyTarget& Target, std::uint8_t Value) { return writeBytes(Target, &Value, 1); }

bool ModifyChar(const TModifyTarget& Target, const std::string& Text)
{
    if (!Target.Accessible) return false;
    // An empty text succeeds without writing; otherwise only the first character is stored.
    if (Text.empty()) return true;
    return writeBytes(Target, Text.data(), 1);
}

bool ModifyString(const TModifyTarget& Target, const std::string& Text)
{
    // The new text may not be longer than the current one, so it stays within the existing
    // string's storage; segment strings are refused.
    if (!Target.Accessible || Target.Segment >= 0 || Text.size() > Target.Current.size()) return false;
    const TWatchTarget target{Target.Machine, nullptr};
    if (target.MSBStrings()) {
        // At least one byte is checked, so an empty text still has room in the image.
        const std::int64_t len = std::max<std::int64_t>(static_cast<std::int64_t>(Text.size()), 1);
        if (!target.Store().RangeCheck(Target.Address, len)) return false;
        target.Store().SetDataString(Text, Target.Address);
        return true;
    }
    // Other strings end in a zero byte: "hi" over "hello" writes 'h', 'i' and 0.
    std::string bytes = Text;
    bytes.push_back('\0');
    return writeBytes(Target, bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

bool ModifyReal(const TModifyTarget& Target, double Value, bool Changed)
{
    if (!Target.Accessible) return false;
    // An unchanged value succeeds without writing, so the stored bits stay exactly as they were.
    if (!Changed) return true;
    // A short real is narrowed to a float and written as 4 bytes.
    if (Target.ShortReal) {
        const float f = static_cast<float>(Value);
        return writeBytes(Target, &f, 4);
    }
    return writeBytes(Target, &Value, 8);
}

} // namespace atov

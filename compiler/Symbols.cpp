// Symbol table with scopes, usage warnings, and the user-type store.
#include "compiler/CompilerState.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace atov {
namespace compiler {



// Type sizes, remembered until the type store changes.
inline void Compiler::forgetSizes() { CS.SizeCache.clear(); }

// The table's key of a name: trimmed and lower-cased, written into buf
// (names are at most SIGCHAR characters).
inline std::string_view Compiler::keyOf(std::string_view name, char (&buf)[SIGCHAR])
{
    // a name holds no blanks: it ends at the first one (the padding)
    const size_t limit = std::min<size_t>(name.size(), SIGCHAR);
    // Leading bytes at or below the blank are skipped, then the key runs to the next such byte or
    // the limit; for example "  Foo  " gives the key "foo".
    size_t b = 0;
    while (b < limit && static_cast<unsigned char>(name[b]) <= ' ') ++b;
    size_t e = b;
    while (e < limit && static_cast<unsigned char>(name[e]) > ' ') ++e;
    size_t n = 0;
    for (size_t i = b; i < e; ++i) {
        char c = name[i];
        // Only ASCII capitals are folded, the same folding findIdentRoot does inline, so both
        // build identical keys.
        buf[n++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // The view points into the caller's buf and is valid only while that buffer lives.
    return {buf, n};
}

inline std::uint32_t Compiler::nameHash(std::string_view key)
{
    // 32-bit FNV-1a over the key bytes; findIdentRoot repeats these steps inline, so the two must
    // stay in step.
    std::uint32_t h = 2166136261u;
    for (char c : key) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

inline void Compiler::chain(int n)
{
    // Masking picks a bucket only because the bucket count is always a power of two (1024, then
    // doubling).
    const size_t b = CS.NameHashOf[n] & (CS.NameBucket.size() - 1);
    // Symbol n becomes the head of its bucket's chain, so a lookup meets newer symbols of a name
    // before older ones; that is how inner declarations hide outer ones.
    CS.NameNext[n] = CS.NameBucket[b];
    CS.NameBucket[b] = n;
}

inline int Compiler::findSymbol(std::string_view name)
{
    // Before the first ClearSymbols there are no buckets, and nothing is found.
    if (CS.NameBucket.empty()) return -1;
    char buf[SIGCHAR];
    const std::string_view key = keyOf(name, buf);
    const std::uint32_t h = nameHash(key);
    // The full hash is compared before the key string, so most collisions are skipped without a
    // string compare.
    for (int n = CS.NameBucket[h & (CS.NameBucket.size() - 1)]; n >= 0; n = CS.NameNext[n])
        if (CS.NameHashOf[n] == h && CS.NameKey[n] == key) return n;
    return -1;
}

// Enters symbol n (the newest) under its name.
inline void Compiler::enterName(int n, std::string_view key)
{
    // The name arrays are indexed by symbol number, so n must equal their size before these
    // pushes.
    CS.NameHashOf.push_back(nameHash(key));
    CS.NameKey.emplace_back(key);
    CS.NameNext.push_back(-1);
    // Growing once the symbol count reaches the bucket count keeps chains short, and the new size
    // stays a power of two.
    if (static_cast<size_t>(n) >= CS.NameBucket.size()) {
        // grow and chain every symbol again, oldest first
        CS.NameBucket.assign(std::max<size_t>(1024, CS.NameBucket.size() * 2), -1);
        // Chaining oldest first rebuilds every chain with the newest at its head, the order
        // findSymbol and CutSymbols depend on.
        for (int k = 0; k <= n; ++k) chain(k);
    } else {
        chain(n);
    }
}

// Case-insensitive comparison of type names, byte for byte and without trimming; the lengths must
// match.
bool sameTypeName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}



std::string_view Compiler::IdentRoot()
{
    // the name up to its first "." or blank (the padding)
    const std::string& id = CS.IDENT;
    size_t n = 0;
    while (n < id.size() && id[n] != '.' && id[n] != ' ') ++n;
    return std::string_view(id).substr(0, n);
}

// findSymbol(IdentRoot()) in one pass over the name.
inline int Compiler::findIdentRoot()
{
    // The root is lowercased and hashed in one loop, stopping at '.', a blank or SIGCHAR bytes, so
    // no key string is built.
    const char* id = CS.IDENT.data();
    const size_t limit = std::min<size_t>(CS.IDENT.size(), SIGCHAR);
    char buf[SIGCHAR];
    std::uint32_t h = 2166136261u;
    size_t n = 0;
    for (; n < limit; ++n) {
        unsigned char c = static_cast<unsigned char>(id[n]);
        if (c == '.' || c == ' ') break;
        // keyOf would skip or stop at a control byte, so such a name is handed to the general path
        // to get the same result.
        if (c < ' ') return findSymbol(IdentRoot()); // never so for a name read: the general way
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        buf[n] = static_cast<char>(c);
        h = (h ^ c) * 16777619u;
    }
    if (CS.NameBucket.empty()) return -1;
    for (int k = CS.NameBucket[h & (CS.NameBucket.size() - 1)]; k >= 0; k = CS.NameNext[k]) {
        if (CS.NameHashOf[k] != h) continue;
        const std::string& key = CS.NameKey[k];
        // A length mismatch rejects an entry before any byte is compared.
        if (key.size() != n) continue;
        // names are short: compared in place
        const char* a = key.data();
        size_t i = 0;
        while (i < n && a[i] == buf[i]) ++i;
        if (i == n) return k;
    }
    return -1;
}

int Compiler::FindSymbolNumber(std::string_view Name) { return findSymbol(Name); }

int Compiler::SymbolCount() { return static_cast<int>(CS.SYMTYP.size()); }

void Compiler::ClearSymbols()
{
    CS.SYMTYP.clear();
    CS.SYMLEV.clear();
    CS.SYMTAG.clear();
    CS.SYMVAL.clear();
    CS.StructIndices.clear();
    CS.SYMPUB.clear();
    CS.IsTypeDef.clear();
    CS.ArrayDims.clear();
    CS.SymbolInfo.clear();
    CS.SymName.clear();
    // The buckets are reset to 1024 empty heads, so lookups work straight after a clear.
    CS.NameBucket.assign(1024, -1);
    CS.NameNext.clear();
    CS.NameHashOf.clear();
    CS.NameKey.clear();
    CS.NORLSY = 0;
}

void Compiler::CutSymbols(int Count)
{
    // Removed symbols are unchained newest first: each one is at the head of its bucket when it is
    // reached, so setting the head to its successor undoes enterName.
    for (int n = SymbolCount() - 1; n >= Count; --n) {
        // the newest symbol heads its chain
        const size_t b = CS.NameHashOf[n] & (CS.NameBucket.size() - 1);
        CS.NameBucket[b] = CS.NameNext[n];
    }
    // A negative Count empties the table; a Count at or beyond the size leaves the arrays as they
    // are.
    size_t c = static_cast<size_t>(std::max(Count, 0));
    if (c >= CS.SYMTYP.size()) return;
    // Every per-symbol array is cut to the same length, so the indices stay aligned.
    CS.NameNext.resize(c);
    CS.NameHashOf.resize(c);
    CS.NameKey.resize(c);
    CS.SYMTYP.resize(c);
    CS.SYMLEV.resize(c);
    CS.SYMTAG.resize(c);
    CS.SYMVAL.resize(c);
    CS.StructIndices.resize(c);
    CS.SYMPUB.resize(c);
    CS.IsTypeDef.resize(c);
    CS.ArrayDims.resize(c);
    CS.SymbolInfo.resize(c);
    CS.SymName.resize(c);
}

// LOOKUP of a record, or of a procedure returning one: the component named
// after the root.
[[gnu::noinline]] void Compiler::lookupRecord(int n)
{
    // Example: IDENT "REC.A.B" has the root "REC", so the component path is "A.B"; any text up to
    // a ')' is dropped, and then a leading dot.
    CS.StructIndex = CS.StructIndices[n];
    CS.StructIdent = Trimmed(CS.IDENT);
    CS.StructBase = Trimmed(std::string(IdentRoot()));
    std::string comp = CS.StructIdent.substr(std::min(CS.StructBase.size(), CS.StructIdent.size()));
    size_t paren = comp.find(')');
    if (paren != std::string::npos) comp = comp.substr(paren + 1);
    if (!comp.empty() && comp[0] == '.') comp = comp.substr(1);
    CS.StructComp = comp;
    // Offset and size come from the type store, and both are -1 for a path that does not resolve.
    CS.StructOffset = CS.GetVariableOffset(CS.StructIndex, comp);
    CS.StructSize = CS.GetVariableSize(CS.StructIndex, comp);
    int st = 0, si = -1;
    // The component's type is copied only when the path resolves; otherwise the zero and -1 set by
    // LOOKUP remain.
    if (CS.GetVariableType(CS.StructIndex, comp, st, si)) {
        CS.StructType = st;
        CS.StructCompIndex = si;
    }
    // An unknown component makes the whole name undefined; a known one moves VAL from the record's
    // start to the component.
    if (CS.StructOffset < 0) CS.IDTYPE = UNDEF;
    else CS.VAL += CS.StructOffset;
}

void Compiler::LOOKUP()
{
    int n = findIdentRoot();
    if (n < 0) {
        CS.IDTYPE = UNDEF;
        return;
    }
    CS.IDTYPE = CS.SYMTYP[n];
    CS.VAL = CS.SYMVAL[n];
    // Names of the internal includes are declared at level -1 (an outer
    // scope for the duplicate and shadowing rules) but live in the main
    // program's frame: code reaches them at level 0.
    CS.LEV = CS.SYMLEV[n] == 255 ? 0 : CS.SYMLEV[n];
    CS.StructType = 0;
    CS.StructCompIndex = -1;
    // Record variables, and procedures returning records, also resolve the component after the
    // root through lookupRecord.
    if (CS.IDTYPE == USRTYPE || CS.IDTYPE == USRPROC || CS.IDTYPE == USROPROC) lookupRecord(n);
    TSymbolInfo& info = CS.SymbolInfo[n];
    // Each lookup stores its position and sets tag bit 8, which CHKUSE reads as a use.
    info.LastUsePos.Source = CS.CurrentSource;
    info.LastUsePos.Line = CS.Line;
    info.LastUsePos.Column = static_cast<std::int32_t>(CS.Cur - CS.ColStart);
    CS.SYMTAG[n] |= 8;
    CS.SYMNUM = n;
}

bool Compiler::INSERT(int styp, int slev, std::int32_t sval, bool TypeDef, int TypeIndex)
{
    // Past the limit the program cannot be compiled; the name is reported
    // once and still entered, so the rest of the text is checked without a
    // cascade of errors about names that did not fit.
    if (SymbolCount() >= SYMAX && !CS.NamesFull) {
        CS.NamesFull = true;
        HandleErrorAt(3, CS.IdentInfo, IdentName());
    }
    // The earlier symbol of this name, if any, and its marks are saved first, because LOOKUP below
    // would mark it used.
    int prev = findIdentRoot();
    const std::uint8_t prevTag = prev >= 0 ? CS.SYMTAG[prev] : 0;
    const SrcPos prevUse = prev >= 0 ? CS.SymbolInfo[prev].LastUsePos : SrcPos{};
    // LOOKUP fills IDTYPE, VAL and LEV from the earlier symbol, or sets IDTYPE to UNDEF when there
    // is none.
    LOOKUP();
    if (prev >= 0) {
        // Declaring a name that hides an outer one is no use of the outer
        // one: it keeps its usage marks for the unused-name warnings.
        CS.SYMTAG[prev] = prevTag;
        CS.SymbolInfo[prev].LastUsePos = prevUse;
        // A level of -1 is stored as 255, so it is turned back before the comparison: the same
        // level is error 11, and an outer level is only warning 1.
        int lev = CS.SYMLEV[prev] == 255 ? -1 : CS.SYMLEV[prev];
        if (lev == slev) HandleErrorAt(11, CS.IdentInfo, IdentName());
        else DisplayWarning(1, IdentName());
    }
    int n = SymbolCount();
    CS.SYMTYP.push_back(static_cast<std::uint8_t>(styp));
    // Levels are kept in one byte, so -1 is stored as 255.
    CS.SYMLEV.push_back(static_cast<std::uint8_t>(slev & 0xFF));
    CS.SYMVAL.push_back(sval);
    CS.SYMTAG.push_back(0);
    CS.SYMPUB.push_back(false);
    CS.IsTypeDef.push_back(TypeDef);
    CS.StructIndices.push_back(TypeIndex);
    CS.ArrayDims.emplace_back();
    TSymbolInfo si;
    // A new symbol's last use starts at its declaration, so a later warning always has a position.
    si.DeclarePos = CurrentPos();
    si.LastUsePos = si.DeclarePos;
    CS.SymbolInfo.push_back(si);
    CS.SymName.push_back(CS.IDENT);
    char buf[SIGCHAR];
    // The name is entered last, once every per-symbol array has grown to n+1.
    enterName(n, keyOf(CS.IDENT, buf));
    CS.StructOffset = 0;
    // For records and for procedures returning them, StructSize becomes the whole type's size,
    // taken from the empty path.
    if (styp == USRTYPE || styp == USRPROC || styp == USROPROC) CS.StructSize = CS.GetVariableSize(TypeIndex, "");
    CS.SYMNUM = n;
    return true;
}

void Compiler::CHKUSE(int LIM)
{
    // No warnings are sent while errors exist or when there is no message handler.
    if (!CS.MessageHandler || CS.ERRCNT != 0) return;
    // Only symbols from LIM upward are checked, newest first; the kinds ININT and RLINT never
    // warn.
    for (int n = SymbolCount() - 1; n >= LIM && n >= 0; --n) {
        int kind = CS.SYMTYP[n];
        if (kind == ININT || kind == RLINT) continue;
        std::string name = Trimmed(CS.SymName[n]);
        if (name.empty()) continue;
        int tag = CS.SYMTAG[n];
        // A tag of exactly 8 means the name was looked up with no other mark bit set; user-type
        // names are exempt from this warning.
        if (tag == 8 && kind != USRTYPE) {
            int num = (kind == INCON || kind == RLCON) ? 14 : 10;
            SendMessage(xmWarning, num, "Value assigned to \"" + name + "\" never used", ToSourceInfo(CS.SymbolInfo[n].LastUsePos), false);
        } else if (tag == 0) {
            int num = 8;
            if (CS.SourceArray[CS.SymbolInfo[n].DeclarePos.Source].Info.SourceType == stInclude) num = 13;
            else if (kind == INCON || kind == RLCON) num = 14;
            else if (CS.SYMPUB[n]) num = 15;
            SendMessage(xmWarning, num, "Unused Symbol: " + name, ToSourceInfo(CS.SymbolInfo[n].DeclarePos), false);
        }
    }
}

// ---------------------------------------------------------------- user types

TUserTypeErrors Compiler::AddUserType(const std::string& Name, int& Index)
{
    // A full store is reported before any duplicate check.
    if (CS.UserTypeIndex >= UserMax) return ueArrayFull;
    for (int i = 0; i < CS.UserTypeIndex; ++i)
        if (sameTypeName(CS.UserTypeNames[i], Name)) {
            Index = i;
            return ueReDeclaration;
        }
    forgetSizes();
    // The new type's components start at the current end of the component store and must follow
    // there, one after another, through AddSubitem.
    Index = CS.UserTypeIndex++;
    CS.UserTypeNames[Index] = Trimmed(Name);
    CS.SubItemIndices[Index] = CS.SubItemIndex;
    CS.SubitemCount[Index] = 0;
    return ueNoError;
}

int Compiler::AddSubitem(int Index, const std::string& Name, int DataType, int UserType)
{
    // Returns 1 when the component store is full or Index is out of range, and 0 once the
    // component is appended.
    if (CS.SubItemIndex >= SubitemMax || Index < 0 || Index >= UserMax) return 1;
    forgetSizes();
    // A type's components are read at SubItemIndices[Index] plus 0 to count-1, so they may only be
    // added to the newest type.
    CS.SubitemCount[Index] += 1;
    CS.SubItemName[CS.SubItemIndex] = Trimmed(Name);
    CS.SubItemType[CS.SubItemIndex] = DataType;
    CS.SubUserIndex[CS.SubItemIndex] = UserType;
    CS.SubItemIndex += 1;
    return 0;
}

TUserTypeErrors Compiler::AddAlias(const std::string& Name, int& Index, int DataType, int UserType)
{
    TUserTypeErrors e = AddUserType(Name, Index);
    if (e != ueNoError) return e;
    // An alias is a type with one unnamed component, which GetVariableType reads as the aliased
    // type when the path is empty.
    if (AddSubitem(Index, "", DataType, UserType) != 0) return ueArrayFull;
    return ueNoError;
}

void Compiler::ClearUserTypes()
{
    forgetSizes();
    CS.UserTypeIndex = 0;
    CS.SubItemIndex = 0;
}

void Compiler::TrimUserTypes(int Index)
{
    if (Index >= 0 && Index < CS.UserTypeIndex) {
        forgetSizes();
        CS.UserTypeIndex = Index;
        // The component store is cut back to the end of the components of type Index.
        CS.SubItemIndex = CS.SubItemIndices[Index] + CS.SubitemCount[Index];
    }
}



std::int32_t Compiler::GetDataTypeSize(int Kind, int UserIndex) { return CS.DataTypeSize(Kind, UserIndex); }

} // namespace compiler

using namespace compiler;


// Type sizes, remembered until the type store changes (a record built
// from records of records must not be summed over and over).

std::int32_t CodeMap::typeSize(int T, int depth) const
{
    // Beyond depth 64 the result is 0, which ends recursion through a type that contains itself.
    if (!validType(T) || depth > 64) return 0;
    // The cache is sized lazily to UserMax entries, with -1 meaning not yet computed; forgetSizes
    // empties it, which forces this refill.
    if (SizeCache.size() != static_cast<size_t>(UserMax)) SizeCache.assign(UserMax, -1);
    if (SizeCache[T] >= 0) return SizeCache[T];
    std::int64_t size = 0;
    int first = SubItemIndices[T];
    for (int k = 0; k < SubitemCount[T]; ++k) {
        int s = first + k;
        if (s < 0 || s >= SubitemMax) break;
        // Example: a type of an int, a real and a record of two ints sums to 4 + 8 + 8 = 20.
        if (SubItemType[s] == USRTYPE) size += typeSize(SubUserIndex[s], depth + 1);
        else size += SubItemType[s] == RLVAR ? 8 : 4;
        if (size > (1 << 28)) size = 1 << 28; // far beyond any frame; keeps the sum finite
    }
    SizeCache[T] = static_cast<std::int32_t>(size);
    return SizeCache[T];
}

// Finds the component with path Target ("A", "A.B", ...) inside type T,
// descending only into components on the way to it. Returns the component
// number and its offset from the start of T, or -1.
int CodeMap::findComponent(int T, const std::string& Target, std::int32_t& offset, int depth) const
{
    if (!validType(T) || depth > 64) return -1;
    int first = SubItemIndices[T];
    for (int k = 0; k < SubitemCount[T]; ++k) {
        int s = first + k;
        if (s < 0 || s >= SubitemMax) return -1;
        const std::string& name = SubItemName[s];
        // An exact name match is tested first, so the target "B" returns B itself rather than
        // descending into it.
        if (name == Target) return s;
        bool sub = SubItemType[s] == USRTYPE;
        // A record component is entered only when the target starts with its name followed by a
        // dot.
        if (sub && Target.size() > name.size() && Target.compare(0, name.size(), name) == 0 &&
            Target[name.size()] == '.') {
            std::int32_t inner = offset;
            // The inner search works on a copy of the offset, so a failed descent leaves offset
            // untouched before this component's size is added below.
            int r = findComponent(SubUserIndex[s], Target.substr(name.size() + 1), inner, depth + 1);
            if (r >= 0) {
                offset = inner;
                return r;
            }
        }
        // Each component passed adds its size. Example: in {A int, B {X int, Y real}}, "B.Y" adds
        // 4 for A, enters B at 4, adds 4 for X and returns Y at offset 8.
        offset += sub ? typeSize(SubUserIndex[s], depth + 1) : (SubItemType[s] == RLVAR ? 8 : 4);
    }
    return -1;
}




int CodeMap::FindUserType(const std::string& Name) const
{
    // The trimmed name is compared without regard to case.
    for (int i = 0; i < UserTypeIndex; ++i)
        if (compiler::sameTypeName(UserTypeNames[i], Trimmed(Name))) return i;
    return -1;
}

std::int32_t CodeMap::GetVariableSize(int TypeIndex, const std::string& Target) const
{
    if (Target.empty()) return typeSize(TypeIndex, 0);
    std::int32_t offset = 0;
    int c = findComponent(TypeIndex, Target, offset, 0);
    // Returns -1 when no component has the path; component names are matched case-sensitively in
    // findComponent.
    return c < 0 ? -1 : DataTypeSize(SubItemType[c], SubUserIndex[c]);
}

std::int32_t CodeMap::GetVariableOffset(int TypeIndex, const std::string& Target) const
{
    // The empty path names the whole variable, at offset 0.
    if (Target.empty()) return 0;
    std::int32_t offset = 0;
    return findComponent(TypeIndex, Target, offset, 0) < 0 ? -1 : offset;
}

bool CodeMap::GetVariableType(int TypeIndex, const std::string& Target, int& SType, int& SIndex) const
{
    if (!validType(TypeIndex)) return false;
    // With no path, an alias (an unnamed first component) reports the aliased kind, with SIndex
    // set to its user type or to TypeIndex itself; any other type reports itself as a user type.
    if (Target.empty()) {
        int first = SubItemIndices[TypeIndex];
        if (SubitemCount[TypeIndex] > 0 && first >= 0 && first < SubitemMax && SubItemName[first].empty()) {
            SType = SubItemType[first];
            SIndex = SubItemType[first] == USRTYPE ? SubUserIndex[first] : TypeIndex;
        } else {
            SType = USRTYPE;
            SIndex = TypeIndex;
        }
        return true;
    }
    std::int32_t offset = 0;
    int c = findComponent(TypeIndex, Target, offset, 0);
    if (c < 0) return false;
    SType = SubItemType[c];
    // For a component that is not a user type, SIndex keeps the caller's value.
    if (SType == USRTYPE) SIndex = SubUserIndex[c];
    return true;
}

std::string CodeMap::GetTypeString(int Kind, int UserIndex) const
{
    switch (Kind) {
    case 1: return "char";
    case 3: return "int";
    case 4: return "real";
    // Unknown kinds and out-of-range user indexes give an empty string.
    case 23: return (UserIndex >= 0 && UserIndex < UserMax) ? UserTypeNames[UserIndex] : std::string();
    default: return {};
    }
}

std::string SymbolKindText(int Kind)
{
    switch (Kind) {
    case 1: return "char";
    case 3: return "int";
    case 4: return "real";
    case 5: return "int con";
    case 6: return "real con";
    case 19: return "seg int";
    case 20: return "seg real";
    case 21: return "seg char";
    case 22: return "seg short";
    case 23: return "user type";
    default: return {};
    }
}

std::string CodeMap::UserTypeName(int Index) const { return (Index >= 0 && Index < UserMax) ? UserTypeNames[Index] : std::string(); }


std::int32_t CodeMap::DataTypeSize(int Kind, int UserIndex) const
{
    // Every kind other than a user type or RLVAR counts as 4 bytes.
    if (Kind == USRTYPE) return typeSize(UserIndex, 0);
    return Kind == RLVAR ? 8 : 4;
}

} // namespace atov

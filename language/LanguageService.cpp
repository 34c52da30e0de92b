// The language service (see LanguageService.h): colouring from the lexer's
// line rules, analysis by a compile in memory, and the queries that read the
// compile's symbol dump, user types and messages.
#include "language/LanguageService.h"

#include "compiler/CompilerState.h"
#include "compiler/Words.h"
#include "library/table/IntrinsicTable.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

namespace atov::language {

using compiler::LineToken;
using compiler::LineTokenKind;

namespace {

// The lower-case key form of every name map in this file; all name matching here ignores case.
std::string lowered(std::string_view s)
{
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Case-insensitive equality without allocating; strings of unequal length fail at once.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    // True for an empty prefix, so an empty typed word matches every name.
    return s.size() >= prefix.size() && sameName(s.substr(0, prefix.size()), prefix);
}

std::string_view rootOf(std::string_view name)
{
    // "rec.field.x" gives "rec"; a name without a dot comes back whole, so dotted names are always
    // looked up by their root.
    const size_t dot = name.find('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// '.' counts as part of a name so that a dotted path such as "a.b" is read as one word before the
// caret.
bool isNameChar(int c) { return std::isalnum(c) || c == '_' || c == '.'; }

TokenClass symbolClass(const TSymbolItem& s)
{
    using namespace compiler;
    // Integer and real constants colour as constants; a user-type symbol is a Type only when it is
    // itself a type definition, otherwise a variable of that type.
    switch (s.SymType) {
    case INCON:
    case RLCON: return TokenClass::Constant;
    case USRTYPE: return s.IsTypeDef ? TokenClass::Type : TokenClass::Variable;
    default: return TokenClass::Variable;
    }
}

SymbolKind symbolKind(const TSymbolItem& s)
{
    switch (symbolClass(s)) {
    case TokenClass::Constant: return SymbolKind::Constant;
    case TokenClass::Type: return SymbolKind::Type;
    default: return SymbolKind::Variable;
    }
}

const std::unordered_map<std::string, TokenClass>& intrinsicNames()
{
    // Built once on first use (static initialisation is thread-safe): intrinsics marked Used plus
    // every alias, keyed in lower case.
    static const auto names = [] {
        std::unordered_map<std::string, TokenClass> m;
        for (const TIntrinInfo& i : IntrinArray)
            if (i.Used) m.emplace(lowered(i.Name), TokenClass::Intrinsic);
        for (const TIntrinAlias& a : IntrinAlias) m.emplace(lowered(a.Name), TokenClass::Intrinsic);
        return m;
    }();
    return names;
}

// The intrinsic named Name (any case), or -1.
int intrinsicNumber(std::string_view Name)
{
    // The direct lookup comes first; an alias then gives the index of the intrinsic it stands for.
    int n = NameToIntrinNumber(Name);
    if (n >= 0) return n;
    for (const TIntrinAlias& a : IntrinAlias)
        if (sameName(a.Name, Name)) return a.Inx;
    return -1;
}

std::string intrinsicCall(int n)
{
    // n must be a valid index into IntrinArray: callers pass intrinsicNumber results or an entry's
    // Inx.
    const TIntrinInfo& i = IntrinArray[static_cast<size_t>(n)];
    std::string s = i.Name;
    // An intrinsic whose argument text is empty gets no parentheses at all.
    if (i.ArgStr[0] != '\0') s += std::string("(") + i.ArgStr + ")";
    return s;
}

// The arguments of an argument list text "a, b, c" as start/length pairs
// (offsets added to Base).
std::vector<std::pair<std::int32_t, std::int32_t>> argumentSpans(std::string_view list, std::int32_t Base)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    size_t from = 0;
    // "<=" lets the segment after the last comma be read. Example: "a, b" with Base 5 gives (5,1)
    // for "a" and (8,1) for "b"; empty segments are skipped.
    while (from <= list.size()) {
        size_t to = list.find(',', from);
        if (to == std::string_view::npos) to = list.size();
        size_t b = from, e = to;
        while (b < e && list[b] == ' ') ++b;
        while (e > b && list[e - 1] == ' ') --e;
        if (e > b) out.push_back({Base + static_cast<std::int32_t>(b), static_cast<std::int32_t>(e - b)});
        from = to + 1;
    }
    return out;
}

std::uint64_t lineHash(std::string_view s)
{
    // 64-bit FNV-1a, then mixed with the length; equal hashes are taken to mean equal lines.
    std::uint64_t h = 1469598103934665603ull; // FNV-1a
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h ^ s.size();
}

// ---- the text as lines and tokens

// The tokens of one line, lexed in the state it starts in.
std::vector<LineToken> tokensOf(const SourceLines& lines, std::int32_t Index)
{
    std::vector<LineToken> out;
    // An index outside the text gives no tokens.
    if (Index < 0 || Index >= lines.count()) return out;
    // The line is lexed in the state the lines above leave, so a line inside a multi-line
    // construct is read correctly.
    compiler::LexLine(lines.line(Index), lines.stateBefore(Index), out);
    return out;
}

// The token at a column: one that holds it, else one that ends right there.
const LineToken* tokenAt(const std::vector<LineToken>& toks, std::int32_t col)
{
    // A token holding col wins over one ending at col. Example: "ab" at 0..2 and "(" at 2..3 with
    // col 2 picks "(".
    for (const LineToken& t : toks)
        if (col >= t.Start && col < t.Start + t.Length) return &t;
    for (const LineToken& t : toks)
        if (col == t.Start + t.Length) return &t;
    return nullptr;
}

Range tokenRange(const SourceLines& lines, std::int32_t line, std::int32_t col)
{
    if (line >= lines.count()) line = std::max(lines.count() - 1, 0);
    const std::int32_t len = static_cast<std::int32_t>(lines.line(line).size());
    col = std::clamp(col, 0, len);
    const std::vector<LineToken> toks = tokensOf(lines, line);
    if (const LineToken* t = tokenAt(toks, col))
        return {{line, t->Start}, {line, t->Start + t->Length}};
    // With no token there, a one-character range, empty at the end of the line.
    return {{line, col}, {line, std::min(col + 1, len)}};
}

// ---- scopes: the procedures of the document with their extents

struct Scope {
    const TProcItem* Proc = nullptr;
    Position Begin, End;
    // Only the main level keeps -1.
    int Parent = -1; // index in the scope list; -1 for the main level
    // True only when both the start and the end lie in the main text; only such procedures are
    // chosen as enclosing scopes.
    bool InDocument = false;
};

// Inclusive: equal positions count as before.
bool before(const Position& a, const Position& b) { return a.Line < b.Line || (a.Line == b.Line && a.Column <= b.Column); }

bool isMain(const TSourceInfo& i) { return i.SourceType == stMain; }

struct Scopes {
    std::vector<Scope> list;
    int mainIndex = -1;

    explicit Scopes(const CodeMap& map)
    {
        for (const TProcItem& p : map.Dump) {
            Scope s;
            s.Proc = &p;
            s.InDocument = isMain(p.SourceInfo) && isMain(p.EndInfo);
            s.Begin = {p.SourceInfo.Line, p.SourceInfo.Column};
            s.End = {p.EndInfo.Line, p.EndInfo.Column};
            list.push_back(s);
        }
        // The dump's last entry, when named "Main", is the main level and spans the whole
        // document.
        if (!list.empty() && list.back().Proc->ProcName == "Main" && &map.Dump.back() == list.back().Proc) {
            mainIndex = static_cast<int>(list.size()) - 1;
            list.back().Begin = {0, 0};
            list.back().End = {INT32_MAX, 0};
            list.back().InDocument = true;
        }
        for (size_t i = 0; i < list.size(); ++i) {
            if (static_cast<int>(i) == mainIndex) continue;
            // The parent is the innermost other in-document procedure holding this one's start,
            // else the main level.
            list[i].Parent = innermost(list[i].Begin, static_cast<int>(i));
        }
    }

    // The innermost procedure of the document holding P (not Except); the
    // main level when none.
    int innermost(Position P, int Except = -1) const
    {
        // Candidates start at or before P and end strictly after it; the one starting latest is
        // the innermost. Example: A at 1:0-10:0 and B at 3:0-5:0 with P at 4:0 gives B.
        int best = mainIndex;
        for (size_t i = 0; i < list.size(); ++i) {
            const Scope& s = list[i];
            if (static_cast<int>(i) == Except || static_cast<int>(i) == mainIndex || !s.InDocument) continue;
            if (!before(s.Begin, P) || before(s.End, P)) continue;
            if (best == mainIndex || before(list[static_cast<size_t>(best)].Begin, s.Begin)) best = static_cast<int>(i);
        }
        return best;
    }

    // The chain of scopes from the innermost at P out to the main level.
    std::vector<int> chain(Position P) const
    {
        std::vector<int> c;
        // The walk is capped at 64 scopes.
        for (int s = innermost(P); s >= 0 && c.size() < 64; s = list[static_cast<size_t>(s)].Parent) {
            c.push_back(s);
            if (s == mainIndex) break;
        }
        // Ensures the chain ends at the main level whenever there is one.
        if (mainIndex >= 0 && (c.empty() || c.back() != mainIndex)) c.push_back(mainIndex);
        return c;
    }

    // Procedures visible from the chain: those whose parent is on it.
    bool visible(int proc, const std::vector<int>& ch) const
    {
        // The main level is never offered as a procedure; a procedure with no parent is visible
        // everywhere.
        if (proc == mainIndex) return false;
        const int parent = list[static_cast<size_t>(proc)].Parent;
        return parent < 0 || std::find(ch.begin(), ch.end(), parent) != ch.end();
    }
};

// What a name resolves to.
struct Resolved {
    // The Sym, Proc, Intr and Type members are set only for the matching kind; equality compares
    // all of them, as ReferencesAt needs.
    enum Kind { None, Symbol, Procedure, IntrinsicName, UserType } kind = None;
    const TSymbolItem* Sym = nullptr;
    const TProcItem* Proc = nullptr;
    int Intr = -1;
    int Type = -1;
    bool operator==(const Resolved& o) const
    {
        return kind == o.kind && Sym == o.Sym && Proc == o.Proc && Intr == o.Intr && Type == o.Type;
    }
};

Resolved resolve(const CodeMap* map, const Scopes* scopes, std::string_view name, Position at)
{
    Resolved r;
    // Only the root of a dotted name is resolved.
    name = rootOf(name);
    if (map && scopes) {
        const std::vector<int> ch = scopes->chain(at);
        // Scopes are searched innermost first, so a local hides an outer name of the same
        // spelling.
        for (int s : ch)
            for (const TSymbolItem& sym : scopes->list[static_cast<size_t>(s)].Proc->Symbols)
                if (sameName(sym.Name, name)) {
                    r.kind = Resolved::Symbol;
                    r.Sym = &sym;
                    return r;
                }
        // The first visible procedure returns at once; when none of the same-named procedures is
        // visible, the last one found is still returned below.
        for (size_t i = 0; i < scopes->list.size(); ++i)
            if (static_cast<int>(i) != scopes->mainIndex && sameName(scopes->list[i].Proc->ProcName, name)) {
                r.kind = Resolved::Procedure;
                r.Proc = scopes->list[i].Proc;
                if (scopes->visible(static_cast<int>(i), ch)) return r;
            }
        if (r.kind != Resolved::None) return r;
        // User types are tried only when no symbol or procedure matched.
        const int t = map->FindUserType(std::string(name));
        if (t >= 0) {
            r.kind = Resolved::UserType;
            r.Type = t;
            return r;
        }
    }
    // Intrinsics come last and need no analysis, so an intrinsic resolves even when map is null.
    if (int n = intrinsicNumber(name); n >= 0) {
        r.kind = Resolved::IntrinsicName;
        r.Intr = n;
    }
    return r;
}

std::string symbolDetail(const CodeMap& map, const TSymbolItem& s)
{
    // The type text is the user type's name, or the kind text for a built-in kind.
    std::string type = s.SymType == compiler::USRTYPE ? map.UserTypeName(s.StructIndex) : SymbolKindText(s.SymType);
    // A type definition reads "type T = R", or just "type T" when R is empty or spelt the same.
    if (s.IsTypeDef) return "type " + s.Name + (type.empty() || sameName(type, s.Name) ? "" : " = " + type);
    std::string d = type.empty() ? s.Name : type + " " + s.Name;
    if (!s.Dims.empty()) {
        d += "(";
        // Array bounds follow the name, e.g. "A(3, 4)" for bounds 3 and 4.
        for (size_t k = 0; k < s.Dims.size(); ++k) d += (k ? ", " : "") + std::to_string(s.Dims[k]);
        d += ")";
    }
    // An integer constant carries its value in Offset, shown as "= value".
    if (s.SymType == compiler::INCON) d += " = " + std::to_string(s.Offset);
    return d;
}

// The text of the source a position is in (the analysed document for the
// main text).
std::string_view sourceText(const Analysis* A, const TSourceInfo& i)
{
    if (!A) return {};
    if (i.SourceType == stMain) return A->Text;
    // An included file is found by exact filename among the compile's sources; none gives an empty
    // text.
    for (const TSourceItem& s : A->Result.Map.SourceArray)
        if (s.Info.Filename == i.Filename) return s.Text;
    return {};
}

// Where a declared name stands: the compile keeps the place it had read to
// (just past the name), so the name is the last one so written at or before
// that place on its line.
Range nameRange(const Analysis* A, const TSourceInfo& i, std::string_view name)
{
    // The position is recorded just past the name, so the last token with that root at or before
    // Column wins; failing that, the first one after it.
    TextLines lines(sourceText(A, i));
    const std::vector<LineToken> toks = tokensOf(lines, i.Line);
    const std::string_view line = lines.line(i.Line);
    const LineToken* best = nullptr;
    for (const LineToken& t : toks) {
        if (t.Kind != LineTokenKind::Name || !sameName(rootOf(line.substr(static_cast<size_t>(t.Start), static_cast<size_t>(t.Length))), name)) continue;
        if (t.Start <= i.Column || !best) best = &t;
    }
    // The range spans the name's length, so for a dotted token only the root is covered.
    if (best) return {{i.Line, best->Start}, {i.Line, best->Start + static_cast<std::int32_t>(name.size())}};
    // No such token: an empty range at the recorded place.
    return {{i.Line, i.Column}, {i.Line, i.Column}};
}

Location locationOf(const TSourceInfo& i, std::string_view name, const Analysis* A)
{
    Location l;
    // File stays empty for the main text.
    if (i.SourceType != stMain) l.File = i.Filename;
    l.Where = nameRange(A, i, name);
    return l;
}

// The heading of a user procedure as written: "Name(A, B)" from its
// declaration up to the ";".
std::string procedureHeading(const Analysis* A, const TProcItem& p)
{
    // From the name to the first ';', cut at the first backslash and right-trimmed; e.g. "Foo(A,
    // B);" gives "Foo(A, B)". Falls back to the bare name.
    TextLines lines(sourceText(A, p.SourceInfo));
    const Range r = nameRange(A, p.SourceInfo, p.ProcName);
    std::string_view line = lines.line(r.Start.Line);
    if (r.Start.Column < r.End.Column && r.Start.Column < static_cast<std::int32_t>(line.size())) {
        std::string_view rest = line.substr(static_cast<size_t>(r.Start.Column));
        std::string h(rest.substr(0, rest.find(';')));
        if (const size_t c = h.find('\\'); c != std::string::npos) h.erase(c);
        while (!h.empty() && h.back() == ' ') h.pop_back();
        if (!h.empty()) return h;
    }
    return p.ProcName;
}

// The word (name characters) that ends at the caret.
struct WordBefore {
    std::int32_t start = 0;
    std::string text;
};
WordBefore wordBefore(std::string_view line, std::int32_t col)
{
    col = std::clamp(col, 0, static_cast<std::int32_t>(line.size()));
    // Scans back over name characters, dots included: in "x := rec.fi" with the caret at 11 it
    // gives start 5 and "rec.fi".
    std::int32_t b = col;
    while (b > 0 && isNameChar(static_cast<unsigned char>(line[static_cast<size_t>(b - 1)]))) --b;
    return {b, std::string(line.substr(static_cast<size_t>(b), static_cast<size_t>(col - b)))};
}

// The whole name token at a position.
const LineToken* nameAt(const std::vector<LineToken>& toks, std::int32_t col)
{
    // A caret on a symbol right after a name, as in "abc(", still gives the name; any other
    // non-name token gives none.
    const LineToken* t = tokenAt(toks, col);
    if (t && t->Kind != LineTokenKind::Name) {
        // the caret just after a name, before a symbol
        for (const LineToken& u : toks)
            if (u.Kind == LineTokenKind::Name && col == u.Start + u.Length) return &u;
        return nullptr;
    }
    return t;
}

// The record type a name's root is a variable of, followed along its
// "." parts (all but the last, which is being typed); -1 when not a record.
int recordTypeOf(const CodeMap& map, const TSymbolItem& s, const std::vector<std::string>& path)
{
    // Only a variable of a user type can have fields.
    if (s.SymType != compiler::USRTYPE) return -1;
    int t = s.StructIndex;
    // Each part must be a field whose type is itself a user type; that type is where the next part
    // is looked for.
    for (const std::string& part : path) {
        if (t < 0 || t >= map.UserTypeCount()) return -1;
        int found = -1;
        for (int k = 0; k < map.SubitemCount[static_cast<size_t>(t)]; ++k) {
            const int i = map.SubItemIndices[static_cast<size_t>(t)] + k;
            // Field indices past SubitemMax are skipped, not read.
            if (i >= 0 && i < compiler::SubitemMax && sameName(map.SubItemName[static_cast<size_t>(i)], part)) {
                found = i;
                break;
            }
        }
        if (found < 0 || map.SubItemType[static_cast<size_t>(found)] != compiler::USRTYPE) return -1;
        t = map.SubUserIndex[static_cast<size_t>(found)];
    }
    return t;
}

} // namespace

// ---- colouring

const char* TokenClassName(TokenClass C)
{
    // Indexed by the enum value, so this order follows the order of TokenClass; out of range gives
    // "plain".
    static const char* const names[TokenClassCount] = {"plain",     "keyword", "intrinsic", "procedure",
                                                        "variable",  "constant", "type",     "number",
                                                        "string",    "comment", "include",  "invalid"};
    const int i = static_cast<int>(C);
    return i >= 0 && i < TokenClassCount ? names[i] : "plain";
}

NameClasses::NameClasses() = default;

NameClasses::NameClasses(const CodeMap& Map)
{
    // Later entries overwrite earlier ones: symbols override type names, and procedure names
    // override both.
    for (int t = 0; t < Map.UserTypeCount(); ++t) names_[lowered(Map.UserTypeName(t))] = TokenClass::Type;
    for (const TProcItem& p : Map.Dump) {
        for (const TSymbolItem& s : p.Symbols) names_[lowered(s.Name)] = symbolClass(s);
    }
    // The dump's last entry is the main level and is not coloured as a procedure.
    for (const TProcItem& p : Map.Dump)
        if (&p != &Map.Dump.back()) names_[lowered(p.ProcName)] = TokenClass::Procedure;
}

TokenClass NameClasses::classOf(std::string_view Name) const
{
    // Document names are looked up before intrinsics, so a user name hides an intrinsic of the
    // same spelling.
    const std::string key = lowered(rootOf(Name));
    if (auto i = names_.find(key); i != names_.end()) return i->second;
    const auto& intr = intrinsicNames();
    if (auto i = intr.find(key); i != intr.end()) return i->second;
    return TokenClass::Plain;
}

LexState ClassifyLine(std::string_view Line, LexState In, const NameClasses* Names, std::vector<ClassedToken>& Out)
{
    // The buffer is reused between calls on one thread and never shared between threads.
    thread_local std::vector<LineToken> toks;
    toks.clear();
    const LexState next = compiler::LexLine(Line, In, toks);
    // Built with no names, so without an analysis only intrinsics and words get colours.
    static const NameClasses intrinsicsOnly;
    const NameClasses& names = Names ? *Names : intrinsicsOnly;
    for (const LineToken& t : toks) {
        TokenClass c = TokenClass::Plain;
        switch (t.Kind) {
        case LineTokenKind::Word: {
            const std::string_view w = Line.substr(static_cast<size_t>(t.Start), static_cast<size_t>(t.Length));
            const auto code = compiler::WordCode(w);
            // true and false lex as reserved words but colour as constants.
            c = code == compiler::WordCode("true") || code == compiler::WordCode("false") ? TokenClass::Constant
                                                                                          : TokenClass::Keyword;
            break;
        }
        case LineTokenKind::BadWord: c = TokenClass::Invalid; break;
        case LineTokenKind::Name:
            c = names.classOf(Line.substr(static_cast<size_t>(t.Start), static_cast<size_t>(t.Length)));
            break;
        case LineTokenKind::Number:
        case LineTokenKind::Character: c = TokenClass::Number; break;
        case LineTokenKind::String: c = TokenClass::String; break;
        case LineTokenKind::Comment: c = TokenClass::Comment; break;
        case LineTokenKind::Include:
        case LineTokenKind::IncludeName: c = TokenClass::Include; break;
        case LineTokenKind::Symbol: c = TokenClass::Plain; break;
        }
        // Plain spans are not emitted; Out is appended to, never cleared.
        if (c == TokenClass::Plain) continue;
        Out.push_back({t.Start, t.Length, c});
    }
    // The state the next line starts in.
    return next;
}

// ---- incremental lexing

namespace {
// Lines re-lexed at once after an edit before the rest is left for later.
constexpr std::int32_t kEagerLines = 4000;
} // namespace

void IncrementalLexer::update(std::int32_t Count, const LineGetter& Line)
{
    // Counts the lines lexed by this call.
    relexed_ = 0;
    const std::int32_t old = static_cast<std::int32_t>(hash_.size());
    // start_ holds one entry more than there are lines; the last is the state after the final
    // line.
    start_.resize(static_cast<size_t>(old) + 1, LexState::Code); // start_[i]: the state line i starts in
    // The lines that differ: a common head and a common tail are kept.
    std::int32_t head = 0;
    // The common head and tail are found by comparing stored hashes with hashes of the new lines.
    const std::int32_t common = std::min(old, Count);
    while (head < common && hash_[static_cast<size_t>(head)] == lineHash(Line(head))) ++head;
    // Unchanged text: the states stay as they are.
    if (head == old && old == Count) return;
    std::int32_t tail = 0;
    while (tail < common - head && hash_[static_cast<size_t>(old - 1 - tail)] == lineHash(Line(Count - 1 - tail))) ++tail;
    const std::int32_t removed = old - head - tail, added = Count - head - tail;
    std::vector<std::uint64_t> fresh(static_cast<size_t>(added));
    for (std::int32_t k = 0; k < added; ++k) fresh[static_cast<size_t>(k)] = lineHash(Line(head + k));
    hash_.erase(hash_.begin() + head, hash_.begin() + head + removed);
    hash_.insert(hash_.begin() + head, fresh.begin(), fresh.end());
    // The states of the changed lines are unknown; the state the first
    // unchanged line started in is kept, to compare with.
    // start_[head + removed] was the first unchanged line's state: it moves
    // to start_[head + added]; the states between are unknown.
    std::vector<LexState> mid;
    // In that example the old start_[5] moves to start_[6] and start_[5] is unknown; with nothing
    // added, start_[head] is already exact.
    if (added > 0) {
        mid.assign(static_cast<size_t>(added) - 1, LexState::Code);
        mid.push_back(start_[static_cast<size_t>(head + removed)]);
    }
    start_.erase(start_.begin() + head + 1, start_.begin() + head + 1 + removed);
    start_.insert(start_.begin() + head + 1, mid.begin(), mid.end());
    // valid_ counts the lines whose start states are known; an edit beyond them has nothing to
    // redo.
    if (valid_ <= head) return; // not lexed that far yet: nothing to redo
    const std::int32_t changedEnd = head + added; // start_[changedEnd] is the kept state
    // The known end shifts by the size change when it lay past the removed lines. Example: valid_
    // 100, removed 1, added 2 gives 101; otherwise only head is known.
    const std::int32_t knownEnd = valid_ >= head + removed ? valid_ - removed + added : head;
    std::vector<LineToken> scratch;
    std::int32_t i = head;
    // Relexing stops once a line past the changed ones starts as it did before, inside the known
    // part, since every later line then starts unchanged too.
    while (i < Count) {
        scratch.clear();
        const LexState next = compiler::LexLine(Line(i), start_[static_cast<size_t>(i)], scratch);
        ++relexed_;
        ++i;
        const bool same = start_[static_cast<size_t>(i)] == next;
        start_[static_cast<size_t>(i)] = next;
        if (same && i >= changedEnd && i <= knownEnd) {
            valid_ = knownEnd; // from here on the lines start as they did
            return;
        }
        // At most kEagerLines per call; setting valid_ to i leaves the rest to stateBefore.
        if (relexed_ >= kEagerLines) break; // the rest when it is asked for
    }
    valid_ = i;
}

LexState IncrementalLexer::stateBefore(std::int32_t Index, const LineGetter& Line)
{
    // The first line always starts in code.
    if (Index <= 0) return LexState::Code;
    // An index past the end gives the state after the last line.
    Index = std::min(Index, static_cast<std::int32_t>(hash_.size()));
    start_.resize(hash_.size() + 1, LexState::Code);
    std::vector<LineToken> scratch;
    // Lexes forward lazily from valid_ and caches the states; Line must give the same lines the
    // last update saw.
    while (valid_ < Index) {
        scratch.clear();
        start_[static_cast<size_t>(valid_) + 1] = compiler::LexLine(Line(valid_), start_[static_cast<size_t>(valid_)], scratch);
        ++valid_;
    }
    return start_[static_cast<size_t>(Index)];
}

// ---- analysis

std::vector<std::string_view> SplitLines(std::string_view Text)
{
    // "\r\n", "\r" and "\n" each end a line; "a\r\nb\n" gives "a", "b" and "", so there is always
    // at least one line.
    std::vector<std::string_view> out;
    size_t from = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '\r' || Text[i] == '\n') {
            out.push_back(Text.substr(from, i - from));
            if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
            from = i + 1;
        }
    }
    out.push_back(Text.substr(from));
    return out;
}

std::shared_ptr<const Analysis> Analyze(std::string Text, const std::string& Path, const ServiceOptions& Options,
                                        const std::atomic<bool>* Cancel, const std::string& BaseFolder)
{
    auto a = std::make_shared<Analysis>();
    a->Text = std::move(Text);
    a->Path = Path;
    CompileRequest req;
    req.Source = a->Text;
    req.BaseFolder = BaseFolder;
    // A named file's own absolute folder replaces BaseFolder; the error_code overload does not
    // throw, and on failure the base folder becomes empty.
    if (!Path.empty()) {
        std::error_code ec;
        req.BaseFolder = std::filesystem::absolute(Path, ec).parent_path().string();
    }
    req.IncludeFolders = Options.IncludeFolders;
    req.Libraries = Options.Libraries;
    // The intrinsic declarations are compiled in as an internal include.
    if (Options.AutoIntrinsics)
        req.InternalIncludes.push_back({GetCodeDeclaration(Options.PrototypeIntrinsics), CodeDeclarationTitle});
    for (const TInternalInclude& f : Options.LibraryFiles) req.InternalIncludes.push_back(f);
    req.HiddenWarnings = Options.HiddenWarnings;
    req.Cancel = Cancel;
    a->Result = Compile(std::move(req));
    // Read after the compile, so a flag raised at any time before this marks the result cancelled
    // even when Compile finished.
    a->Cancelled = Cancel && Cancel->load();
    a->Names = NameClasses(a->Result.Map);

    TextLines lines(a->Text);
    for (const TMessageInfo& m : a->Result.Messages) {
        // Only errors and warnings become diagnostics.
        if (m.MessageType != xmError && m.MessageType != xmWarning) continue;
        Diagnostic d;
        d.Level = m.MessageType == xmError ? Severity::Error : Severity::Warning;
        d.Number = m.ErrorNumber;
        // Trailing spaces are trimmed from the message.
        d.Message = m.Description;
        while (!d.Message.empty() && d.Message.back() == ' ') d.Message.pop_back();
        if (m.Info.SourceType == stMain) {
            // The recorded position is widened to the token found there.
            d.At.Where = tokenRange(lines, m.Info.Line, m.Info.Column);
        } else {
            d.At.File = m.Info.Filename;
            std::string_view text;
            for (const TSourceItem& s : a->Result.Map.SourceArray)
                if (s.Info.Filename == m.Info.Filename) text = s.Text;
            d.At.Where = tokenRange(TextLines(text), m.Info.Line, m.Info.Column);
        }
        a->Diagnostics.push_back(std::move(d));
    }
    return a;
}

// ---- queries

Completion Complete(const Analysis* A, const SourceLines& lines, Position At)
{
    Completion out;
    const std::string_view line = lines.line(At.Line);
    const WordBefore w = wordBefore(line, At.Column);
    // Replace covers the typed word up to the caret.
    out.Replace = {{At.Line, w.start}, {At.Line, std::clamp(At.Column, 0, static_cast<std::int32_t>(line.size()))}};
    // Inside a comment or a string nothing is offered.
    for (const LineToken& t : tokensOf(lines, At.Line))
        if ((t.Kind == LineTokenKind::Comment || t.Kind == LineTokenKind::String || t.Kind == LineTokenKind::IncludeName) &&
            At.Column > t.Start && At.Column < t.Start + t.Length + (t.Kind == LineTokenKind::Comment ? 1 : 0))
            return out;
    // Reached only when the caret is not strictly inside a string or include name, nor inside a
    // comment or at its end column.
    const CodeMap* map = A ? &A->Result.Map : nullptr;
    std::unique_ptr<Scopes> scopes = map ? std::make_unique<Scopes>(*map) : nullptr;
    // Items are kept per lower-cased label, first one added wins: inner symbols beat outer ones,
    // then procedures, types and intrinsics. Insert defaults to the label and Snippet to Insert.
    std::set<std::string> seen;
    auto add = [&](CompletionItem it) {
        if (!seen.insert(lowered(it.Label)).second) return;
        if (it.Insert.empty()) it.Insert = it.Label;
        if (it.Snippet.empty()) it.Snippet = it.Insert;
        out.Items.push_back(std::move(it));
    };

    // A dot in the typed word asks for the fields of a record.
    const size_t dot = w.text.rfind('.');
    if (dot != std::string::npos) {
        // fields of a record
        if (!map) return out;
        // parts holds each piece before the last dot: "a.b.c" gives a and b, with prefix c.
        std::vector<std::string> parts;
        size_t from = 0;
        for (size_t d = w.text.find('.'); d != std::string::npos && d <= dot; d = w.text.find('.', from)) {
            parts.emplace_back(w.text.substr(from, d - from));
            from = d + 1;
        }
        const std::string prefix = w.text.substr(dot + 1);
        // The root is resolved at the caret and must be a variable.
        const Resolved r = resolve(map, scopes.get(), parts.front(), At);
        if (r.kind != Resolved::Symbol) return out;
        const int t = recordTypeOf(*map, *r.Sym, std::vector<std::string>(parts.begin() + 1, parts.end()));
        if (t < 0) return out;
        // Only the text after the last dot is replaced.
        out.Replace.Start.Column = w.start + static_cast<std::int32_t>(dot) + 1;
        for (int k = 0; k < map->SubitemCount[static_cast<size_t>(t)]; ++k) {
            const int i = map->SubItemIndices[static_cast<size_t>(t)] + k;
            // An index beyond SubitemMax ends the list.
            if (i < 0 || i >= compiler::SubitemMax) break;
            const std::string& name = map->SubItemName[static_cast<size_t>(i)];
            if (name.empty() || !startsWithNoCase(name, prefix)) continue;
            CompletionItem it;
            it.Label = name;
            it.Kind = SymbolKind::Field;
            it.Detail = map->GetTypeString(map->SubItemType[static_cast<size_t>(i)], map->SubUserIndex[static_cast<size_t>(i)]) +
                        " " + name;
            add(std::move(it));
        }
        return out;
    }

    const std::string& prefix = w.text;
    // A word starting lower case is offered reserved words only, which must also match in case; an
    // empty word gets reserved words and everything else; "procedure" is never offered.
    const bool lowerWord = !prefix.empty() && std::islower(static_cast<unsigned char>(prefix[0]));
    if (prefix.empty() || lowerWord) {
        for (std::string_view k : compiler::ReservedWords) {
            if (k == "procedure" || !startsWithNoCase(k, prefix) || k.substr(0, prefix.size()) != prefix) continue;
            CompletionItem it;
            it.Label = std::string(k);
            it.Kind = SymbolKind::Keyword;
            it.Detail = "reserved word";
            add(std::move(it));
        }
        if (lowerWord) return out;
    }
    if (map && scopes) {
        const std::vector<int> ch = scopes->chain(At);
        // Symbols of every scope on the chain, then visible procedures and all user types.
        for (int s : ch)
            for (const TSymbolItem& sym : scopes->list[static_cast<size_t>(s)].Proc->Symbols) {
                if (!startsWithNoCase(sym.Name, prefix)) continue;
                CompletionItem it;
                it.Label = sym.Name;
                it.Kind = symbolKind(sym);
                it.Detail = symbolDetail(*map, sym);
                add(std::move(it));
            }
        for (size_t i = 0; i < scopes->list.size(); ++i) {
            if (!scopes->visible(static_cast<int>(i), ch)) continue;
            const TProcItem& p = *scopes->list[i].Proc;
            if (!startsWithNoCase(p.ProcName, prefix)) continue;
            CompletionItem it;
            it.Label = p.ProcName;
            it.Kind = SymbolKind::Procedure;
            it.Detail = procedureHeading(A, p);
            add(std::move(it));
        }
        for (int t = 0; t < map->UserTypeCount(); ++t) {
            const std::string name = map->UserTypeName(t);
            if (name.empty() || !startsWithNoCase(name, prefix)) continue;
            CompletionItem it;
            it.Label = name;
            it.Kind = SymbolKind::Type;
            it.Detail = "type " + name;
            add(std::move(it));
        }
    }
    // Only intrinsics marked Used are offered.
    for (const TIntrinInfo& i : IntrinArray) {
        if (!i.Used || !startsWithNoCase(i.Name, prefix)) continue;
        CompletionItem it;
        it.Label = i.Name;
        it.Kind = SymbolKind::Intrinsic;
        it.Detail = GetProtoType(i.Inx, true);
        it.Insert = intrinsicCall(i.Inx);
        if (i.ArgStr[0] != '\0') {
            // Spans are offsets in the inserted call text, just past "Name(". Example: "Foo" with
            // "a, b" inserts "Foo(a, b)", selects the span at (4,1) and gives the snippet
            // "Foo(${1:a}, ${2:b})".
            const auto spans = argumentSpans(i.ArgStr, static_cast<std::int32_t>(std::string_view(i.Name).size()) + 1);
            if (!spans.empty()) {
                it.SelectStart = spans.front().first;
                it.SelectLength = spans.front().second;
            }
            it.Snippet = std::string(i.Name) + "(";
            for (size_t k = 0; k < spans.size(); ++k)
                it.Snippet += (k ? ", " : "") + std::string("${") + std::to_string(k + 1) + ":" +
                              it.Insert.substr(static_cast<size_t>(spans[k].first), static_cast<size_t>(spans[k].second)) + "}";
            it.Snippet += ")";
        }
        add(std::move(it));
    }
    return out;
}

std::optional<SignatureHelp> SignatureAt(const Analysis* A, const SourceLines& lines, Position At)
{
    if (At.Line < 0 || At.Line >= lines.count()) return std::nullopt;
    // The tokens before the caret, from a few lines back, walked backwards.
    constexpr std::int32_t kLinesBack = 20;
    // At most 20 lines back are read; a call opened further up is not found.
    const std::int32_t first = std::max(0, At.Line - kLinesBack);
    struct Tok {
        LineToken t;
        std::int32_t line;
    };
    std::vector<Tok> toks;
    std::vector<LineToken> buf;
    for (std::int32_t k = first; k <= At.Line; ++k) {
        buf.clear();
        compiler::LexLine(lines.line(k), lines.stateBefore(k), buf);
        for (const LineToken& t : buf) {
            // Tokens at or after the caret are ignored.
            if (k == At.Line && t.Start >= At.Column) break;
            if (k == At.Line && t.Kind == LineTokenKind::Comment && At.Column < t.Start + t.Length) return std::nullopt;
            if (k == At.Line && t.Kind == LineTokenKind::String && At.Column < t.Start + t.Length) return std::nullopt;
            // Comments before the caret are skipped.
            if (t.Kind == LineTokenKind::Comment) continue;
            toks.push_back({t, k});
        }
    }
    auto textOf = [&](const Tok& t) {
        return lines.line(t.line).substr(static_cast<size_t>(t.t.Start), static_cast<size_t>(t.t.Length));
    };
    // The walk goes back counting ")" as depth and top-level commas as the active argument; a ";"
    // at depth 0 means no call. Example: "Foo(a, (b), " gives Active 2.
    int depth = 0, commas = 0;
    for (size_t k = toks.size(); k-- > 0;) {
        const Tok& t = toks[k];
        if (t.t.Kind != LineTokenKind::Symbol) {
            // At depth 0 the words begin and end end the search.
            if (t.t.Kind == LineTokenKind::Word && depth == 0) {
                const std::string_view w = textOf(t);
                // a statement word ends the search: the caret is not in a call
                if (compiler::WordCode(w) == compiler::WordCode("begin") || compiler::WordCode(w) == compiler::WordCode("end"))
                    return std::nullopt;
            }
            continue;
        }
        const std::string_view sym = textOf(t);
        if (sym == ")") ++depth;
        else if (sym == "(") {
            if (depth > 0) {
                --depth;
                continue;
            }
            // The "(" must follow a name directly.
            if (k == 0 || toks[k - 1].t.Kind != LineTokenKind::Name) return std::nullopt;
            const std::string_view name = textOf(toks[k - 1]);
            const Position namePos{toks[k - 1].line, toks[k - 1].t.Start};
            const CodeMap* map = A ? &A->Result.Map : nullptr;
            std::unique_ptr<Scopes> scopes = map ? std::make_unique<Scopes>(*map) : nullptr;
            // The name is resolved at its own position, not at the caret.
            const Resolved r = resolve(map, scopes.get(), name, namePos);
            SignatureHelp h;
            if (r.kind == Resolved::IntrinsicName) {
                h.Label = intrinsicCall(r.Intr);
                const TIntrinInfo& i = IntrinArray[static_cast<size_t>(r.Intr)];
                const std::string ret = i.RetType;
                // A return type is shown before the call as "type:= ".
                if (!ret.empty()) h.Label = ret + ":= " + h.Label;
                const std::int32_t open = static_cast<std::int32_t>(h.Label.find('('));
                // Parameter spans are offsets within Label, starting just past its "(".
                if (open >= 0) h.Parameters = argumentSpans(i.ArgStr, open + 1);
            } else if (r.kind == Resolved::Procedure) {
                h.Label = procedureHeading(A, *r.Proc);
                // Parameters come from the heading text between its first "(" and last ")".
                const size_t open = h.Label.find('('), close = h.Label.rfind(')');
                if (open != std::string::npos && close != std::string::npos && close > open)
                    h.Parameters = argumentSpans(std::string_view(h.Label).substr(open + 1, close - open - 1),
                                                 static_cast<std::int32_t>(open) + 1);
            } else {
                return std::nullopt;
            }
            h.Active = commas;
            return h;
        } else if (sym == "," && depth == 0) ++commas;
        else if (sym == ";" && depth == 0) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Hover> HoverAt(const Analysis* A, const SourceLines& lines, Position At)
{
    const std::vector<LineToken> toks = tokensOf(lines, At.Line);
    const LineToken* t = nameAt(toks, At.Column);
    if (!t) return std::nullopt;
    const std::string_view name = lines.line(At.Line).substr(static_cast<size_t>(t->Start), static_cast<size_t>(t->Length));
    const CodeMap* map = A ? &A->Result.Map : nullptr;
    std::unique_ptr<Scopes> scopes = map ? std::make_unique<Scopes>(*map) : nullptr;
    // With no analysis only intrinsics resolve.
    const Resolved r = resolve(map, scopes.get(), name, At);
    Hover h;
    h.Where = {{At.Line, t->Start}, {At.Line, t->Start + t->Length}};
    // The line is shown 1-based; an included file is named by its file name alone.
    auto where = [](const TSourceInfo& i) {
        const std::string file = i.SourceType == stMain ? std::string() : std::filesystem::path(i.Filename).filename().string();
        return " (declared " + (file.empty() ? std::string() : "in " + file + " ") + "at line " + std::to_string(i.Line + 1) +
               ")";
    };
    switch (r.kind) {
    case Resolved::None: return std::nullopt;
    case Resolved::IntrinsicName: h.Text = GetProtoType(r.Intr, true); break;
    case Resolved::Symbol:
        h.Text = symbolDetail(*map, *r.Sym) + ", level " + std::to_string(r.Sym->Level) + where(r.Sym->SourceInfo);
        break;
    case Resolved::Procedure:
        h.Text = "proc " + procedureHeading(A, *r.Proc) + ", level " + std::to_string(r.Proc->Level) + where(r.Proc->SourceInfo);
        break;
    case Resolved::UserType: h.Text = "type " + map->UserTypeName(r.Type); break;
    }
    return h;
}

std::vector<Location> DefinitionAt(const Analysis* A, const SourceLines& lines, Position At)
{
    std::vector<Location> out;
    if (!A) return out;
    const std::vector<LineToken> toks = tokensOf(lines, At.Line);
    // an include directive: the file it reads
    for (const LineToken& t : toks)
        if ((t.Kind == LineTokenKind::IncludeName || t.Kind == LineTokenKind::Include) && At.Column >= t.Start &&
            At.Column <= t.Start + t.Length) {
            // A caret on an include word or file name goes to that file: its name is taken from
            // the IncludeName token and trimmed of ';' and spaces.
            std::string name;
            for (const LineToken& u : toks)
                if (u.Kind == LineTokenKind::IncludeName)
                    name = std::string(lines.line(At.Line).substr(static_cast<size_t>(u.Start), static_cast<size_t>(u.Length)));
            while (!name.empty() && (name.back() == ';' || name.back() == ' ')) name.pop_back();
            while (!name.empty() && name.front() == ' ') name.erase(name.begin());
            // Included sources match by lower-cased stem, so "Lib.inc" and "lib.txt" both give
            // "lib"; only absolute paths count, and the range stays empty.
            const std::string stem = lowered(std::filesystem::path(name).stem().string());
            for (const TSourceItem& s : A->Result.Map.SourceArray)
                if (s.Info.SourceType == stInclude && lowered(std::filesystem::path(s.Info.Filename).stem().string()) == stem &&
                    std::filesystem::path(s.Info.Filename).is_absolute())
                    return {Location{s.Info.Filename, {}}};
            return out;
        }
    const LineToken* t = nameAt(toks, At.Column);
    if (!t) return out;
    const std::string_view name = lines.line(At.Line).substr(static_cast<size_t>(t->Start), static_cast<size_t>(t->Length));
    Scopes scopes(A->Result.Map);
    const Resolved r = resolve(&A->Result.Map, &scopes, name, At);
    if (r.kind == Resolved::Symbol) out.push_back(locationOf(r.Sym->SourceInfo, r.Sym->Name, A));
    else if (r.kind == Resolved::Procedure) out.push_back(locationOf(r.Proc->SourceInfo, r.Proc->ProcName, A));
    else if (r.kind == Resolved::UserType) {
        // A user type goes to the first type-defining symbol of that name in dump order.
        for (const TProcItem& p : A->Result.Map.Dump)
            for (const TSymbolItem& s : p.Symbols)
                if (s.IsTypeDef && sameName(s.Name, A->Result.Map.UserTypeName(r.Type)))
                    return {locationOf(s.SourceInfo, s.Name, A)};
    }
    return out;
}

std::vector<Location> ReferencesAt(const Analysis* A, const SourceLines& lines, Position At)
{
    std::vector<Location> out;
    if (!A) return out;
    const LineToken* t = nullptr;
    const std::vector<LineToken> here = tokensOf(lines, At.Line);
    t = nameAt(here, At.Column);
    if (!t) return out;
    const std::string root(rootOf(lines.line(At.Line).substr(static_cast<size_t>(t->Start), static_cast<size_t>(t->Length))));
    Scopes scopes(A->Result.Map);
    const Resolved target = resolve(&A->Result.Map, &scopes, root, At);
    // Unresolved names and intrinsics give no references.
    if (target.kind == Resolved::None || target.kind == Resolved::IntrinsicName) return out;
    // Each text is lexed from the code state line by line.
    auto scan = [&](const SourceLines& ls, const std::string& file, bool inDocument) {
        LexState s = LexState::Code;
        std::vector<LineToken> toks;
        for (std::int32_t k = 0; k < ls.count(); ++k) {
            toks.clear();
            s = compiler::LexLine(ls.line(k), s, toks);
            for (const LineToken& u : toks) {
                if (u.Kind != LineTokenKind::Name) continue;
                const std::string_view name = rootOf(ls.line(k).substr(static_cast<size_t>(u.Start), static_cast<size_t>(u.Length)));
                if (!sameName(name, root)) continue;
                // names in include files are read at the main level
                const Position p = inDocument ? Position{k, u.Start} : Position{0, 0};
                // Only names resolving to the same target count, so a same-named local elsewhere
                // is left out.
                if (!(resolve(&A->Result.Map, &scopes, name, p) == target)) continue;
                // The range covers the root only.
                out.push_back({file, {{k, u.Start}, {k, u.Start + static_cast<std::int32_t>(name.size())}}});
            }
        }
    };
    scan(lines, {}, true);
    // Included sources without an absolute path are not scanned.
    for (const TSourceItem& src : A->Result.Map.SourceArray)
        if (src.Info.SourceType == stInclude && std::filesystem::path(src.Info.Filename).is_absolute())
            scan(TextLines(src.Text), src.Info.Filename, false);
    return out;
}

std::vector<DocumentSymbol> DocumentSymbols(const Analysis& A)
{
    const CodeMap& map = A.Result.Map;
    Scopes scopes(map);
    // One entry per scope, the main level included.
    std::vector<DocumentSymbol> made(scopes.list.size());
    for (size_t i = 0; i < scopes.list.size(); ++i) {
        const Scope& s = scopes.list[i];
        DocumentSymbol& d = made[i];
        d.Name = s.Proc->ProcName;
        d.Kind = SymbolKind::Procedure;
        d.Detail = procedureHeading(&A, *s.Proc);
        d.Whole = {s.Begin, s.End};
        d.Selection = nameRange(&A, s.Proc->SourceInfo, s.Proc->ProcName);
        // The whole range runs from the name to the procedure's end.
        d.Whole.Start = d.Selection.Start;
        for (const TSymbolItem& sym : s.Proc->Symbols) {
            // Only symbols declared in the main text are listed.
            if (sym.SourceInfo.SourceType != stMain) continue;
            DocumentSymbol c;
            c.Name = sym.Name;
            c.Kind = symbolKind(sym);
            c.Detail = symbolDetail(map, sym);
            c.Selection = nameRange(&A, sym.SourceInfo, sym.Name);
            c.Whole = c.Selection;
            d.Children.push_back(std::move(c));
        }
    }
    // nest: children before parents in the dump (a procedure ends first)
    std::vector<DocumentSymbol> top;
    // Children come before their parents in the dump, so each is moved into its parent's entry
    // before that parent is moved.
    for (size_t i = 0; i < scopes.list.size(); ++i) {
        const Scope& s = scopes.list[i];
        if (static_cast<int>(i) == scopes.mainIndex || !s.InDocument) continue;
        if (s.Parent >= 0 && s.Parent != scopes.mainIndex) made[static_cast<size_t>(s.Parent)].Children.push_back(std::move(made[i]));
        else top.push_back(std::move(made[i]));
    }
    // The main level's own symbols become top-level entries.
    if (scopes.mainIndex >= 0)
        for (DocumentSymbol& c : made[static_cast<size_t>(scopes.mainIndex)].Children) top.push_back(std::move(c));
    // Only the top level is sorted by position; children keep dump order.
    std::sort(top.begin(), top.end(), [](const DocumentSymbol& a, const DocumentSymbol& b) {
        return a.Selection.Start.Line < b.Selection.Start.Line ||
               (a.Selection.Start.Line == b.Selection.Start.Line && a.Selection.Start.Column < b.Selection.Start.Column);
    });
    return top;
}

// ---- the text as lines

TextLines::TextLines(std::string_view Text) : lines_(SplitLines(Text)) {}

std::int32_t TextLines::count() const { return static_cast<std::int32_t>(lines_.size()); }

std::string_view TextLines::line(std::int32_t Index) const
{
    // An index outside the text gives an empty line.
    return Index >= 0 && Index < count() ? lines_[static_cast<size_t>(Index)] : std::string_view();
}

// states_[k] is the state line k starts in, filled lazily; the index clamps, so count() gives the
// state after the last line.
LexState TextLines::stateBefore(std::int32_t Index) const
{
    Index = std::clamp(Index, 0, count());
    if (states_.empty()) states_.push_back(LexState::Code);
    std::vector<LineToken> scratch;
    while (static_cast<std::int32_t>(states_.size()) <= Index) {
        const std::int32_t k = static_cast<std::int32_t>(states_.size()) - 1;
        scratch.clear();
        states_.push_back(compiler::LexLine(line(k), states_.back(), scratch));
    }
    return states_[static_cast<size_t>(Index)];
}

// Each wrapper builds a fresh TextLines, so no lexer states are cached between calls.
Completion Complete(const Analysis* A, std::string_view Text, Position At) { return Complete(A, TextLines(Text), At); }
std::optional<SignatureHelp> SignatureAt(const Analysis* A, std::string_view Text, Position At)
{
    return SignatureAt(A, TextLines(Text), At);
}
std::optional<Hover> HoverAt(const Analysis* A, std::string_view Text, Position At) { return HoverAt(A, TextLines(Text), At); }
std::vector<Location> DefinitionAt(const Analysis* A, std::string_view Text, Position At)
{
    return DefinitionAt(A, TextLines(Text), At);
}
std::vector<Location> ReferencesAt(const Analysis* A, std::string_view Text, Position At)
{
    return ReferencesAt(A, TextLines(Text), At);
}

} // namespace atov::language

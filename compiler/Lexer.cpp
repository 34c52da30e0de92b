// Source reader, include files and the tokenizer.
#include "compiler/CompilerState.h"
#include "compiler/Words.h"
#include "platform/DosPath.h"

#include <array>
#include <cctype>
#include <cstring>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace atov {

namespace compiler {



inline bool Compiler::isLower(int c) { return c >= 'a' && c <= 'z'; }
inline bool Compiler::isUpper(int c) { return c >= 'A' && c <= 'Z'; }
inline bool Compiler::isDigit(int c) { return c >= '0' && c <= '9'; }
inline int Compiler::hexValue(int c)
{
    if (isDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

inline TSourceItem& Compiler::cur() { return CS.SourceArray[CS.CurrentSource]; }

// Reads one character without comment processing (strings, character
// constants and include names are raw text).
inline void Compiler::RAWCH() { CS.InChar = GetSourceChar(); }



const TSourceInfo& Compiler::CurrentInfo()
{
    SaveReader();
    return cur().Info;
}

void Compiler::LoadReader()
{
    TSourceItem& s = cur();
    CS.Base = s.Text.data();
    CS.End = CS.Base + s.Text.size();
    CS.Cur = CS.Base + (s.TextInx - 1);
    CS.Line = s.Info.Line;
    CS.ColStart = CS.Cur - s.Info.Column;
    CS.Lim = CS.CurrentSource == CS.RunSource ? CS.End : CS.Cur;
    CS.CurMap = &s.PCArray;
}

TSourceInfo Compiler::ToSourceInfo(const SrcPos& Pos)
{
    TSourceInfo i;
    if (Pos.Source >= 0 && static_cast<size_t>(Pos.Source) < CS.SourceArray.size()) {
        i.Filename = CS.SourceArray[Pos.Source].Info.Filename;
        i.SourceType = CS.SourceArray[Pos.Source].Info.SourceType;
    }
    i.Line = Pos.Line;
    i.Column = Pos.Column;
    return i;
}

// The characters of a name after its first.
constexpr std::array<bool, 256> kNameChar = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<size_t>(c)] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                    c == '_' || c == '.';
    return t;
}();
// A name's padding.
constexpr char kBlanks[SIGCHAR + 1] = "                                                                ";
static_assert(sizeof kBlanks == SIGCHAR + 1 && kBlanks[SIGCHAR - 1] == ' ');

std::string Trimmed(const std::string& S)
{
    size_t b = 0, e = S.size();
    while (b < e && static_cast<unsigned char>(S[b]) <= ' ') ++b;
    // names are padded with blanks: eight at a time first
    while (e - b >= 8 && std::memcmp(S.data() + e - 8, kBlanks, 8) == 0) e -= 8;
    while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ') --e;
    return S.substr(b, e - b);
}

std::string Compiler::IdentName() { return Trimmed(CS.IDENT); }

void Compiler::AddSource(std::string Text, const std::string& Filename, TSourceType Type)
{
    TSourceItem item;
    item.Text = std::move(Text);
    item.TextInx = 1;
    item.ArrayInx = static_cast<int>(CS.SourceArray.size());
    item.Info.Filename = Filename;
    item.Info.SourceType = Type;
    item.PCArray.setSource(Filename, Type);
    // (the vector may move the texts of the sources: the reader's place is
    // kept as indices meanwhile)
    SaveReader();
    CS.SourceArray.push_back(std::move(item));
    CS.CurrentSource = static_cast<int>(CS.SourceArray.size()) - 1;
    LoadReader();
}

void Compiler::ClearSource()
{
    CS.FileStack.clear();
    CS.SourceArray.clear();
    CS.CurrentSource = 0;
    CS.Base = CS.Cur = CS.Lim = CS.End = CS.ColStart = nullptr;
    CS.CurMap = nullptr;
    CS.Line = 0;
}

bool Compiler::Fallback()
{
    if (CS.FileStack.empty()) return false;
    SwitchSource(CS.FileStack.back());
    CS.FileStack.pop_back();
    // The main text resumes after the internal includes: their names stay at
    // level -1 up to the last one, which the parser may still be declaring
    // (its look-ahead has already moved on). The first token read from the
    // main text switches to level 0.
    if (cur().Info.SourceType == stMain && CS.LEVEL == -1) CS.MainLevelPending = true;
    return true;
}

int Compiler::GetSourceCharSlow()
{
    if (CS.Cur < CS.End && *CS.Cur != 26) {
        const int c = static_cast<unsigned char>(*CS.Cur);
        if (CS.CurrentSource != CS.RunSource) {
            // the echo moves on to another source: close the run of the last one
            if (CS.RunSource >= 0)
                CS.ListRuns.push_back({CS.RunSource, CS.RunFrom, CS.SourceArray[CS.RunSource].TextInx - 1});
            CS.RunSource = CS.CurrentSource;
            CS.RunFrom = static_cast<std::int32_t>(CS.Cur - CS.Base);
        }
        CS.Lim = CS.End;
        ++CS.Cur;
        if (c < 32 && c != 9) ++CS.ColStart; // takes no column
        // A line ends at CR; a LF without a CR before it (a text written
        // on this platform) ends a line too.
        const bool lfLine = c == 10 && (CS.Cur - 1 == CS.Base || CS.Cur[-2] != 13);
        if (c == 13 || lfLine) {
            CS.LastLineLength = static_cast<std::int32_t>(CS.Cur - CS.ColStart);
            ++CS.Line;
            CS.ColStart = CS.Cur;
        }
        return c;
    }
    if (Fallback()) return 10;
    return 26;
}

void Compiler::GETCHComment()
{
    while (CS.InChar == '\\') {
        int c = GetSourceChar();
        if (c == '\\') {
            while (!IsLineEnd(c) && c != 26) c = GetSourceChar();
        } else {
            while (c != '\\' && !IsLineEnd(c) && c != 26) c = GetSourceChar();
        }
        // A comment that ends at a line end leaves that line end behind, so
        // the rules that look for the end of a line still see it.
        CS.InChar = IsLineEnd(c) ? c : ' ';
    }
}

void Compiler::GETCH_()
{
    do GETCH();
    while (CS.InChar == '_');
}



// The digits of a decimal number as read (without "_" separators), kept so
// that a real converts in one step to the nearest double instead of
// collecting rounding errors digit by digit.
struct NumberText {
    std::string intDigits;
    std::string fracDigits;
    long exponent = 0;
};

// Converts the digits read so far to the nearest double. An exponent past
// the range of doubles gives infinity (reported by the caller) or zero.
inline double Compiler::toDouble(const NumberText& t)
{
    std::string text;
    text.reserve(t.intDigits.size() + t.fracDigits.size() + 16);
    text += t.intDigits.empty() ? "0" : t.intDigits;
    if (!t.fracDigits.empty()) {
        text += '.';
        text += t.fracDigits;
    }
    text += 'e';
    text += std::to_string(t.exponent);
    double v = 0.0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Out of range either way: the decimal order of the leading
        // non-zero digit tells overflow from underflow.
        size_t lead = t.intDigits.find_first_not_of('0');
        long order;
        if (lead != std::string::npos) {
            order = static_cast<long>(t.intDigits.size() - lead) - 1;
        } else {
            size_t f = t.fracDigits.find_first_not_of('0');
            order = f == std::string::npos ? -1 : -static_cast<long>(f) - 1;
        }
        v = order + t.exponent >= 0 ? HUGE_VAL : 0.0;
    }
    return v;
}

[[gnu::noinline]] void Compiler::readFraction(NumberText& t)
{
    CS.ATYPE = REALCON;
    GETCH(); // the point
    while (isDigit(CS.InChar)) {
        t.fracDigits += static_cast<char>(CS.InChar);
        GETCH_();
    }
    CS.RLATOM = toDouble(t);
}

[[gnu::noinline]] void Compiler::readExponent(NumberText& t)
{
    if (CS.InChar != 'E' && CS.InChar != 'e') return;
    CS.ATYPE = REALCON;
    CS.RLATOM = toDouble(t);
    GETCH();
    bool neg = false;
    if (CS.InChar == '-' || CS.InChar == '+') {
        neg = CS.InChar == '-';
        GETCH();
    }
    if (!isDigit(CS.InChar)) {
        ErrorAtToken(31);
        return;
    }
    long n = 0;
    // Far beyond any double's range, but small enough that adding the
    // digit count cannot overflow.
    while (isDigit(CS.InChar)) {
        if (n < 100000000) n = n * 10 + (CS.InChar - '0');
        GETCH_();
    }
    t.exponent = neg ? -n : n;
    CS.RLATOM = toDouble(t);
}

inline void Compiler::readDecimal()
{
    CS.ATYPE = INTCON;
    CS.ATOM = 0;
    std::int64_t v = 0;
    bool overflow = false;
    int ch = CS.InChar;
    while (isDigit(ch)) {
        int d = ch - '0';
        if (v > 214748364 || (v == 214748364 && d > 7)) {
            overflow = true;
            break;
        }
        v = v * 10 + d;
        // a digit that follows straight from the text
        if (CS.Cur < CS.Lim && isDigit(static_cast<unsigned char>(*CS.Cur))) {
            ch = static_cast<unsigned char>(*CS.Cur++);
            continue;
        }
        GETCH_();
        ch = CS.InChar;
    }
    CS.InChar = ch;
    if (!overflow && CS.InChar != '.' && CS.InChar != 'E' && CS.InChar != 'e') {
        // the common case: an integer in range
        CS.IATOM = static_cast<std::int32_t>(v);
        CS.RLATOM = static_cast<double>(v);
        return;
    }
    // The digits as text are needed only for a real; leading zeros read
    // change nothing in its value.
    NumberText t;
    if (overflow) {
        t.intDigits = std::to_string(v);
        CS.IATOM = static_cast<std::int32_t>(static_cast<std::uint32_t>(v * 10 + (CS.InChar - '0')));
        while (isDigit(CS.InChar)) {
            t.intDigits += static_cast<char>(CS.InChar);
            GETCH_();
        }
        CS.RLATOM = toDouble(t);
    } else {
        CS.IATOM = static_cast<std::int32_t>(v);
        CS.RLATOM = static_cast<double>(v);
        t.intDigits = std::to_string(v);
    }
    if (CS.InChar == '.') readFraction(t);
    readExponent(t);
    if (CS.ATYPE == REALCON && !std::isfinite(CS.RLATOM) && CS.CONDITIONAL) ErrorAtToken(6);
    if (CS.ATYPE == INTCON && overflow && CS.IATOM != INT32_MIN && CS.CONDITIONAL) ErrorAtToken(6);
}

[[gnu::noinline]] void Compiler::readHex()
{
    CS.ATYPE = INTCON;
    CS.ATOM = 0;
    GETCH(); // "$"
    int d = hexValue(CS.InChar);
    if (d < 0) {
        CS.IATOM = 0;
        ErrorAtToken(31);
        return;
    }
    std::uint32_t v = static_cast<std::uint32_t>(d);
    GETCH_();
    while ((d = hexValue(CS.InChar)) >= 0) {
        if ((v >> 24) > 15 && CS.CONDITIONAL) ErrorAtToken(6);
        v = v * 16 + static_cast<std::uint32_t>(d);
        GETCH_();
    }
    CS.IATOM = static_cast<std::int32_t>(v);
}

[[gnu::noinline]] void Compiler::readBinary()
{
    CS.ATYPE = INTCON;
    CS.ATOM = 0;
    GETCH(); // "%"
    if (CS.InChar != '0' && CS.InChar != '1') {
        CS.IATOM = 0;
        ErrorAtToken(31);
        return;
    }
    std::uint32_t v = static_cast<std::uint32_t>(CS.InChar - '0');
    GETCH_();
    while (CS.InChar == '0' || CS.InChar == '1') {
        if (static_cast<std::int32_t>(v) < 0 && CS.CONDITIONAL) ErrorAtToken(6);
        v = v * 2 + static_cast<std::uint32_t>(CS.InChar - '0');
        GETCH_();
    }
    CS.IATOM = static_cast<std::int32_t>(v);
}

// Skips the raw text of a string inside a region switched off by "con".
[[gnu::noinline]] void Compiler::skipDiscardedString()
{
    while (CS.InChar != '"') {
        if (CS.InChar == 26) {
            ErrorAtToken(63);
            StopCompile();
        }
        if (CS.InChar == '^') RAWCH();
        if (CS.InChar == 26) continue;
        RAWCH();
    }
    GETCH();
}

// After a directive's expression: a ";" that follows is skipped together
// with any further ones and blanks, without reading the next token (so a
// run of directives is read one after another, not one inside another).
// Returns true when the caller must read the next token.
inline bool Compiler::skipDirectiveEnd()
{
    if (!IsSym(';')) return false;
    while ((CS.InChar < 33 && CS.InChar != 26) || CS.InChar == ';') GETCH();
    return true;
}

// True while tokens of a region switched off by "con" are being discarded.

// "con" expression: returns true when the caller must read the next token.
[[gnu::noinline]] bool Compiler::conditionalDirective()
{
    DepthGuard guard(*this);
    RATOM();
    CONEXPRESS();
    if (CS.FACTYP == IntegerType) CS.CONDITIONAL = (CS.IATOM & 0xFF) != 0;
    else HandleErrorAt(47, CS.FacPos);
    bool rescan = skipDirectiveEnd();
    // A "con" met while discarding only switches the flag; the discarding
    // loop that read it goes on (or stops) by itself.
    if (discarding || CS.CONDITIONAL) return rescan;
    discarding = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{discarding};
    if (!rescan && IsSym('"')) skipDiscardedString();
    while (!CS.CONDITIONAL) {
        RATOM();
        if (CS.CONDITIONAL || IsEOF()) break;
        if (IsSym('"')) skipDiscardedString();
    }
    return false;
}

[[gnu::noinline]] bool Compiler::stringDirective()
{
    DepthGuard guard(*this);
    RATOM();
    CONEXPRESS();
    if (CS.FACTYP == IntegerType) CS.STRTERM = CS.IATOM != 0;
    else HandleErrorAt(47, CS.FacPos);
    return skipDirectiveEnd();
}

inline bool Compiler::fileExists(const std::string& p)
{
    std::error_code ec;
    return !p.empty() && std::filesystem::is_regular_file(p, ec);
}

// An include larger than this is refused rather than read.
constexpr std::uintmax_t kMaxIncludeSize = 16u << 20;

inline bool Compiler::hasFolder(const std::string& name) { return name.find('/') != std::string::npos; }



void Compiler::INCLUDE()
{
    const SrcPos word = CS.TokenInfo;
    // The name runs raw from the look-ahead to the next ";".
    std::string name;
    int c = CS.InChar;
    while (c != ';' && c != 26) {
        name.push_back(static_cast<char>(c));
        c = GetSourceChar();
    }
    if (c == 26) {
        CS.InChar = 26;
        HandleErrorAt(70, word, name.empty() ? std::string("No file specified") : "Missing \";\"");
        return;
    }
    // The character after the ";" is not seen by the lexer (it is not taken
    // when the text ends there: the end must still resume the includer).
    if (CS.Cur < CS.End && *CS.Cur != 26) GetSourceChar();
    name = Trimmed(name);
    if (name.empty()) {
        HandleErrorAt(70, word, "No file specified");
        return;
    }
    std::string written = dosToHost(name);
    std::string shortName(baseName(name));
    // The generated declarations are always read as an internal include.
    auto sameFileName = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
        return true;
    };
    for (const std::string& title : CS.InternalTitles) {
        if (!title.empty() && sameFileName(baseName(title), shortName)) return;
    }
    // Relative names are looked for against the request's base folder (never
    // the process's working directory), then in the include folders.
    const bool absolute = !written.empty() && written[0] == '/';
    auto inBase = [&](const std::string& rel) {
        return absolute ? rel : CS.BaseFolder.empty() ? std::string() : CS.BaseFolder + "/" + rel;
    };
    std::string found;
    if (std::string w = inBase(written); !w.empty() && fileExists(resolveCaseInsensitive(w))) {
        found = resolveCaseInsensitive(w);
    } else {
        std::filesystem::path norm(Trimmed(written));
        if (!norm.has_extension()) norm += ".tov";
        std::string n = inBase(norm.string());
        if (!n.empty()) n = resolveCaseInsensitive(n);
        if (fileExists(n)) {
            found = n;
        } else if (!hasFolder(written)) {
            for (const std::string& folder : CS.IncludeFolders) {
                std::string cand = resolveCaseInsensitive(folder + "/" + written);
                if (fileExists(cand)) {
                    found = cand;
                    break;
                }
            }
        }
    }
    if (found.empty() && !written.empty() && !absolute) {
        // Last resorts for a relative name: beside the including file, then
        // in the include folders even when the name has folders of its own.
        std::vector<std::string> bases;
        if (cur().Info.SourceType == stInclude && std::filesystem::path(cur().Info.Filename).is_absolute())
            bases.push_back(std::filesystem::path(cur().Info.Filename).parent_path().string());
        for (const std::string& folder : CS.IncludeFolders) bases.push_back(folder);
        for (const std::string& base : bases) {
            std::string cand = resolveCaseInsensitive(base + "/" + written);
            if (fileExists(cand)) {
                found = cand;
                break;
            }
        }
    }
    if (found.empty()) {
        HandleErrorAt(70, word, "File: " + shortName + " does not exist");
        return;
    }
    if (static_cast<int>(CS.FileStack.size()) >= MaxIncludeDepth) {
        HandleErrorAt(69, word);
        return;
    }
    std::error_code sizeError;
    auto fileSize = std::filesystem::file_size(found, sizeError);
    if (sizeError || fileSize > kMaxIncludeSize) {
        HandleErrorAt(70, word, "Cannot Read File: " + shortName);
        return;
    }
    std::ifstream in(found, std::ios::binary);
    std::stringstream ss;
    if (in) ss << in.rdbuf();
    if (!in || in.bad()) {
        HandleErrorAt(70, word, "Cannot Read File: " + shortName);
        return;
    }
    std::string text = ss.str();
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
    CS.FileStack.push_back(CS.CurrentSource);
    std::string full = std::filesystem::absolute(found).lexically_normal().string();
    AddSource(text, full, stInclude);
}



// GETCH for the token reader, which keeps the reader's place in registers
// (the caller stores it back first and reloads it after).
[[gnu::noinline]] void Compiler::GETCHOutOfLine() { GETCH(); }

// A lower-case word: a reserved word (or a directive, handled here).
[[gnu::noinline]] bool Compiler::scanWord()
{
    int c = CS.InChar;
    CS.ATYPE = SPECIAL;
    std::uint32_t h = static_cast<std::uint32_t>(c);
    GETCH();
    if (!isLower(CS.InChar)) {
        ErrorAtToken(26, "Invalid Reserved Word");
    } else {
        h = FoldWordLetter(h, CS.InChar);
        GETCH();
        if (isLower(CS.InChar)) {
            h = FoldWordLetter(h, CS.InChar);
            GETCH();
        }
    }
    while (isLower(CS.InChar)) GETCH();
    CS.ATOM = static_cast<std::uint16_t>(h);
    switch (CS.ATOM) {
    case CONSYM: return !conditionalDirective();
    case FALSYM:
        CS.ATYPE = INTCON;
        CS.ATOM = 0;
        CS.IATOM = 0;
        CS.RLATOM = 0;
        return true;
    case TRUSYM:
        CS.ATYPE = INTCON;
        CS.ATOM = 0;
        CS.IATOM = -1;
        CS.RLATOM = -1;
        return true;
    case INCSYM:
        INCLUDE();
        GETCH();
        return false;
    case STRSYM: return !stringDirective();
    default: return true;
    }
}

// Reals written from the point, hexadecimal and binary numbers, character
// constants and strings.
[[gnu::noinline]] bool Compiler::scanRare()
{
    switch (CS.InChar) {
    case '.': {
        CS.ATOM = 0;
        CS.RLATOM = 0.0;
        NumberText t;
        readFraction(t);
        readExponent(t);
        if (!std::isfinite(CS.RLATOM) && CS.CONDITIONAL) ErrorAtToken(6);
        return true;
    }
    case '$': readHex(); return true;
    case '%': readBinary(); return true;
    case '^':
        RAWCH();
        CS.ATYPE = INTCON;
        CS.ATOM = 0;
        CS.IATOM = CS.InChar == 26 ? 0 : CS.InChar;
        CS.RLATOM = CS.IATOM;
        if (CS.InChar < 32 || CS.InChar == 127) DisplayWarning(3);
        if (CS.InChar != 26) GETCH();
        return true;
    default: // '"'
        CS.ATYPE = SPECIAL;
        CS.ATOM = 34;
        RAWCH();
        return true;
    }
}

// Reads one token; returns false when a lexer-level directive was handled
// and the next token must be read.
bool Compiler::ScanToken()
{
    // A compile nobody waits for any more stops at the next check.
    if ((++CS.TokenCount & 1023) == 0 && CS.Cancel && CS.Cancel->load(std::memory_order_relaxed)) StopCompile();
    // The place and the look-ahead in registers: NEXT() is GETCH() on them,
    // SYNC() stores them back for what reads CS.
    const char* p = CS.Cur;
    const char* lim = CS.Lim;
    int c = CS.InChar;
#define NEXT()                                                                                                         \
    do {                                                                                                               \
        if (p < lim && static_cast<unsigned char>(*p) > 31 && *p != '\\') {                                          \
            c = static_cast<unsigned char>(*p++);                                                                      \
        } else {                                                                                                       \
            CS.Cur = p;                                                                                                \
            GETCHOutOfLine();                                                                                          \
            p = CS.Cur;                                                                                                \
            lim = CS.Lim;                                                                                              \
            c = CS.InChar;                                                                                             \
        }                                                                                                              \
    } while (0)
#define SYNC()                                                                                                         \
    do {                                                                                                               \
        CS.Cur = p;                                                                                                    \
        CS.InChar = c;                                                                                                 \
    } while (0)
    CS.OldInfo.Source = CS.CurrentSource;
    CS.OldInfo.Line = CS.Line;
    CS.OldInfo.Column = static_cast<std::int32_t>(p - CS.ColStart);
    CS.OldLastLineLength = CS.LastLineLength;
    while (c < 33 && c != 26) NEXT();
    SYNC();
    // (set field by field: a position built in memory and copied whole
    // would be read back before its parts are written)
    const SrcPos tokenAt = InCharPos();
    const int tokSource = tokenAt.Source;
    const std::int32_t tokLine = tokenAt.Line, tokColumn = tokenAt.Column;
    CS.TokenInfo.Source = tokSource;
    CS.TokenInfo.Line = tokLine;
    CS.TokenInfo.Column = tokColumn;
    if (CS.MainLevelPending && cur().Info.SourceType == stMain) {
        CS.MainLevelPending = false;
        if (CS.LEVEL == -1) CS.LEVEL = 0;
    }
    if (c == 26) {
        CS.ATYPE = SPECIAL;
        CS.ATOM = 26;
        return true;
    }
    if (isUpper(c) || c == '_') {
        CS.IdentInfo.Source = tokSource;
        CS.IdentInfo.Line = tokLine;
        CS.IdentInfo.Column = tokColumn;
        CS.ATYPE = IDENTIFIER;
        CS.ATOM = 0;
        // written in place: IDENT always holds SIGCHAR characters
        char* id = CS.IDENT.data();
        std::memcpy(id, kBlanks, SIGCHAR);
        size_t n = 0;
        while (kNameChar[c & 0xFF]) {
            if (n < SIGCHAR) id[n++] = static_cast<char>(c);
            // the rest of the name straight from the text where it can be
            while (p < lim && kNameChar[static_cast<unsigned char>(*p)]) {
                if (n < SIGCHAR) id[n++] = *p;
                ++p;
            }
            NEXT();
        }
        SYNC();
        return true;
    }
    if (isLower(c)) return scanWord();
    if (isDigit(c)) {
        // the common case straight from the text: a short integer and a
        // plain character after it
        std::int32_t v = c - '0';
        const char* q = p;
        while (q < lim && isDigit(static_cast<unsigned char>(*q)) && v < 100000000) v = v * 10 + (*q++ - '0');
        if (q < lim) {
            const int d = static_cast<unsigned char>(*q);
            if (d > 31 && d != '\\' && d != '_' && !isDigit(d) && d != '.' && d != 'E' && d != 'e') {
                p = q + 1;
                c = d;
                SYNC();
                CS.ATYPE = INTCON;
                CS.ATOM = 0;
                CS.IATOM = v;
                CS.RLATOM = static_cast<double>(v);
                return true;
            }
        }
        readDecimal();
        return true;
    }
    switch (c) {
    case '.':
    case '$':
    case '%':
    case '^':
    case '"': return scanRare();
    default: break;
    }
    const int first = c;
    CS.ATYPE = SPECIAL;
    CS.ATOM = static_cast<std::uint16_t>(first);
    NEXT();
    switch (first) {
    case ':':
        if (c == '=') {
            CS.ATOM = GETSYM;
            NEXT();
        }
        break;
    case '<':
        if (c == '=') {
            CS.ATOM = LESYM;
            NEXT();
        } else if (c == '<') {
            CS.ATOM = LSLSYM;
            NEXT();
        }
        break;
    case '>':
        if (c == '=') {
            CS.ATOM = GESYM;
            NEXT();
        } else if (c == '>') {
            CS.ATOM = LSRSYM;
            NEXT();
        }
        break;
    case '-':
        if (c == '>') {
            CS.ATOM = ASRSYM;
            NEXT();
            if (c == '>') {
                NEXT();
            } else {
                SYNC();
                ErrorAtToken(38);
            }
        }
        break;
    default: break;
    }
    SYNC();
    return true;
#undef NEXT
#undef SYNC
}

void Compiler::SKIPIT()
{
    while (!(IsSym(';') || IsSym(']') || IsSym('[') || IsEOF() || IsWord(ENDSYM) || IsWord(BEGSYM))) RATOM();
}

} // namespace compiler
} // namespace atov

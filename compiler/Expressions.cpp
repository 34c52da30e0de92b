// Constant folding (CONEXPRESS) and run-time expressions (BOOLEXP).
#include "compiler/CompilerState.h"

#include <cfenv>
#include <cstring>
#include <cmath>
#include <limits>

namespace atov::compiler {



// ------------------------------------------------------------ constants

struct CVal {
    // The type decides which of i and r holds the value; the other stays unused.
    int type = IntegerType; // IntegerType or RealType
    std::int32_t i = 0;
    double r = 0.0;
    SrcPos pos; // where the expression began
};


inline std::int32_t Compiler::wrapAdd(std::int32_t a, std::int32_t b)
{
    // The arithmetic is done unsigned so overflow wraps modulo 2^32 instead of being undefined;
    // for example, INT32_MAX + 1 gives INT32_MIN.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t Compiler::wrapSub(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t Compiler::wrapMul(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// Reports a real result that left the finite range (overflow, invalid).
inline double Compiler::checkReal(double v, const SrcPos& pos)
{
    // Error 74 is reported for infinity or NaN, but the value is still returned so folding goes
    // on.
    if (!std::isfinite(v)) HandleErrorAt(74, pos);
    return v;
}

// Rounds to the nearest integer, ties to even; the low 32 bits of the
// 64-bit result. Values outside the 64-bit range are a math error.
inline std::int32_t Compiler::roundToInt(double v, const SrcPos* report)
{
    double r = std::nearbyint(v);
    // The bounds sit just inside the int64 range, so the cast below is defined; NaN fails both
    // comparisons and is rejected too. For example, 2.5 gives 2, and 4294967297.0 keeps its low 32
    // bits, giving 1.
    if (!(r > -9.2e18 && r < 9.2e18)) {
        if (report) HandleErrorAt(74, *report);
        return 0;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(r))));
}

inline std::int32_t Compiler::swapBytes(std::int32_t v)
{
    std::uint32_t u = static_cast<std::uint32_t>(v);
    // Swaps the two bytes within each 16-bit half; for example, 0x11223344 becomes 0x22114433.
    u = ((u & 0x00FF00FFu) << 8) | ((u & 0xFF00FF00u) >> 8);
    return static_cast<std::int32_t>(u);
}

inline bool Compiler::needInt(const CVal& v)
{
    if (v.type != IntegerType) {
        HandleErrorAt(47, v.pos);
        return false;
    }
    return true;
}

inline void Compiler::expectClose()
{
    if (IsSym(')')) RATOM();
    else HandleError(44);
}

inline bool Compiler::expectOpen()
{
    if (!IsSym('(')) {
        HandleError(39);
        return false;
    }
    RATOM();
    return true;
}

// Reads one integer or real literal, or a named constant (marked with tag 1). Anything else gets
// error 42 and yields integer 0.
inline CVal Compiler::GETCON()
{
    CVal v{IntegerType, 0, 0.0, CS.TokenInfo};
    if (CS.ATYPE == INTCON) {
        v.i = CS.IATOM;
        RATOM();
        return v;
    }
    if (CS.ATYPE == REALCON) {
        v.type = RealType;
        v.r = CS.RLATOM;
        RATOM();
        return v;
    }
    if (CS.ATYPE == IDENTIFIER) {
        LOOKUP();
        if (CS.IDTYPE == INCON) {
            SetTag(CS.SYMNUM, 1);
            v.i = CS.VAL;
            RATOM();
            return v;
        }
        if (CS.IDTYPE == RLCON) {
            SetTag(CS.SYMNUM, 1);
            v.type = RealType;
            // A real constant's VAL indexes RLTBL; an index outside the table yields 0.0.
            v.r = (CS.VAL >= 0 && CS.VAL < RLMAX) ? CS.RLTBL[CS.VAL] : 0.0;
            RATOM();
            return v;
        }
    }
    ErrorAtToken(42);
    // The bad token is skipped unless it is one a caller stops at, so enclosing lists and
    // parentheses still close.
    if (!IsSym(';') && !IsEOF() && !IsSym(')') && !IsSym(',') && !IsSym(']')) RATOM();
    return v;
}

inline CVal Compiler::CFACTOR()
{
    DepthGuard guard(*this);
    // The position is taken before any sign, so errors about the factor point at its start.
    SrcPos start = CS.TokenInfo;
    CVal v = CFACTOR1();
    v.pos = start;
    return v;
}

inline CVal Compiler::CFACTOR1()
{
    if (IsSym('+')) RATOM();
    bool neg = false;
    if (IsSym('-')) {
        neg = true;
        RATOM();
    }
    CVal v{IntegerType, 0, 0.0, CS.TokenInfo};
    if (IsSym('(')) {
        RATOM();
        v = cexpr();
        expectClose();
    } else if (IsWord(ABSSYM) || IsWord(REMSYM) || IsWord(EXTSYM) || IsWord(SQRTYM) || IsWord(SQSYM) ||
               IsWord(SWAPYM) || IsWord(FIXSYM) || IsWord(FLOSYM)) {
        std::uint16_t fn = CS.ATOM;
        RATOM();
        if (expectOpen()) {
            CVal a = cexpr();
            switch (fn) {
            case ABSSYM:
                v = a;
                if (a.type == RealType) v.r = std::fabs(a.r);
                else v.i = a.i == INT32_MIN ? a.i : (a.i < 0 ? -a.i : a.i);
                break;
            case REMSYM:
                needInt(a);
                // Yields the remainder left by the last integer division folded, typically the one
                // inside the argument: rem(7/2) gives 1. The argument's own value is not used.
                v.i = CS.CRemainder;
                break;
            case EXTSYM:
                needInt(a);
                // Sign-extends the low byte: 0xFF gives -1 and 0x180 gives -128.
                v.i = static_cast<std::int8_t>(a.i & 0xFF);
                break;
            case SQRTYM:
                v = a;
                if (a.type == RealType) {
                    if (a.r < 0) HandleErrorAt(80, a.pos);
                    else v.r = std::sqrt(a.r);
                } else {
                    if (a.i < 0) HandleErrorAt(80, a.pos);
                    else v.i = roundToInt(std::sqrt(static_cast<double>(a.i)), nullptr);
                }
                break;
            case SQSYM:
                v = a;
                if (a.type == RealType) v.r = checkReal(a.r * a.r, a.pos);
                else v.i = wrapMul(a.i, a.i);
                break;
            case SWAPYM:
                needInt(a);
                v.i = swapBytes(a.i);
                break;
            case FIXSYM:
                if (a.type != RealType) HandleErrorAt(37, a.pos);
                else v.i = roundToInt(a.r, &a.pos);
                break;
            case FLOSYM:
                needInt(a);
                v.type = RealType;
                v.r = static_cast<double>(a.i);
                break;
            default: break;
            }
            expectClose();
        }
    } else if (IsWord(SIZSYM)) {
        v.i = GetSizeOfValue();
    } else {
        v = GETCON();
    }
    if (neg) {
        if (v.type == RealType) v.r = -v.r;
        else v.i = wrapSub(0, v.i);
    }
    return v;
}

inline CVal Compiler::CSHIFTEXP()
{
    CVal a = CFACTOR();
    // Only one shift is folded at this level; a second shift operator is left for the caller to
    // meet.
    if (IsWord(LSLSYM) || IsWord(LSRSYM) || IsWord(ASRSYM)) {
        std::uint16_t op = CS.ATOM;
        RATOM();
        CVal b = CFACTOR();
        if (needInt(a) && needInt(b)) {
            // The count is masked to 5 bits, so a shift by 33 shifts by 1.
            unsigned n = static_cast<unsigned>(b.i) & 31u;
            std::uint32_t u = static_cast<std::uint32_t>(a.i);
            if (op == LSLSYM) a.i = static_cast<std::int32_t>(u << n);
            else if (op == LSRSYM) a.i = static_cast<std::int32_t>(u >> n);
            else a.i = n == 0 ? a.i : static_cast<std::int32_t>(a.i < 0 ? ~(~u >> n) : (u >> n));
        }
    }
    return a;
}

inline CVal Compiler::CTERM()
{
    CVal a = CSHIFTEXP();
    while (IsSym('*') || IsSym('/')) {
        bool mul = IsSym('*');
        RATOM();
        CVal b = CSHIFTEXP();
        // Mixed types get error 46 at the right operand; the left value is kept and the loop goes
        // on.
        if (a.type != b.type) {
            HandleErrorAt(46, b.pos);
            continue;
        }
        if (mul) {
            if (a.type == RealType) a.r = checkReal(a.r * b.r, b.pos);
            else a.i = wrapMul(a.i, b.i);
        } else if (a.type == RealType) {
            if (b.r == 0.0) HandleErrorAt(73, b.pos);
            else a.r = checkReal(a.r / b.r, b.pos);
        } else {
            if (b.i == 0) {
                HandleErrorAt(73, b.pos);
            } else if (a.i == INT32_MIN && b.i == -1) {
                // INT32_MIN / -1 would overflow, so the quotient stays INT32_MIN and the remainder
                // becomes 0.
                CS.CRemainder = 0;
            } else {
                // Division truncates toward zero, and the remainder takes the dividend's sign:
                // -7/2 gives -3 with remainder -1.
                CS.CRemainder = a.i % b.i;
                a.i = a.i / b.i;
            }
        }
    }
    return a;
}

inline CVal Compiler::CALGEXP()
{
    CVal a = CTERM();
    while (IsSym('+') || IsSym('-')) {
        bool add = IsSym('+');
        RATOM();
        CVal b = CTERM();
        if (a.type != b.type) {
            HandleErrorAt(46, b.pos);
            continue;
        }
        if (a.type == RealType) a.r = checkReal(add ? a.r + b.r : a.r - b.r, b.pos);
        else a.i = add ? wrapAdd(a.i, b.i) : wrapSub(a.i, b.i);
    }
    return a;
}

inline bool Compiler::isRelation()
{
    return IsSym('=') || IsSym('#') || IsSym('<') || IsSym('>') || IsWord(LESYM) || IsWord(GESYM);
}

inline CVal Compiler::CLOGEXP()
{
    DepthGuard guard(*this);
    if (IsSym('~') || IsWord(NOTSYM)) {
        SrcPos start = CS.TokenInfo;
        RATOM();
        CVal v = CLOGEXP();
        if (needInt(v)) v.i = ~v.i;
        v.pos = start;
        return v;
    }
    CVal a = CALGEXP();
    if (isRelation()) {
        std::uint16_t op = CS.ATOM;
        bool le = IsWord(LESYM), ge = IsWord(GESYM);
        // Single-character relations are told apart by the atom's low byte; <= and >= are word
        // atoms tested above.
        char c = static_cast<char>(op & 0xFF);
        RATOM();
        CVal b = CALGEXP();
        if (a.type != b.type) {
            HandleErrorAt(46, b.pos);
            CVal none{IntegerType, 0, 0.0, CS.TokenInfo};
            none.pos = a.pos;
            return none;
        }
        bool r = false;
        if (a.type == RealType) {
            // Warning 2 flags equality tests between reals.
            if (!le && !ge && (c == '=' || c == '#')) DisplayWarning(2);
            if (le) r = a.r <= b.r;
            else if (ge) r = a.r >= b.r;
            else if (c == '=') r = a.r == b.r;
            else if (c == '#') r = a.r != b.r;
            else if (c == '<') r = a.r < b.r;
            else r = a.r > b.r;
        } else {
            if (le) r = a.i <= b.i;
            else if (ge) r = a.i >= b.i;
            else if (c == '=') r = a.i == b.i;
            else if (c == '#') r = a.i != b.i;
            else if (c == '<') r = a.i < b.i;
            else r = a.i > b.i;
        }
        CVal v{IntegerType, 0, 0.0, CS.TokenInfo};
        // True is -1 (all bits set) and false 0, so the bitwise and, or and not also act as
        // logical ones.
        v.i = r ? -1 : 0;
        v.pos = a.pos;
        return v;
    }
    return a;
}

inline CVal Compiler::CBOOLTERM()
{
    CVal a = CLOGEXP();
    while (IsSym('&') || IsWord(ANDSYM)) {
        RATOM();
        CVal b = CLOGEXP();
        if (needInt(a) && needInt(b)) a.i &= b.i;
    }
    return a;
}

inline CVal Compiler::cexpr()
{
    DepthGuard guard(*this);
    if (IsWord(IFSYM)) {
        SrcPos start = CS.TokenInfo;
        RATOM();
        CVal c = cexpr();
        needInt(c);
        if (IsWord(THENYM)) RATOM();
        else HandleError(22);
        CVal a = cexpr();
        if (IsWord(ELSEYM)) RATOM();
        else HandleError(30);
        CVal b = cexpr();
        if (a.type != b.type) HandleErrorAt(46, b.pos);
        // Both branches are parsed and folded, and the condition's low byte picks one: 256 counts
        // as false. A real condition always picks the else value.
        CVal r = (c.type == IntegerType && (c.i & 0xFF) != 0) ? a : b;
        r.pos = start;
        return r;
    }
    CVal a = CBOOLTERM();
    while (IsSym('!') || IsWord(ORSYM) || IsSym('|') || IsWord(XORSYM)) {
        // '!' and OR give inclusive or; '|' and XOR give exclusive or.
        bool isOr = IsSym('!') || IsWord(ORSYM);
        RATOM();
        CVal b = CBOOLTERM();
        if (needInt(a) && needInt(b)) a.i = isOr ? (a.i | b.i) : (a.i ^ b.i);
    }
    return a;
}



void Compiler::CONEXPRESS()
{
    std::feclearexcept(FE_ALL_EXCEPT);
    CVal v = cexpr();
    // The result goes out through FACTYP and, by type, IATOM or RLATOM. The untaken one keeps its
    // old value.
    CS.FACTYP = v.type;
    CS.FacPos = v.pos;
    CS.FacFaulty = false;
    if (v.type == RealType) CS.RLATOM = v.r;
    else CS.IATOM = v.i;
}

// Folds the size of a type keyword, literal or named item: 1 for char or addr, 4 for int or short,
// 8 for real, the record size for record kinds, and 4 for other defined names. Kinds without a
// size report error 26.
std::int32_t Compiler::GetSizeOfValue()
{
    // current token: sizeof
    RATOM();
    if (!IsSym('(')) {
        HandleError(39);
        return 0;
    }
    RATOM();
    std::int32_t size = 0;
    bool ok = true;
    if (IsWord(CHARYM) || IsWord(ADRSYM)) size = 1;
    else if (IsWord(INTSYM) || IsWord(SHTSYM)) size = 4;
    else if (IsWord(REALYM)) size = 8;
    else if (CS.ATYPE == INTCON) size = 4;
    else if (CS.ATYPE == REALCON) size = 8;
    else if (CS.ATYPE == IDENTIFIER) {
        LOOKUP();
        int k = CS.IDTYPE;
        if (k == UNDEF) {
            ErrorAtToken(10, IdentName());
        } else if (k == 1 || k == 21) {
            size = 1;
        } else if (k == 4 || k == 6 || k == 8 || k == 12 || k == 14 || k == 16 || k == 18 || k == 20) {
            size = 8;
        } else if (k == 23 || k == 24 || k == 25) {
            size = CS.StructSize;
        } else if (k == 2 || k == 9 || k == 10) {
            ErrorAtToken(26, "Has no size");
        } else {
            size = 4;
        }
    } else {
        ErrorAtToken(26, "Has no size");
        ok = false;
    }
    // The operand token is skipped unless it is already ')'. After an unsizable token nothing is
    // skipped, and expectClose reports the missing ')'.
    if (ok && !IsSym(')')) RATOM();
    expectClose();
    return size;
}

// ------------------------------------------------------------ run time




void Compiler::intCheck()
{
    // An operand already reported faulty is not reported again.
    if (CS.FACTYP != IntegerType && !CS.FacFaulty) HandleErrorAt(47, CS.FacPos);
}

// Sets FacPos to where the expression being compiled began, when it is done.
// and whether an error was reported inside it (its type is then not checked
// again: one fault, one message).
// (Positions here are copied field by field: they are written so, and a
// whole read of parts written just before stalls.)
[[gnu::always_inline]] inline SrcPos fieldCopy(const SrcPos& p)
{
    SrcPos r;
    r.Source = p.Source;
    r.Line = p.Line;
    r.Column = p.Column;
    return r;
}
[[gnu::always_inline]] inline void fieldStore(SrcPos& to, const SrcPos& p)
{
    to.Source = p.Source;
    to.Line = p.Line;
    to.Column = p.Column;
}

// On any return path, the destructor publishes where the expression began and whether an error was
// reported inside it. This overwrites what inner calls set: for "-x", FacPos ends at the '-', not
// at x.
struct ExprStart {
    explicit ExprStart(TCompState& s) : CS(s) {}
    TCompState& CS;
    // CS is declared before these members, so it is bound before their initializers read it.
    SrcPos pos = fieldCopy(CS.TokenInfo);
    std::int32_t errors = CS.ERRCNT;
    bool faulty() const { return CS.ERRCNT != errors; }
    ~ExprStart()
    {
        fieldStore(CS.FacPos, pos);
        CS.FacFaulty = CS.ERRCNT != errors;
    }
};

// The same for an expression whose first operand has just been compiled: it
// began where that operand began (the operand's FacPos), and an error
// reported inside it so far is one reported inside the operand. Taken only
// when an operator follows; without one the operand's FacPos and FacFaulty
// are already the expression's.
struct OperandStart {
    explicit OperandStart(const TCompState& s) : pos(fieldCopy(s.FacPos)), before(s.FacFaulty), errors(s.ERRCNT) {}
    SrcPos pos;
    bool before;
    std::int32_t errors;
    // Faulty when the first operand was faulty or any error was counted since it was captured.
    bool faulty(const TCompState& s) const { return before || s.ERRCNT != errors; }
    void finish(TCompState& s) const
    {
        fieldStore(s.FacPos, pos);
        s.FacFaulty = faulty(s);
    }
};

// The bytes of a string constant, starting at a fresh address record; the
// current token is the opening double quote and InChar its first character.
inline std::int32_t Compiler::stringData()
{
    // Reads a string literal character by character from InChar, emits its bytes as data at the
    // current address, then reads the next token. Returns the string's address.
    std::string bytes;
    SrcPos quote = CS.TokenInfo;
    int c = CS.InChar;
    while (c != '"') {
        // End of file (26) inside a string gets error 63 at the opening quote, and the compile is
        // stopped.
        if (c == 26) {
            HandleErrorAt(63, quote);
            StopCompile();
        }
        if (c == '^') {
            int d = GetSourceChar();
            if (d == 26) {
                c = d;
                continue;
            }
            // A caret escape makes a control code: ^M and ^m both give 13, while ^^ stays '^'. A
            // caret at end of file goes round the loop and takes the end-of-file path.
            if (d >= '@' && d <= '_' && d != '^') d -= 64;
            else if (d >= 96 && d <= '~') d -= 96;
            bytes.push_back(static_cast<char>(d));
        } else {
            // Warning 3 flags control characters other than CR, LF and tab, and DEL.
            if ((c < 32 && c != 13 && c != 10 && c != 9) || c == 127) DisplayWarning(3);
            bytes.push_back(static_cast<char>(c));
        }
        c = GetSourceChar();
    }
    std::int32_t at = CS.I2LPC;
    EmitOrigin(at);
    if (CS.STRTERM) {
        if (bytes.empty()) {
            // The empty string of the MSB convention is one byte 0xA0.
            EmitRawByte(0xA0);
        } else {
            for (char ch : bytes) EmitRawByte(static_cast<std::uint8_t>(ch));
            std::int32_t end = CS.I2LPC;
            // With the MSB convention, the last byte is written again at its own address with bit
            // 7 set, after an origin record for that address. "AB" thus ends as 'A', 0xC2.
            EmitOrigin(end - 1);
            CS.I2LPC = end - 1;
            EmitRawByte(static_cast<std::uint8_t>(bytes.back() | 0x80));
        }
    } else {
        for (char ch : bytes) EmitRawByte(static_cast<std::uint8_t>(ch));
        EmitRawByte(0);
    }
    // OLDPC -1 can never equal I2LPC, so the next instruction starts with an origin record.
    CS.OLDPC = -1;
    // GETCH moves past the closing quote, which was read as a character, before the next token is
    // taken.
    GETCH();
    RATOM();
    return at;
}

struct Elem {
    bool isAddr = false;
    std::int32_t addr = 0;
    std::int32_t i = 0;
    double r = 0.0;
};

// An array constant "[e1, e2, ...]": nested data first, then the table.
inline std::int32_t Compiler::arrayData(bool& isReal)
{
    // Nested strings and arrays emit their data as they are parsed, so it lies before this table
    // and each element holds only its address. The first element sets the table's type, and a
    // differing element gets error 46.
    DepthGuard guard(*this);
    RATOM(); // "["
    std::vector<Elem> elems;
    int type = -1;
    if (IsSym(']')) {
        RATOM();
    } else {
        for (;;) {
            Elem e;
            int t;
            SrcPos epos = CS.TokenInfo;
            if (IsSym('"')) {
                e.isAddr = true;
                e.addr = stringData();
                t = IntegerType;
            } else if (IsSym('[')) {
                bool nestedReal = false;
                e.isAddr = true;
                e.addr = arrayData(nestedReal);
                // A nested real array counts as real, so its address takes an 8-byte slot in the
                // enclosing table.
                t = nestedReal ? RealType : IntegerType;
            } else {
                CONEXPRESS();
                t = CS.FACTYP;
                if (t == RealType) e.r = CS.RLATOM;
                else e.i = CS.IATOM;
            }
            if (type < 0) type = t;
            else if (t != type) HandleErrorAt(46, epos);
            elems.push_back(e);
            if (IsSym(',')) {
                RATOM();
                continue;
            }
            if (IsSym(']')) RATOM();
            else HandleError(50);
            break;
        }
    }
    // An empty array has type -1, so it is an integer table of no bytes.
    isReal = type == RealType;
    std::int32_t at = CS.I2LPC;
    EmitOrigin(at);
    for (const Elem& e : elems) {
        if (e.isAddr) {
            // a relocated address, padded to 8 bytes in a real table
            EmitAddressWord(e.addr);
            // Padding keeps every slot of a real table 8 bytes wide.
            if (isReal)
                for (int k = 0; k < 4; ++k) EmitRawByte(0);
        } else if (isReal) {
            double v = type == RealType ? e.r : static_cast<double>(e.i);
            std::uint64_t bits;
            std::memcpy(&bits, &v, 8);
            for (int k = 0; k < 8; ++k) EmitRawByte(static_cast<std::uint8_t>(bits >> (8 * k)));
        } else {
            std::uint32_t u = static_cast<std::uint32_t>(type == IntegerType ? e.i : 0);
            // Integer elements are written least significant byte first.
            for (int k = 0; k < 4; ++k) EmitRawByte(static_cast<std::uint8_t>(u >> (8 * k)));
        }
    }
    CS.OLDPC = -1;
    return at;
}

inline void Compiler::indexList(int between)
{
    // current token "(": compiles integer indices separated by ",", with
    // `between` emitted between two indices; leaves the ")" checked.
    RATOM();
    for (;;) {
        BOOLEXP();
        intCheck();
        if (IsSym(',')) {
            GEN(between, 0, 0, 0);
            RATOM();
            continue;
        }
        break;
    }
}

void Compiler::closeParen()
{
    if (IsSym(')')) RATOM();
    else HandleError(44);
}



// Field name after "R(i)": reads ".F" from the look-ahead and looks up "R.F".
// Returns false when no field follows.
bool Compiler::ReadFieldAfterIndex(const std::string& root)
{
    // The field is read straight from the character look-ahead, since no token past ')' has been
    // read yet. The name is root plus ".F…", cut and space-padded to SIGCHAR as symbol names are,
    // and '.' is accepted so longer field paths stay one name.
    if (CS.InChar != '.') return false;
    CS.IdentInfo = InCharPos();
    std::string id = root;
    while ((CS.InChar >= 'A' && CS.InChar <= 'Z') || (CS.InChar >= 'a' && CS.InChar <= 'z') ||
           (CS.InChar >= '0' && CS.InChar <= '9') || CS.InChar == '_' || CS.InChar == '.') {
        if (id.size() < SIGCHAR) id.push_back(static_cast<char>(CS.InChar));
        GETCH();
    }
    id.resize(SIGCHAR, ' ');
    CS.IDENT = id;
    LOOKUP();
    return true;
}

// The address sequence for "R(i, ...)" and "R(i, ...).F(j, ...)". The current
// token is the "(" after the record's name (already looked up). Returns the
// final type (1, 3, 4 or 23) and whether the field took indices.
StructAccess Compiler::PushStructAddress()
{
    // The emitted sequence is: a load of the variable and its element size, then each index with
    // PINS and the size again between indices. A field with indices adds 0 and PISA, then its
    // indices the same way; the field offset (0 if there is no field) comes last.
    StructAccess sa;
    int lev = CS.LEV;
    std::int32_t off = CS.VAL;
    int typeIndex = CS.StructIndex;
    int rootType = CS.StructType;
    std::string root = CS.StructBase;
    // The element is what the looked-up name denotes: the whole record for
    // "R(i)", the component for "R.F(i)" (a field holding an array address).
    std::int32_t elemSize = CS.StructComp.empty() ? CS.GetVariableSize(typeIndex, "") : CS.StructSize;
    // An address variable indexes bytes, so its element size is 1.
    if (rootType == ADDRVAR) elemSize = 1;
    GEN(opLOD, lev, off, 10);
    GENIMM(elemSize);
    RATOM(); // "("
    for (;;) {
        BOOLEXP();
        intCheck();
        if (IsSym(',')) {
            GEN(opPINS, 0, 0, 0);
            GENIMM(elemSize);
            RATOM();
            continue;
        }
        break;
    }
    sa.finalType = rootType == 0 ? USRTYPE : rootType;
    sa.size = elemSize;
    sa.typeIndex = typeIndex;
    std::int32_t fieldOffset = 0;
    if (!IsSym(')')) {
        HandleError(44);
        // A missing ')' still pushes a zero offset, so the caller's load finds the sequence
        // complete.
        GENIMM(0);
        return sa;
    }
    if (ReadFieldAfterIndex(root)) {
        if (CS.IDTYPE == UNDEF) {
            HandleErrorAt(10, CS.IdentInfo, IdentName());
            sa.ok = false;
        } else {
            fieldOffset = CS.StructOffset;
            sa.finalType = CS.StructType == 0 ? USRTYPE : CS.StructType;
            sa.size = CS.StructSize;
            if (sa.finalType == USRTYPE) sa.typeIndex = CS.StructCompIndex;
        }
        RATOM();
        if (IsSym('(')) {
            sa.fieldIndexed = true;
            GENIMM(0);
            GEN(opPISA, 0, 0, 0);
            // A field's indices step 1 byte for an address field, 8 for a real field, and
            // otherwise the field's size.
            std::int32_t fsize = sa.finalType == ADDRVAR ? 1 : (sa.finalType == RLVAR ? 8 : sa.size);
            GENIMM(fsize);
            RATOM();
            for (;;) {
                BOOLEXP();
                intCheck();
                if (IsSym(',')) {
                    GEN(opPINS, 0, 0, 0);
                    GENIMM(fsize);
                    RATOM();
                    continue;
                }
                break;
            }
            closeParen();
        }
    } else {
        RATOM(); // ")"
    }
    GENIMM(fieldOffset);
    return sa;
}



// The user-type index of the record (or record component) just looked up.
inline int Compiler::lookupTypeIndex()
{
    // Gives -1 when the looked-up component is not itself a record type.
    if (CS.StructComp.empty()) return CS.StructIndex;
    return CS.StructType == USRTYPE ? CS.StructCompIndex : -1;
}

inline void Compiler::recordWords(int lev, std::int32_t off, std::int32_t size)
{
    // Loads the record word by word: a 12-byte record at offset 20 loads offsets 20, 24 and 28.
    for (std::int32_t k = 0; k < size / 4; ++k) GEN(opLOD, lev, off + 4 * k, 10);
}

// Record variable as a value: R, R.F, R(i...), R(i...).F(j...).
inline void Compiler::recordFactor()
{
    SetTag(CS.SYMNUM, 1);
    int lev = CS.LEV;
    std::int32_t off = CS.VAL;
    int stype = CS.StructType == 0 ? USRTYPE : CS.StructType;
    std::int32_t size = CS.StructSize;
    int typeIndex = lookupTypeIndex();
    RATOM();
    if (IsSym('(')) {
        StructAccess sa = PushStructAddress();
        // The element load follows the final type, and the field-indexed flag selects the variant
        // (the opcode itself, or VAL 1 rather than 0).
        switch (sa.finalType) {
        case ADDRVAR:
            if (sa.fieldIndexed) GEN(opLIBS, 0, 0, 0);
            else GEN(opLIIS, 0, 0, 2);
            CS.FACTYP = IntegerType;
            break;
        case RLVAR:
            GEN(opLIRS, 0, sa.fieldIndexed ? 1 : 0, 2);
            CS.FACTYP = RealType;
            break;
        case USRTYPE:
            // A record value gets its size pushed before LSX; FacSize and FacIndex carry its size
            // and type index to the caller.
            GENIMM(sa.size);
            GEN(opLSX, 0, 0, 0);
            CS.FACTYP = RecordType;
            CS.FacSize = sa.size;
            CS.FacIndex = sa.typeIndex;
            break;
        default:
            GEN(opLIIS, 0, sa.fieldIndexed ? 1 : 0, 2);
            CS.FACTYP = IntegerType;
            break;
        }
        return;
    }
    if (stype == RLVAR) {
        GEN(opFLOD, lev, off, 10);
        CS.FACTYP = RealType;
    } else if (stype == USRTYPE) {
        recordWords(lev, off, size);
        CS.FACTYP = RecordType;
        CS.FacSize = size;
        CS.FacIndex = typeIndex;
    } else {
        GEN(opLOD, lev, off, 10);
        CS.FACTYP = IntegerType;
    }
}

inline void Compiler::nameFactor()
{
    LOOKUP();
    int kind = CS.IDTYPE;
    if (kind == UNDEF) {
        ErrorAtToken(10, IdentName());
        RATOM();
        // The indices of an undefined name are still compiled, so parsing resumes after ')' with
        // an integer result.
        if (IsSym('(')) {
            indexList(opDBX);
            closeParen();
        }
        CS.FACTYP = IntegerType;
        return;
    }
    SetTag(CS.SYMNUM, 1);
    int lev = CS.LEV;
    std::int32_t val = CS.VAL;
    switch (kind) {
    case ADDRVAR:
    case INVAR:
    case RLVAR: {
        RATOM();
        GEN(kind == RLVAR ? opFLOD : opLOD, lev, val, 10);
        CS.FACTYP = kind == RLVAR ? RealType : IntegerType;
        if (IsSym('(')) {
            // For "A(i,j)" on an integer array this gives LOD A, i, DBX, j, DBX. Between indices
            // reals use TRI and the others DBX; the final op is LDX for an address variable.
            indexList(kind == RLVAR ? opTRI : opDBX);
            GEN(kind == ADDRVAR ? opLDX : (kind == INVAR ? opDBX : opTRI), 0, 0, 0);
            closeParen();
            CS.FACTYP = kind == RLVAR ? RealType : IntegerType;
        }
        return;
    }
    case INCON:
        RATOM();
        // A named integer constant is compiled as an immediate, with no load.
        GENIMM(val);
        CS.FACTYP = IntegerType;
        return;
    case RLCON:
        RATOM();
        GENREAL((val >= 0 && val < RLMAX) ? CS.RLTBL[val] : 0.0);
        CS.FACTYP = RealType;
        return;
    case INSEG:
    case RLSEG:
    case ADSEG:
    case SHSEG: {
        RATOM();
        GEN(opLOD, lev, val, 10);
        CS.FACTYP = IntegerType;
        if (IsSym('(')) {
            RATOM();
            BOOLEXP();
            intCheck();
            GEN(opDBX, 0, 0, 0);
            if (IsSym(',')) {
                RATOM();
                BOOLEXP();
                intCheck();
                // One index only applies DBX. A second index selects the segment's typed load, and
                // the result is real for real and short segments.
                int op = kind == INSEG ? opLDSI : kind == RLSEG ? opLDSR : kind == ADSEG ? opLDSB : opLSHORT;
                GEN(op, 0, 0, 0);
                CS.FACTYP = (kind == RLSEG || kind == SHSEG) ? RealType : IntegerType;
            }
            closeParen();
        }
        return;
    }
    case USRTYPE: recordFactor(); return;
    case USRPROC:
    case USROPROC: {
        // Size and type index are read before PROCAL, which parses arguments and so may look up
        // other names.
        std::int32_t size = CS.StructSize;
        int typeIndex = CS.StructIndex;
        PROCAL(true);
        CS.FacSize = size;
        CS.FacIndex = typeIndex;
        // The returned record is taken with the same LSX load as an indexed record: size, two
        // zeros and size pushed after a level-0 load.
        GEN(opLOD, 0, 0, 10);
        GENIMM(size);
        GENIMM(0);
        GENIMM(0);
        GENIMM(size);
        GEN(opLSX, 0, 0, 0);
        CS.FACTYP = RecordType;
        return;
    }
    default: {
        PROCAL(true);
        // For the other callable kinds, kinds below 15 load the result from level 0, offset 0. Odd
        // kinds yield integers and even kinds reals.
        if (kind < 15) GEN(kind % 2 ? opLOD : opFLOD, 0, 0, 10);
        CS.FACTYP = kind % 2 ? IntegerType : RealType;
        return;
    }
    }
}

// "@" V or "addr" V.
inline void Compiler::addressFactor(bool at)
{
    // '@' on a real or a record gives the value's type, through IMS steps; "addr" always gives an
    // integer address.
    RATOM();
    if (CS.ATYPE != IDENTIFIER) {
        HandleError(45);
        CS.FACTYP = IntegerType;
        return;
    }
    LOOKUP();
    int kind = CS.IDTYPE;
    if (kind == UNDEF) {
        ErrorAtToken(10, IdentName());
        RATOM();
        CS.FACTYP = IntegerType;
        return;
    }
    SetTag(CS.SYMNUM, 2);
    // Tag 2 marks the symbol's address as taken; warning 9 is shown when the symbol's tag already
    // has bit 4 set.
    if (CS.SYMTAG[CS.SYMNUM] & 4) DisplayWarning(9);
    int lev = CS.LEV;
    std::int32_t val = CS.VAL;
    if (kind == USRTYPE) {
        int stype = CS.StructType == 0 ? USRTYPE : CS.StructType;
        std::int32_t size = CS.StructSize;
        int typeIndex = lookupTypeIndex();
        RATOM();
        if (IsSym('(')) {
            StructAccess sa = PushStructAddress();
            // A field that took indices holds the address of its elements:
            // its element's address is reached indirectly, as its loads do.
            if (!at) {
                GEN(sa.fieldIndexed ? opPIIA : opPISA, 0, 0, 0);
                CS.FACTYP = IntegerType;
                return;
            }
            switch (sa.finalType) {
            case RLVAR:
                GEN(sa.fieldIndexed ? opPIIA : opPISA, 0, 0, 0);
                GEN(opIMS, 0, 0, 2);
                CS.FACTYP = RealType;
                break;
            case USRTYPE:
                GEN(opPISA, 0, 0, 0);
                if (sa.size >= 8)
                    for (std::int32_t k = 0; k < sa.size / 4 - 1; ++k) GEN(opIMS, 0, 0, 2);
                CS.FACTYP = RecordType;
                CS.FacSize = sa.size;
                CS.FacIndex = sa.typeIndex;
                break;
            default:
                GEN(sa.fieldIndexed ? opPIIA : opPISA, 0, 0, 0);
                CS.FACTYP = IntegerType;
                break;
            }
            return;
        }
        GEN(opADR, lev, val, 10);
        CS.FACTYP = IntegerType;
        if (at) {
            if (stype == RLVAR) {
                GEN(opIMS, 0, 0, 2);
                CS.FACTYP = RealType;
            } else if (stype == USRTYPE) {
                if (size >= 8)
                    for (std::int32_t k = 0; k < size / 4 - 1; ++k) GEN(opIMS, 0, 0, 2);
                CS.FACTYP = RecordType;
                CS.FacSize = size;
                CS.FacIndex = typeIndex;
            }
        }
        return;
    }
    // Only variables and segments can have their address taken; any other kind gets error 43, and
    // its token is skipped.
    if (kind != ADDRVAR && kind != INVAR && kind != RLVAR && !(kind >= INSEG && kind <= SHSEG)) {
        ErrorAtToken(43);
        RATOM();
        CS.FACTYP = IntegerType;
        return;
    }
    RATOM();
    bool real = kind == RLVAR;
    if (IsSym('(')) {
        GEN(opLOD, lev, val, 10);
        indexList(real ? opTRX : opDBX);
        // An indexed address uses TRX or DBX between indices, then ADD for a byte array, TRA for
        // reals or DBA for integers.
        GEN(kind == ADDRVAR ? opADD : (real ? opTRA : opDBA), 0, 0, 0);
        closeParen();
    } else {
        GEN(opADR, lev, val, 10);
    }
    CS.FACTYP = IntegerType;
    if (at && real) {
        GEN(opIMS, 0, 0, 2);
        CS.FACTYP = RealType;
    }
}

inline void Compiler::funcFactor()
{
    // The argument's type picks the integer or real opcode, and sq, abs and sqrt keep that type.
    // fix on an integer reports error 37 but still emits FIX.
    std::uint16_t fn = CS.ATOM;
    RATOM();
    if (!IsSym('(')) {
        HandleError(39);
        CS.FACTYP = IntegerType;
        return;
    }
    RATOM();
    BOOLEXP();
    bool real = CS.FACTYP == RealType;
    switch (fn) {
    case SQSYM: GEN(real ? opFSQR : opSQR, 0, 0, 0); break;
    case ABSSYM: GEN(real ? opFABS : opABS, 0, 0, 0); break;
    case SQRTYM: GEN(real ? opFSQRT : opSQRT, 0, 0, 0); break;
    case FIXSYM:
        if (!real) HandleErrorAt(37, CS.FacPos);
        GEN(opFIX, 0, 0, 0);
        CS.FACTYP = IntegerType;
        break;
    case FLOSYM:
        intCheck();
        GEN(opFLOAT, 0, 0, 0);
        CS.FACTYP = RealType;
        break;
    case EXTSYM:
        intCheck();
        GEN(opEXT, 0, 0, 0);
        break;
    case SWAPYM:
        intCheck();
        GEN(opSWAP, 0, 0, 0);
        break;
    case REMSYM:
        intCheck();
        GEN(opREM, 0, 0, 0);
        CS.FACTYP = IntegerType;
        break;
    default: break;
    }
    closeParen();
}

inline void Compiler::specialFactor()
{
    if (IsSym('"')) {
        // The string's bytes lie inline in the code: a forward jump skips them, FIX aims it past
        // them, and IMM class 7 pushes their relocated address.
        std::int32_t p = GENFWD(opJMP);
        std::int32_t at = stringData();
        FIX(p);
        GEN(opIMM, 0, at, 7);
        CS.FACTYP = IntegerType;
        return;
    }
    if (IsSym('(')) {
        RATOM();
        BOOLEXP();
        closeParen();
        return;
    }
    if (IsSym('[')) {
        std::int32_t p = GENFWD(opJMP);
        bool real = false;
        std::int32_t at = arrayData(real);
        FIX(p);
        if (real) {
            // A real table is pushed with FIMM class 36: its relocated address followed by a zero
            // word.
            GEN(opFIMM, 0, at, 36);
            CS.FACTYP = RealType;
        } else {
            GEN(opIMM, 0, at, 7);
            CS.FACTYP = IntegerType;
        }
        return;
    }
    if (IsWord(SQSYM) || IsWord(ABSSYM) || IsWord(SQRTYM) || IsWord(FIXSYM) || IsWord(FLOSYM) || IsWord(EXTSYM) ||
        IsWord(SWAPYM) || IsWord(REMSYM)) {
        funcFactor();
        return;
    }
    if (IsWord(SIZSYM)) {
        GENIMM(GetSizeOfValue());
        CS.FACTYP = IntegerType;
        return;
    }
    if (IsSym('@') || IsWord(ADRSYM)) {
        addressFactor(IsSym('@'));
        return;
    }
    ErrorAtToken(26);
    CS.FACTYP = IntegerType;
    // Keep the parser moving unless the token is one a caller stops at.
    if (!(IsSym(';') || IsSym(')') || IsSym(']') || IsSym(',') || IsEOF() || IsWord(ENDSYM) || IsWord(BEGSYM) ||
          IsSym('[') || IsWord(THENYM) || IsWord(DOSYM) || IsWord(ELSEYM) || IsWord(OTHSYM)))
        RATOM();
}

inline void Compiler::FACTOR()
{
    DepthGuard guard(*this);
    ExprStart start(CS);
    if (IsSym('+')) {
        RATOM();
        // Warning 7 flags doubled signs such as "++" or "--".
        if (IsSym('+')) DisplayWarning(7);
        FACTOR();
        return;
    }
    if (IsSym('-')) {
        RATOM();
        if (IsSym('-')) DisplayWarning(7);
        FACTOR();
        // The negation matches the operand's type, known only once the operand is compiled.
        GEN(CS.FACTYP == RealType ? opFNEG : opNEG, 0, 0, 0);
        return;
    }
    switch (CS.ATYPE) {
    case INTCON:
        GENIMM(CS.IATOM);
        CS.FACTYP = IntegerType;
        RATOM();
        return;
    case REALCON:
        GENREAL(CS.RLATOM);
        CS.FACTYP = RealType;
        RATOM();
        return;
    case IDENTIFIER: nameFactor(); return;
    default: specialFactor(); return;
    }
}

// Reports a real operand of an integer-only operator at that operand.
// (An operand with an error reported inside it is not checked again.)
inline void Compiler::intOperands(int left, const SrcPos& leftPos, bool leftFaulty)
{
    // At most one error is reported, at the left operand if it is real, otherwise at the right
    // one.
    if (left != IntegerType && !leftFaulty) HandleErrorAt(47, leftPos);
    else if (CS.FACTYP != IntegerType && !CS.FacFaulty) HandleErrorAt(47, CS.FacPos);
}

[[gnu::always_inline]] inline void Compiler::SHIFTEXP()
{
    FACTOR();
    if (IsWord(LSLSYM) || IsWord(LSRSYM) || IsWord(ASRSYM)) {
        // This is captured before the operator is read, so it holds the left operand's start and
        // fault state.
        const OperandStart start(CS);
        int op = IsWord(LSLSYM) ? opLSL : IsWord(LSRSYM) ? opLSR : opASR;
        int left = CS.FACTYP;
        SrcPos leftPos = fieldCopy(CS.FacPos);
        bool leftFaulty = start.faulty(CS);
        RATOM();
        FACTOR();
        intOperands(left, leftPos, leftFaulty);
        GEN(op, 0, 0, 0);
        CS.FACTYP = IntegerType;
        start.finish(CS);
    }
}

// Operands of different types: reported at the right one, unless an error
// was reported inside either operand already.
inline void Compiler::binaryMixed(int left, bool faulty, int intOp, int realOp)
{
    // The opcode follows the right operand's type; a mismatch gets error 46 at the right operand
    // unless an earlier operand was faulty.
    if (left != CS.FACTYP && !faulty) HandleErrorAt(46, CS.FacPos);
    GEN(CS.FACTYP == RealType ? realOp : intOp, 0, 0, 0);
}

[[gnu::always_inline]] inline void Compiler::TERM()
{
    SHIFTEXP();
    if (!(IsSym('*') || IsSym('/'))) return;
    // Taken after the first operand, so once any operand has reported an error, later mismatches
    // in the chain are not reported.
    const OperandStart start(CS);
    do {
        bool mul = IsSym('*');
        int left = CS.FACTYP;
        RATOM();
        SHIFTEXP();
        binaryMixed(left, start.faulty(CS), mul ? opMUL : opDIV, mul ? opFMUL : opFDIV);
    } while (IsSym('*') || IsSym('/'));
    start.finish(CS);
}

[[gnu::always_inline]] inline void Compiler::ALGEXP()
{
    TERM();
    if (!(IsSym('+') || IsSym('-'))) return;
    const OperandStart start(CS);
    do {
        bool add = IsSym('+');
        int left = CS.FACTYP;
        RATOM();
        TERM();
        binaryMixed(left, start.faulty(CS), add ? opADD : opSUB, add ? opFADD : opFSUB);
    } while (IsSym('+') || IsSym('-'));
    start.finish(CS);
}

inline void Compiler::LOGEXP()
{
    DepthGuard guard(*this);
    if (IsSym('~') || IsWord(NOTSYM)) {
        ExprStart start(CS);
        RATOM();
        if (IsSym('~') || IsWord(NOTSYM)) DisplayWarning(7);
        LOGEXP();
        intCheck();
        GEN(opNOT, 0, 0, 0);
        CS.FACTYP = IntegerType;
        return;
    }
    ALGEXP();
    if (isRelation()) {
        const OperandStart start(CS);
        bool le = IsWord(LESYM), ge = IsWord(GESYM);
        char c = static_cast<char>(CS.ATOM & 0xFF);
        int left = CS.FACTYP;
        RATOM();
        ALGEXP();
        // Mixed types get error 46 at the right operand; the compare opcode follows the right
        // operand's type.
        if (left != CS.FACTYP && !start.faulty(CS)) HandleErrorAt(46, CS.FacPos);
        bool real = CS.FACTYP == RealType;
        int op;
        if (le) op = real ? opFLE : opLE;
        else if (ge) op = real ? opFGE : opGE;
        else if (c == '=') op = real ? opFEQ : opEQ;
        else if (c == '#') op = real ? opFNE : opNE;
        else if (c == '<') op = real ? opFLT : opLT;
        else op = real ? opFGT : opGT;
        // Warning 2 flags real equality, as in constant folding.
        if (real && !le && !ge && (c == '=' || c == '#')) DisplayWarning(2);
        GEN(op, 0, 0, 0);
        CS.FACTYP = IntegerType;
        start.finish(CS);
    }
}

[[gnu::always_inline]] inline void Compiler::BOOLTERM()
{
    LOGEXP();
    if (!(IsSym('&') || IsWord(ANDSYM))) return;
    const OperandStart start(CS);
    do {
        int left = CS.FACTYP;
        SrcPos leftPos = fieldCopy(CS.FacPos);
        bool leftFaulty = start.faulty(CS);
        RATOM();
        LOGEXP();
        intOperands(left, leftPos, leftFaulty);
        GEN(opAND, 0, 0, 0);
        CS.FACTYP = IntegerType;
    } while (IsSym('&') || IsWord(ANDSYM));
    start.finish(CS);
}



void Compiler::BOOLEXP()
{
    DepthGuard guard(*this);
    if (IsWord(IFSYM)) {
        ExprStart start(CS);
        RATOM();
        BOOLEXP();
        intCheck();
        // A false condition jumps to the else part, and the then part ends with a jump over it.
        // Each FIX records where its jump lands; the two branches must have the same type.
        std::int32_t p = GENFWD(opJPC);
        if (IsWord(THENYM)) RATOM();
        else HandleError(22);
        BOOLEXP();
        int t = CS.FACTYP;
        std::int32_t q = GENFWD(opJMP);
        FIX(p);
        if (IsWord(ELSEYM)) RATOM();
        else HandleError(30);
        BOOLEXP();
        // The result type is the else branch's, checked against the then branch's.
        if (CS.FACTYP != t && !start.faulty()) HandleErrorAt(46, CS.FacPos);
        FIX(q);
        return;
    }
    BOOLTERM();
    if (!(IsSym('!') || IsWord(ORSYM) || IsSym('|') || IsWord(XORSYM))) return;
    const OperandStart start(CS);
    do {
        bool isOr = IsSym('!') || IsWord(ORSYM);
        int left = CS.FACTYP;
        SrcPos leftPos = fieldCopy(CS.FacPos);
        bool leftFaulty = start.faulty(CS);
        RATOM();
        BOOLTERM();
        intOperands(left, leftPos, leftFaulty);
        // '!' and OR compile to OR, and '|' and XOR to EOR; both need integer operands.
        GEN(isOr ? opOR : opEOR, 0, 0, 0);
        CS.FACTYP = IntegerType;
    } while (IsSym('!') || IsWord(ORSYM) || IsSym('|') || IsWord(XORSYM));
    start.finish(CS);
}

} // namespace atov::compiler

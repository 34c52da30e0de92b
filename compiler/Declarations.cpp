// Declarations, procedures and frame layout.
#include "compiler/CompilerState.h"

#include <exception>

#include <algorithm>

namespace atov::compiler {



// Holds one procedure's frame layout while its declarations are compiled. DoProcedure creates one
// on its stack and points CurFrame at it, and VARDEC, FPRDEC and PROCDEC reach it only through
// CurFrame.
struct Frame {
    std::int32_t DXOFF = 0; // next free frame offset
    std::int32_t DX = 0;    // bytes declared since the last reservation
    // Counts the forward names of the current procedure group that still lack a body. FPRDEC
    // raises it, PROCDEC lowers it for a forward at or above FPBASE, and DoProcedure reports error
    // 66 if it is not zero at the end.
    int FPROCNT = 0;
    // Code address where the current group of procedure declarations begins. A forward jump below
    // it belongs to an enclosing group.
    std::int32_t FPBASE = 0;
    std::vector<std::pair<int, SrcPos>> Forwards; // forward names of this group, where declared
};


// Does nothing when no CompileEvent handler is set. Otherwise SaveReader runs first and the
// handler receives the whole compiler state.
inline void Compiler::fireEvent(TCompEventType e, const std::string& name)
{
    if (!CS.CompileEvent) return;
    SaveReader();
    CS.CompileEvent(e, name, CS);
}

// True only when the current identifier looks up to a USRTYPE symbol marked in IsTypeDef. On
// success SYMNUM is left at that symbol, and callers read CS.StructIndices[CS.SYMNUM] right after.
// On failure IDTYPE and SYMNUM are put back. IDENT is always put back.
inline bool Compiler::isUserTypeName()
{
    if (CS.ATYPE != IDENTIFIER) return false;
    std::string save = CS.IDENT;
    int sn = CS.SYMNUM;
    int savedType = CS.IDTYPE;
    // Looking a type name up must not count as a use of an unrelated name.
    LOOKUP();
    bool r = CS.IDTYPE == USRTYPE && CS.SYMNUM >= 0 && CS.IsTypeDef[CS.SYMNUM];
    if (!r) {
        CS.IDTYPE = savedType;
        CS.SYMNUM = sn;
    }
    CS.IDENT = save;
    return r;
}

// After an error in a declaration: on to its ";", which is consumed.
inline void Compiler::skipDeclaration()
{
    SKIPIT();
    if (IsSym(';')) RATOM();
}

// A declaration list must end in ";". Anything else is reported as error 41 and left unconsumed,
// so the next token is still read normally.
inline void Compiler::endOfList()
{
    if (IsSym(';')) RATOM();
    else HandleError(41);
}

// Skips "(...)" after a name, to the matching ")" on the same line.
inline void Compiler::skipParenthesised()
{
    // Reads raw characters with GETCH, not tokens, because the current token is already the "(".
    // The depth count lets nested pairs pass: in "(a(b)c)" depth goes 1, 2, 1, 0, and the loop
    // stops at the last ")". RATOM then reads the first token after it.
    if (!IsSym('(')) return;
    int depth = 1;
    for (;;) {
        int c = CS.InChar;
        // A line end or character 26 stops the skip with error 44 at that character, which is not
        // consumed.
        if (IsLineEnd(c) || c == 26) {
            HandleErrorAt(44, InCharPos());
            break;
        }
        GETCH();
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) break;
    }
    RATOM();
}

// Declares a comma list of names of one kind. Each name gets the current DXOFF as its offset. DX
// counts the plain variable bytes not yet emitted; array space advances DXOFF only, never DX.
inline void Compiler::VARDEC(int kind, int type)
{
    Frame& f = *CurFrame;
    RATOM();
    if (CS.ATYPE != IDENTIFIER) {
        HandleError(45);
        skipDeclaration();
        return;
    }
    // Declaring any variable clears OPTPROC. DoProcedure reads OPTPROC after the declarations, so
    // such a procedure is never made frameless.
    CS.OPTPROC = false;
    for (;;) {
        if (CS.ATYPE != IDENTIFIER) {
            HandleError(45);
            skipDeclaration();
            return;
        }
        // When INSERT rejects the name, the rest of the declaration is skipped and its ";" is left
        // for the caller.
        if (!INSERT(kind, CS.LEVEL, f.DXOFF, false, type)) {
            SKIPIT();
            return;
        }
        int sym = CS.SYMNUM;
        // Starts empty, and is filled below only when "(" follows the name.
        CS.ArrayDims[sym].clear();
        std::int32_t o = f.DXOFF;
        // Real variables take 8 bytes. A user type takes the size reported by GetVariableSize.
        // Every other kind, including segment kinds, takes 4.
        std::int32_t s = kind == RLVAR ? 8 : (kind == USRTYPE ? CS.GetVariableSize(type, "") : 4);
        f.DXOFF += s;
        f.DX += s;
        RATOM();
        if (IsSym('(')) {
            // Before array code is generated, the bytes counted so far are emitted with opHPI and
            // the count restarts at 0.
            if (f.DX != 0) {
                GEN(opHPI, 0, f.DX, 3);
                f.DX = 0;
            }
            // Layout example for int a(3,4): s is 4 and a itself already took 4 bytes. The first
            // dimension is not last, so t = 4*3 = 12 and DXOFF grows by 12. The last dimension
            // gives 12*4 = 48 more, so a uses 64 bytes in all.
            std::int32_t t = s;
            int dims = 0;
            RATOM();
            for (;;) {
                CONEXPRESS();
                std::int32_t d = CS.IATOM;
                // A dimension that is not an integer constant is reported as error 47 and counts
                // as 0.
                if (CS.FACTYP != IntegerType) {
                    HandleErrorAt(47, CS.FacPos);
                    d = 0;
                }
                // Only the low 16 bits are kept, so 70000 is stored as 4464.
                CS.ArrayDims[sym].push_back(static_cast<std::uint16_t>(d & 0xFFFF));
                GENIMM(d);
                ++dims;
                bool more = IsSym(',');
                // Multiplication is done in 64 bits and the result is then cut to 32 bits.
                std::int64_t tt = static_cast<std::int64_t>(t);
                if (more) {
                    tt *= d;
                    t = static_cast<std::int32_t>(tt);
                    f.DXOFF = static_cast<std::int32_t>(static_cast<std::int64_t>(f.DXOFF) + t);
                    RATOM();
                    continue;
                }
                // Address and char arrays count one byte per element in the last dimension. For
                // char c(10): s is 4, so tt = 4/4*10 = 10, and DXOFF grows by 4 + 10.
                if (kind == ADDRVAR) tt /= 4;
                tt *= d;
                f.DXOFF = static_cast<std::int32_t>(static_cast<std::int64_t>(f.DXOFF) + tt);
                break;
            }
            if (IsSym(')')) RATOM();
            else HandleError(44);
            // Operands are pushed in this order: each dimension in source order, then the
            // dimension count, then the element size (1 for address arrays), then the variable's
            // address at offset o. opMKARRAY follows them.
            GENIMM(dims);
            GENIMM(kind == ADDRVAR ? 1 : s);
            // The level is clamped at 0 because LEVEL can be negative. o is the variable's own
            // offset, taken before its size was added.
            GEN(opADR, std::max(CS.LEVEL, 0), o, 10);
            GEN(opMKARRAY, 0, 0, 0);
        }
        if (IsSym(',')) {
            RATOM();
            continue;
        }
        endOfList();
        return;
    }
}

// The word after "seg" picks the segment kind, and char and addr share ADSEG. VARDEC's first RATOM
// steps over that word. RLSEG is not RLVAR, so every segment name gets 4 bytes.
inline void Compiler::SEGDEC()
{
    RATOM();
    int kind = 0;
    if (IsWord(INTSYM)) kind = INSEG;
    else if (IsWord(CHARYM) || IsWord(ADRSYM)) kind = ADSEG;
    else if (IsWord(SHTSYM)) kind = SHSEG;
    else if (IsWord(REALYM)) kind = RLSEG;
    if (kind == 0) {
        ErrorAtToken(72);
        skipDeclaration();
        return;
    }
    VARDEC(kind, -1);
}

// Defines constants. A name with "= value" takes that value. A name without it takes counter: 0 at
// the start, or one past the last integer constant of the same list. For "def A, B=10, C;" this
// gives A=0, B=10, C=11. Real constants leave counter unchanged.
inline void Compiler::CONDEC()
{
    RATOM();
    std::int32_t counter = 0;
    for (;;) {
        if (CS.ATYPE != IDENTIFIER) {
            HandleError(45);
            skipDeclaration();
            return;
        }
        std::string ident = CS.IDENT;
        SrcPos identPos = CS.IdentInfo;
        RATOM();
        if (IsSym('=')) {
            // RATOM has already moved to the token after the name, but INSERT takes the name from
            // CS.IDENT and IdentInfo. Both are swapped back for the insert and then restored.
            std::string after = CS.IDENT;
            SrcPos afterPos = CS.IdentInfo;
            CS.IDENT = ident;
            CS.IdentInfo = identPos;
            bool ok = INSERT(INCON, CS.LEVEL, 0, false, -1);
            int sym = CS.SYMNUM;
            CS.IDENT = after;
            CS.IdentInfo = afterPos;
            RATOM();
            CONEXPRESS();
            if (ok) {
                if (CS.FACTYP == RealType) {
                    int slot = CS.NORLSY;
                    // When the real constant table is full, error 2 is reported and the last slot
                    // is overwritten.
                    if (slot >= RLMAX) {
                        HandleErrorAt(2, identPos, Trimmed(ident));
                        slot = RLMAX - 1;
                    } else {
                        CS.NORLSY += 1;
                    }
                    CS.RLTBL[slot] = CS.RLATOM;
                    CS.SYMTYP[sym] = RLCON;
                    CS.SYMVAL[sym] = slot;
                } else {
                    CS.SYMVAL[sym] = CS.IATOM;
                    // The addition is unsigned, so 2147483647 + 1 wraps to -2147483648 without
                    // signed overflow.
                    counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(CS.IATOM) + 1u);
                }
            }
        } else {
            std::string after = CS.IDENT;
            SrcPos afterPos = CS.IdentInfo;
            CS.IDENT = ident;
            CS.IdentInfo = identPos;
            INSERT(INCON, CS.LEVEL, counter, false, -1);
            CS.IDENT = after;
            CS.IdentInfo = afterPos;
            counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1u);
        }
        if (IsSym(',')) {
            RATOM();
            continue;
        }
        if (IsSym(';')) {
            RATOM();
            return;
        }
        // When neither "," nor ";" follows, an identifier is taken as the next name after warning
        // 5. Any other token, or the end of file, ends the list with error 41.
        if (IsEOF() || CS.ATYPE != IDENTIFIER) {
            HandleError(41);
            return;
        }
        DisplayWarning(5);
    }
}

// Maps one trimmed prototype item to a letter by exact text. "addr" counts only when a space or
// tab follows, so "addr x" gives 'i' and "addr" alone gives '\0'. An unknown item also gives '\0'.
inline char Compiler::protoLetter(const std::string& item)
{
    if (item == "int" || item == "char") return 'I';
    if (item == "real" || item == "short") return 'R';
    if (item == "void") return 'V';
    if (item.rfind("addr", 0) == 0 && item.size() > 4 && (item[4] == ' ' || item[4] == '\t')) return 'i';
    if (item == "@int" || item == "@char") return 'i';
    if (item == "@real" || item == "@short") return 'r';
    return '\0';
}

// After `code`, `eproc` or `ext`: an optional `real` or `int` picks the kind of
// the names that follow.
inline int Compiler::RoutineKind(int intKind, int realKind)
{
    RATOM();
    if (IsWord(REALYM)) {
        RATOM();
        return realKind;
    }
    if (IsWord(INTSYM))
        RATOM();
    return intKind;
}

// Each name is set equal to a constant from 0 to 255, which becomes its symbol value and, through
// SetInstrinsicInfo, its intrinsic number. A prototype is read only when "(" comes directly after
// the name, since InChar is the raw character that follows the token.
inline void Compiler::CODDEC()
{
    int kind = RoutineKind(ININT, RLINT);
    for (;;) {
        if (CS.ATYPE != IDENTIFIER) {
            HandleError(45);
            skipDeclaration();
            return;
        }
        std::string ident = CS.IDENT;
        SrcPos identPos = CS.IdentInfo;
        bool proto = false;
        char ret = 'V';
        std::string args;
        if (CS.InChar == '(') {
            proto = true;
            std::vector<std::string> before, after;
            bool colon = false;
            std::string item;
            GETCH();
            // Items end at ",", ":" or ")". Those before ":" give the return letter, which is the
            // first item only. Those after ":" give one letter each. For "(int: real, addr x)" ret
            // is 'I' and args is "Ri". An empty item is kept only when a "," ends it.
            for (;;) {
                int c = CS.InChar;
                // A prototype holds no "=" or ";": one of them, or the end
                // of the line, means its ")" is missing.
                if (IsLineEnd(c) || c == 26 || c == '=' || c == ';') {
                    HandleErrorAt(44, InCharPos());
                    break;
                }
                GETCH();
                if (c == ',' || c == ':' || c == ')') {
                    std::string t = Trimmed(item);
                    item.clear();
                    if (!t.empty() || c == ',') (colon ? after : before).push_back(t);
                    if (c == ':') colon = true;
                    if (c == ')') break;
                    continue;
                }
                item.push_back(static_cast<char>(c));
            }
            if (!before.empty()) ret = protoLetter(before[0]);
            // A missing or unknown return item counts as void. An unknown argument item still adds
            // a '\0' to args.
            if (ret == '\0') ret = 'V';
            for (const std::string& a : after) args.push_back(protoLetter(a));
        }
        // The prototype characters were consumed raw, so this token is the one after ")".
        RATOM();
        if (IsSym('=')) RATOM();
        else HandleError(40);
        CONEXPRESS();
        std::int32_t n = CS.IATOM;
        bool ok = true;
        // After a bad number the name is still inserted, with value 0 and no intrinsic info.
        if (CS.FACTYP != IntegerType) {
            HandleErrorAt(47, CS.FacPos);
            ok = false;
        } else if (n < 0 || n > 255) {
            HandleErrorAt(7, CS.FacPos);
            ok = false;
        }
        std::string after = CS.IDENT;
        SrcPos afterPos = CS.IdentInfo;
        CS.IDENT = ident;
        CS.IdentInfo = identPos;
        INSERT(kind, CS.LEVEL, ok ? n : 0, false, -1);
        if (ok) SetInstrinsicInfo(n, Trimmed(ident), proto, args, ret);
        CS.IDENT = after;
        CS.IdentInfo = afterPos;
        if (IsSym(',')) {
            RATOM();
            continue;
        }
        endOfList();
        return;
    }
}

// Each name gets warning 11 and is inserted with value 0. A parameter list after a name is skipped
// unread.
inline void Compiler::EXTDEC(int intKind, int realKind)
{
    int kind = RoutineKind(intKind, realKind);
    for (;;) {
        if (CS.ATYPE != IDENTIFIER) {
            HandleError(45);
            skipDeclaration();
            return;
        }
        DisplayWarning(11, ": " + IdentName());
        INSERT(kind, CS.LEVEL, 0, false, -1);
        RATOM();
        skipParenthesised();
        if (IsSym(',')) {
            RATOM();
            continue;
        }
        endOfList();
        return;
    }
}

// Declares forward names. Each name's value is the address of a jump emitted here that targets its
// own address. When the body appears, PROCDEC passes that address to FIX and sets the value to the
// body's start. The name and its position are kept in Forwards so an unmatched one can be
// reported.
inline void Compiler::FPRDEC()
{
    Frame& f = *CurFrame;
    int kind = INFPROC;
    RATOM();
    if (IsWord(REALYM)) {
        kind = RLFPROC;
        RATOM();
    } else if (IsWord(INTSYM)) {
        RATOM();
    }
    for (;;) {
        if (CS.ATYPE != IDENTIFIER) {
            HandleError(45);
            skipDeclaration();
            return;
        }
        std::int32_t at = CS.I2LPC;
        INSERT(kind, CS.LEVEL, at, false, -1);
        f.Forwards.emplace_back(CS.SYMNUM, CS.IdentInfo);
        GEN(opJMP, 0, at, 7);
        f.FPROCNT += 1;
        RATOM();
        skipParenthesised();
        if (IsSym(',')) {
            RATOM();
            continue;
        }
        endOfList();
        return;
    }
}

// Handles "type name = ...". The type symbol is inserted first with the current UserTypeIndex.
// After that, either a record with typed field lists between begin or "[" and end or "]" is built
// with AddUserType, or an alias of a basic or earlier type is made with AddAlias. In both cases
// StructIndices of the symbol is set to the new index.
inline void Compiler::HandleTypeDef()
{
    RATOM();
    if (CS.ATYPE != IDENTIFIER) {
        HandleError(45);
        skipDeclaration();
        return;
    }
    std::string ident = CS.IDENT;
    SrcPos identPos = CS.IdentInfo;
    int newIndex = CS.UserTypeIndex;
    if (!INSERT(USRTYPE, CS.LEVEL, 0, true, newIndex)) {
        SKIPIT();
        return;
    }
    int sym = CS.SYMNUM;
    RATOM();
    if (IsSym('=')) RATOM();
    else HandleError(45);
    std::string name = Trimmed(ident);
    if (IsWord(RECORDSYM)) {
        int index = 0;
        if (AddUserType(ident, index) == ueArrayFull) {
            HandleErrorAt(3, identPos, "Struct Table Full");
            SKIPIT();
            return;
        }
        CS.StructIndices[sym] = index;
        RATOM();
        // The opening begin or "[" may be left out.
        if (IsWord(BEGSYM) || IsSym('[')) RATOM();
        for (;;) {
            if (IsWord(ENDSYM) || IsSym(']')) {
                RATOM();
                break;
            }
            if (IsEOF()) {
                HandleError(62);
                StopCompile();
            }
            int fkind = 0, fuser = -1;
            if (IsWord(CHARYM) || IsWord(ADRSYM)) fkind = ADDRVAR;
            else if (IsWord(INTSYM)) fkind = INVAR;
            else if (IsWord(REALYM)) fkind = RLVAR;
            else if (isUserTypeName()) {
                fkind = USRTYPE;
                fuser = CS.StructIndices[CS.SYMNUM];
                // The check also rejects any user type whose index is not below this record's
                // index.
                if (fuser < 0 || fuser >= index) fkind = 0; // a record cannot contain itself
            }
            // An unknown field type is reported as error 72. Its token is skipped, and the loop
            // tries the next one.
            if (fkind == 0) {
                ErrorAtToken(72);
                RATOM();
                continue;
            }
            RATOM();
            for (;;) {
                if (CS.ATYPE != IDENTIFIER) {
                    HandleError(45);
                    break;
                }
                // A full subitem table is reported, and the remaining names are still read.
                if (AddSubitem(index, IdentName(), fkind, fuser) != 0) ErrorAtToken(3, "Struct Subitem Table Full");
                RATOM();
                if (IsSym(',')) {
                    RATOM();
                    continue;
                }
                break;
            }
            // The ";" after a field list may be left out.
            if (IsSym(';')) RATOM();
        }
        if (IsSym(';')) RATOM();
        else HandleError(41);
        return;
    }
    int akind = 0, auser = -1;
    if (IsWord(CHARYM) || IsWord(ADRSYM)) akind = ADDRVAR;
    else if (IsWord(INTSYM)) akind = INVAR;
    else if (IsWord(REALYM)) akind = RLVAR;
    else if (isUserTypeName()) {
        akind = USRTYPE;
        auser = CS.StructIndices[CS.SYMNUM];
        if (auser < 0 || auser >= CS.UserTypeIndex) akind = 0; // only complete types
    }
    if (akind == 0) {
        ErrorAtToken(72);
        skipDeclaration();
        return;
    }
    int index = 0;
    if (AddAlias(ident, index, akind, auser) != ueNoError) {
        HandleErrorAt(3, identPos, "Struct Table Full");
        SKIPIT();
        return;
    }
    CS.StructIndices[sym] = index;
    // Steps past the aliased type word.
    RATOM();
    RATOM(); // the token after the definition (normally ";")
}


// These are the words that DoProcedure's procedure loop handles.
inline bool Compiler::isProcedureStart() { return IsWord(FPRSYM) || IsWord(FFUNYM) || IsWord(PROCYM) || IsWord(FUNSYM) || IsWord(PUBSYM); }

// Dispatches on the current word. It covers exactly the words IsDeclarationStart accepts, plus an
// identifier naming a user type. eproc or efun inside a procedure is reported as error 68 and
// skipped.
inline void Compiler::declaration()
{
    if (IsWord(CHARYM) || IsWord(ADRSYM)) VARDEC(ADDRVAR, -1);
    else if (IsWord(INTSYM)) VARDEC(INVAR, -1);
    else if (IsWord(REALYM)) VARDEC(RLVAR, -1);
    else if (IsWord(SEGSYM)) SEGDEC();
    else if (IsWord(DEFSYM)) CONDEC();
    else if (IsWord(CODSYM)) CODDEC();
    else if (IsWord(EXTSYM)) EXTDEC(INEXT, RLEXT);
    else if (IsWord(EPRSYM) || IsWord(EFUNYM)) {
        if (CS.LEVEL > 0) {
            ErrorAtToken(68);
            RATOM();
            SKIPIT();
            if (IsSym(';')) RATOM();
        } else {
            EXTDEC(INEPRO, RLEPRO);
        }
    } else if (IsWord(TYPESYM)) HandleTypeDef();
    else if (CS.ATYPE == IDENTIFIER && isUserTypeName()) VARDEC(USRTYPE, CS.StructIndices[CS.SYMNUM]);
}

// Compiles one procedure heading and its body. If the name is an unfinished forward, that symbol
// is completed. Otherwise a new symbol is inserted, and only a non-public new procedure starts as
// a frameless candidate. LEVEL is raised for the body, and every symbol declared inside is cut
// away afterwards.
inline void Compiler::PROCDEC(bool isPublic)
{
    Frame& f = *CurFrame;
    RATOM(); // proc / func
    int kind = INPROC;
    if (IsWord(REALYM)) {
        kind = RLPROC;
        RATOM();
    } else if (IsWord(INTSYM)) {
        RATOM();
    }
    if (CS.ATYPE != IDENTIFIER) {
        HandleError(45);
        SKIPIT();
        if (IsSym(';')) RATOM();
        return;
    }
    int typeIndex = -1;
    if (isUserTypeName()) {
        typeIndex = CS.StructIndices[CS.SYMNUM];
        int st = 0, si = -1;
        CS.GetVariableType(typeIndex, "", st, si);
        // A user return type decides the kind. Address or int types give INPROC, real gives
        // RLPROC, and anything else gives USRPROC.
        kind = (st == ADDRVAR || st == INVAR) ? INPROC : (st == RLVAR ? RLPROC : USRPROC);
        CS.FuncStructInx = typeIndex;
        RATOM();
        if (CS.ATYPE != IDENTIFIER) {
            HandleError(45);
            SKIPIT();
            if (IsSym(';')) RATOM();
            return;
        }
    }
    std::string name = IdentName();
    SrcPos namePos = CS.TokenInfo;
    LOOKUP();
    int sym;
    bool frameless;
    if ((CS.IDTYPE == INFPROC || CS.IDTYPE == RLFPROC) && CS.SYMNUM >= 0) {
        sym = CS.SYMNUM;
        // A stored level of 255 stands for -1.
        int lev = CS.SYMLEV[sym] == 255 ? -1 : CS.SYMLEV[sym];
        if (lev != CS.LEVEL) HandleErrorAt(65, namePos, name);
        std::int32_t fwd = CS.SYMVAL[sym];
        FIX(fwd);
        CS.SYMVAL[sym] = CS.I2LPC;
        CS.SYMPUB[sym] = isPublic;
        // A forward carries only an int or real kind, so a USRPROC body for a forward name always
        // reports error 46.
        int declared = CS.SYMTYP[sym] == INFPROC ? INPROC : RLPROC;
        CS.SYMTYP[sym] = static_cast<std::uint8_t>(kind == USRPROC ? USRPROC : kind);
        if (declared != kind) HandleErrorAt(46, namePos, name);
        // Only forwards of the current group, those at or above FPBASE, lower the open count.
        if (fwd >= f.FPBASE) f.FPROCNT -= 1;
        frameless = false;
    } else {
        if (!INSERT(kind, CS.LEVEL, CS.I2LPC, false, typeIndex)) {
            SKIPIT();
            if (IsSym(';')) RATOM();
            return;
        }
        sym = CS.SYMNUM;
        CS.SYMPUB[sym] = isPublic;
        frameless = !isPublic;
    }
    CS.OPTPROC = frameless;
    if (isPublic) EmitLabel(name);
    int headingLevel = CS.LEVEL;
    // A heading at level -1 or 0 gives a body at level 1; a heading at level 2 gives level 3.
    CS.LEVEL = std::max(CS.LEVEL, 0) + 1; // a procedure of an internal include runs at level 1
    if (CS.LEVEL > StaticNest - 1) HandleErrorAt(5, namePos, name);
    // The rest of the heading is not interpreted.
    while (CS.InChar != ';' && !IsLineEnd(CS.InChar) && CS.InChar != 26) GETCH();
    // The heading must end in ";" on the same line. Otherwise error 41 is reported at the current
    // character.
    if (CS.InChar == ';') {
        GETCH();
    } else {
        HandleErrorAt(41, InCharPos());
    }
    RATOM();
    // Every symbol the body declares gets an index of at least c. The same c marks the scope that
    // is recorded and cut afterwards.
    int c = SymbolCount();
    int norlsy = CS.NORLSY;
    std::int32_t begin = CS.SYMVAL[sym];
    CS.ProcedureName = name;
    // A compile that stops inside the body may still leave what the body
    // declared so far (for an editor's completion), when asked to.
    struct OpenScope {
        Compiler& C;
        const std::string& Name;
        int Level, First;
        std::int32_t Begin;
        ~OpenScope()
        {
            if (!C.CS.DumpOnStop || std::uncaught_exceptions() == 0) return;
            try {
                C.AddSymbolSpace(Name, Level, Begin, C.SymbolCount(), First, C.CS.I2LPC);
                C.CutSymbols(First);
            } catch (...) {
            }
        }
    } open{*this, name, std::max(headingLevel, 0), c, begin};
    DoProcedure(sym);
    CHKUSE(c);
    if (IsSym(';')) RATOM();
    else HandleError(41);
    std::int32_t end = CS.I2LPC;
    if (CS.SymbolDump) AddSymbolSpace(name, std::max(headingLevel, 0), begin, SymbolCount(), c, end);
    CutSymbols(c);
    // Real constant slots used inside the body become free again after it.
    CS.NORLSY = norlsy;
    CS.LEVEL = headingLevel;
}



// Accepts the same words that declaration() dispatches on, and an identifier naming a user type.
bool Compiler::IsDeclarationStart()
{
    if (IsWord(CHARYM) || IsWord(ADRSYM) || IsWord(INTSYM) || IsWord(REALYM) || IsWord(SEGSYM) || IsWord(DEFSYM) ||
        IsWord(CODSYM) || IsWord(EXTSYM) || IsWord(EPRSYM) || IsWord(EFUNYM) || IsWord(TYPESYM))
        return true;
    return CS.ATYPE == IDENTIFIER && isUserTypeName();
}

// Compiles a block: the main program, or a procedure body with SSNOX as its symbol. Declarations
// and procedure groups may alternate. Each group is jumped over by a forward jump p1. Afterwards
// the frame decides between frameless and framed, the statements are compiled, and the matching
// return is emitted.
void Compiler::DoProcedure(int SSNOX)
{
    DepthGuard guard(*this);
    Frame frame;
    Frame* outer = CurFrame;
    CurFrame = &frame;
    // Puts the outer frame back on any exit, exceptions included, so the outer VARDEC never sees
    // this dead frame.
    struct Restore {
        Frame*& cur;
        Frame* f;
        ~Restore() { cur = f; }
    } restore{CurFrame, outer};

    int startUser = CS.UserTypeIndex;
    std::string baseName = CS.ProcedureName;
    // Blocks at level 0 or below start their offsets at 8 and also emit those 8 bytes. Nested ones
    // start at 0.
    frame.DXOFF = frame.DX = CS.LEVEL <= 0 ? 8 : 0;
    bool nested = false;
    bool ownOpt = CS.OPTPROC;
    for (;;) {
        while (IsDeclarationStart()) {
            // If declaration() consumed nothing, one token is skipped so the loop always moves
            // forward.
            std::uint64_t before = CS.TokenCount;
            declaration();
            if (CS.TokenCount == before) RATOM();
        }
        // This is the block's own frameless flag. Nested PROCDEC calls overwrite CS.OPTPROC, so it
        // is set back after the group.
        ownOpt = CS.OPTPROC;
        std::int32_t p1 = GENFWD(opJMP);
        frame.FPROCNT = 0;
        frame.Forwards.clear();
        frame.FPBASE = CS.I2LPC;
        while (isProcedureStart()) {
            std::uint64_t before = CS.TokenCount;
            if (IsWord(FPRSYM) || IsWord(FFUNYM)) {
                FPRDEC();
            } else if (IsWord(PUBSYM)) {
                if (CS.LEVEL > 0) ErrorAtToken(68);
                RATOM();
                if (!IsWord(PROCYM) && !IsWord(FUNSYM)) {
                    HandleError(67);
                    SKIPIT();
                    if (IsSym(';')) RATOM();
                } else {
                    nested = true;
                    PROCDEC(true);
                }
            } else {
                nested = true;
                PROCDEC(false);
            }
            if (CS.TokenCount == before) RATOM();
        }
        CS.OPTPROC = ownOpt;
        // When the group emitted nothing but the jump's own 5 bytes, the jump is removed. For
        // example, if p1 is 100 and I2LPC is 105, I2LPC goes back to 100. Otherwise the jump is
        // fixed to land here.
        if (CS.I2LPC == p1 + 5) CS.I2LPC = p1;
        else FIX(p1);
        if (!IsDeclarationStart()) break;
    }
    // Any frame bytes make the block framed, and the bytes still pending in DX are emitted.
    if (frame.DXOFF != 0) {
        CS.OPTPROC = false;
        if (frame.DX != 0) GEN(opHPI, 0, frame.DX, 3);
    }
    // A procedure with nested procedures always gets a frame.
    if (nested) CS.OPTPROC = false;
    bool frameless = CS.OPTPROC;
    // A frameless procedure's symbol moves to the matching OPT kind. A kind that is none of the
    // three is left alone.
    if (frameless && SSNOX >= 0 && SSNOX < SymbolCount()) {
        int k = CS.SYMTYP[SSNOX];
        if (k == INPROC) CS.SYMTYP[SSNOX] = INOPT;
        else if (k == RLPROC) CS.SYMTYP[SSNOX] = RLOPT;
        else if (k == USRPROC) CS.SYMTYP[SSNOX] = USROPROC;
    }
    // A frameless body is compiled one level lower and the level is raised again after it.
    if (frameless) CS.LEVEL -= 1;
    fireEvent(etAfterVarDec, baseName);
    // STKLOD and ProcSym are saved and restored, so a nested body leaves the enclosing ones
    // unchanged.
    int savedStk = CS.STKLOD;
    int savedProc = CS.ProcSym;
    CS.STKLOD = 0;
    CS.ProcSym = SSNOX;
    SSTATEMENT(CS.STKLOD);
    CS.STKLOD = savedStk;
    CS.ProcSym = savedProc;
    // The flag is set again after the statements, and it chooses opRTS for a frameless block or
    // opRET otherwise.
    CS.OPTPROC = frameless;
    GEN(frameless ? opRTS : opRET, 0, 0, 0);
    if (frameless) CS.LEVEL += 1;
    // Exits that are still pending after the body are reported once, as error 60 at FirstQuit.
    if (CS.FIXCNT != 0) {
        HandleErrorAt(60, CS.FirstQuit);
        CS.FIXCNT = 0; // reported once, not at every later procedure end
    }
    if (frame.FPROCNT != 0) {
        // Reported once, at the first forward name still without its body.
        bool reported = false;
        for (const auto& [fsym, fpos] : frame.Forwards) {
            if (fsym < SymbolCount() && (CS.SYMTYP[fsym] == INFPROC || CS.SYMTYP[fsym] == RLFPROC)) {
                HandleErrorAt(66, fpos, Trimmed(CS.SymName[fsym]));
                reported = true;
                break;
            }
        }
        if (!reported) HandleError(66);
    }
    fireEvent(etProcedureEnd, baseName);
    // The main program's types stay readable after the compile (debugger).
    if (SSNOX >= 0) TrimUserTypes(startUser);
}

} // namespace atov::compiler

// Statements and the call sequence of every kind of routine.
#include "compiler/CompilerState.h"

namespace atov::compiler {

// Compiles statements by recursive descent straight into code. Each routine reads tokens with
// RATOM, parses expressions with BOOLEXP (which leaves the value's type in FACTYP) and emits
// instructions with GEN. Forward jumps come from GENFWD and are patched by FIX once the target is
// reached; backward jumps reuse a saved I2LPC. STKLOD counts values that enclosing statements keep
// on the stack, such as a for loop's bound or a case selector. SSTK is passed down and reset to
// STKLOD by each loop, so quit and return know how many values to drop. PROCAL emits the call
// sequence for each kind of routine.
inline bool Compiler::expectWord(std::uint16_t code, int err)
{
    if (IsWord(code)) {
        RATOM();
        return true;
    }
    HandleError(err);
    // On a mismatch the error is reported and SKIPIT moves on, so callers keep parsing whether or
    // not the word was there.
    SKIPIT();
    return false;
}

inline bool Compiler::isBlockEnd() { return IsSym(']') || IsWord(ENDSYM); }

// Tokens at which a "return" or "exit" has no expression.
inline bool Compiler::noExpressionFollows()
{
    // These are the tokens that can follow a statement, so a "return" or "exit" directly before
    // one of them carries no value.
    return IsWord(ELSEYM) || IsWord(OTHSYM) || IsSym(';') || IsSym(']') || IsWord(ENDSYM) || IsWord(UNTSYM) || IsEOF();
}

inline void Compiler::dropStacked(int n)
{
    for (int k = 0; k < n; ++k) GEN(opDRP, 0, 0, 0);
}

inline int Compiler::recordTypeIndexOfTarget()
{
    // With no component path, the whole variable's record type is used. A component yields its own
    // type index only when it is itself a user type; otherwise the result is -1.
    if (CS.StructComp.empty()) return CS.StructIndex;
    return CS.StructType == USRTYPE ? CS.StructCompIndex : -1;
}

inline void Compiler::block(int SSTK)
{
    // The block may be closed by "]" or by "end", whichever word opened it.
    RATOM(); // "[" or begin
    for (;;) {
        // Each "else" or "other" at the start of a statement is reported as error 52 or 53 and
        // skipped.
        while (IsWord(ELSEYM) || IsWord(OTHSYM)) {
            ErrorAtToken(IsWord(ELSEYM) ? 52 : 53);
            RATOM();
        }
        std::uint64_t before = CS.TokenCount;
        SSTATEMENT(SSTK);
        if (IsSym(';')) {
            RATOM();
            continue;
        }
        if (isBlockEnd()) {
            RATOM();
            return;
        }
        if (IsEOF()) {
            HandleError(62);
            // StopCompile throws, so a block left open at end of file ends the compile here.
            StopCompile();
        }
        HandleError(41);
        // Error 41 treats the problem as a missing ";". If the statement consumed no token, the
        // offending token is skipped; otherwise the loop would retry it forever.
        if (CS.TokenCount == before) RATOM(); // make progress
    }
}

inline void Compiler::ifStatement(int SSTK)
{
    RATOM();
    BOOLEXP();
    intCheck();
    // The conditional jump is left open. With an else it is patched to the else branch, just past
    // jump q that lets the then branch skip over that branch; without an else it is patched to the
    // end.
    std::int32_t p = GENFWD(opJPC);
    expectWord(THENYM, 22);
    SSTATEMENT(SSTK);
    if (IsWord(ELSEYM)) {
        std::int32_t q = GENFWD(opJMP);
        FIX(p);
        RATOM();
        SSTATEMENT(SSTK);
        FIX(q);
    } else {
        FIX(p);
    }
}

inline void Compiler::whileStatement(int SSTK)
{
    // l is taken before the condition, so the backward jump at the end tests the condition again
    // on each pass.
    std::int32_t l = CS.I2LPC;
    RATOM();
    BOOLEXP();
    intCheck();
    std::int32_t p = GENFWD(opJPC);
    expectWord(DOSYM, 23);
    SSTATEMENT(SSTK);
    GEN(opJMP, 0, l, 7);
    FIX(p);
}

inline void Compiler::repeatStatement(int SSTK)
{
    std::int32_t l = CS.I2LPC;
    RATOM();
    for (;;) {
        std::uint64_t before = CS.TokenCount;
        SSTATEMENT(SSTK);
        if (IsSym(';')) {
            RATOM();
            continue;
        }
        if (IsWord(UNTSYM) || IsEOF() || CS.TokenCount == before) break;
        break;
    }
    expectWord(UNTSYM, 28);
    BOOLEXP();
    intCheck();
    // The jump goes back to l in the same way as if's jump skips its then branch: the body runs
    // again while the until condition fails.
    GEN(opJPC, 0, l, 7);
}

inline void Compiler::loopStatement()
{
    int saved = CS.FIXCNT;
    std::int32_t l = CS.I2LPC;
    RATOM();
    // The body gets the current STKLOD as its SSTK, so a quit inside it drops only values stacked
    // since this loop began.
    SSTATEMENT(CS.STKLOD);
    GEN(opJMP, 0, l, 7);
    // Every quit jump recorded since saved is patched to here, just past the backward jump.
    // Restoring FIXCNT leaves an outer loop's quits pending.
    for (int i = CS.FIXCNT - 1; i >= saved; --i) FIX(CS.FIXES[i]);
    if (CS.FIXCNT > saved) CS.FIXCNT = saved;
}

inline void Compiler::quitStatement(int SSTK)
{
    // Values stacked since the loop began are dropped before leaving it; a quit in a for body
    // inside a loop drops 1, the for's bound.
    dropStacked(CS.STKLOD - SSTK);
    if (CS.FIXCNT == 0) CS.FirstQuit = CS.TokenInfo;
    // At QUITMAX the count is clamped so that the write below stays inside FIXES.
    if (CS.FIXCNT >= QUITMAX) {
        ErrorAtToken(4);
        CS.FIXCNT = QUITMAX - 1;
    }
    CS.FIXES[CS.FIXCNT++] = GENFWD(opJMP);
    RATOM();
}

inline void Compiler::forStatement(int SSTK)
{
    RATOM();
    if (CS.ATYPE != IDENTIFIER) {
        ErrorAtToken(33);
        SKIPIT();
        return;
    }
    LOOKUP();
    int lev = 0;
    std::int32_t val = 0;
    if (CS.IDTYPE == UNDEF) {
        ErrorAtToken(10, IdentName());
    } else {
        // Only ADDRVAR and INVAR are accepted as counters. Other kinds get error 33, but compiling
        // goes on with their level and offset.
        if (CS.IDTYPE != ADDRVAR && CS.IDTYPE != INVAR) ErrorAtToken(33);
        SetTag(CS.SYMNUM, 4);
        if (CS.SYMTAG[CS.SYMNUM] & 2) DisplayWarning(9);
        lev = CS.LEV;
        val = CS.VAL;
    }
    RATOM();
    if (!IsWord(GETSYM)) {
        HandleError(21);
        SKIPIT();
        return;
    }
    RATOM();
    BOOLEXP();
    intCheck();
    // The start value is stored into the control variable before the direction word is read.
    GEN(opSTO, lev, val, 10);
    bool down = false;
    if (IsWord(TOSYM) || IsSym(',')) {
        down = false;
    } else if (IsWord(DOWNYM)) {
        down = true;
    } else {
        HandleError(24);
        SKIPIT();
        return;
    }
    RATOM();
    BOOLEXP();
    intCheck();
    // The loop head is compiled before "do" is passed, as the test of a
    // while loop is: it belongs to the row of the "for", and the body's first
    // row starts with the body, which runs on every pass.
    GEN(opLOD, lev, val, 10);
    std::int32_t l = CS.I2LPC;
    std::int32_t p = GENFWD(down ? opFORDOWN : opFOR);
    expectWord(DOSYM, 23);
    // The bound stays on the stack while the body runs; counting it in STKLOD lets a quit or
    // return inside the body drop it.
    CS.STKLOD += 1;
    SSTATEMENT(SSTK);
    CS.STKLOD -= 1;
    GEN(down ? opDEC : opINP, lev, val, 10);
    // The back jump targets the FOR or FORDOWN instruction itself, not the LOD before it, so that
    // load runs only once.
    GEN(opJMP, 0, l, 7);
    FIX(p);
}

inline void Compiler::caseStatement(int SSTK)
{
    RATOM();
    // Without a selector ("case of"), each label is a condition tested with a conditional jump.
    // With a selector, the selector stays stacked and each label is compared against it with
    // opCPJ.
    bool selector = !IsWord(OFSYM);
    if (selector) {
        BOOLEXP();
        intCheck();
    }
    expectWord(OFSYM, 48);
    if (selector) CS.STKLOD += 1;
    std::int32_t exitJump = -1;
    for (;;) {
        if (IsWord(OTHSYM) || IsWord(ELSEYM) || IsEOF() || isBlockEnd()) break;
        std::uint64_t before = CS.TokenCount;
        // labels
        std::int32_t m = -1;
        std::int32_t last;
        for (;;) {
            BOOLEXP();
            intCheck();
            last = GENFWD(selector ? opCPJ : opJPC);
            if (!IsSym(',')) break;
            RATOM();
            if (m < 0) {
                // For labels "1, 2, 3:", the first comma emits a jump at m with its target still
                // unset, and each later comma emits a jump to m. FIX(m) then points m at the arm's
                // body, so any matching label reaches it. FIX(last) moves a failed label's jump on
                // to the next label's test.
                m = CS.I2LPC;
                GEN(opJMP, 0, m, 7);
            } else {
                GEN(opJMP, 0, m, 7);
            }
            FIX(last);
        }
        if (m >= 0) FIX(m);
        if (IsSym(':')) {
            RATOM();
        } else {
            HandleError(49);
            SKIPIT();
        }
        SSTATEMENT(SSTK);
        // The first arm's exit jump is left open, and later arms jump to it. FIX(exitJump) after
        // the default arm sends the whole chain past the case.
        if (exitJump < 0) exitJump = GENFWD(opJMP);
        else GEN(opJMP, 0, exitJump, 7);
        // The last label's failure jump lands after this arm's exit jump, at the next arm or at
        // the default.
        FIX(last);
        if (IsSym(';')) RATOM();
        // The loop stops when an arm consumed no tokens, so a broken arm cannot loop forever.
        if (CS.TokenCount == before) break;
    }
    if (IsWord(OTHSYM)) {
        RATOM();
    } else if (IsWord(ELSEYM)) {
        // "else" works like "other" but draws warning 4.
        DisplayWarning(4);
        RATOM();
    } else {
        HandleError(29);
    }
    SSTATEMENT(SSTK);
    if (exitJump >= 0) FIX(exitJump);
    if (selector) {
        // Arms leave through exitJump, which is fixed just before this point, so every path
        // reaches this drop of the selector.
        GEN(opDRP, 0, 0, 0);
        CS.STKLOD -= 1;
    }
}

inline void Compiler::storeResult()
{
    if (CS.FACTYP == RealType) GEN(opFSTO, 0, 0, 10);
    else GEN(opSTO, 0, 0, 10);
}

inline void Compiler::returnStatement()
{
    RATOM();
    // Leaving the routine drops everything stacked, not only what was stacked since SSTK.
    dropStacked(CS.STKLOD);
    if (!noExpressionFollows()) {
        BOOLEXP();
        if (CS.FACTYP == RecordType) {
            // A record function returns its own type (a record function
            // nested in it has set FuncStructInx to another one since).
            const bool ownSym = CS.ProcSym >= 0 && CS.ProcSym < SymbolCount();
            const int kind = ownSym ? static_cast<int>(CS.SYMTYP[CS.ProcSym]) : static_cast<int>(UNDEF);
            const int want = (kind == USRPROC || kind == USROPROC) && CS.StructIndices[CS.ProcSym] >= 0
                                 ? CS.StructIndices[CS.ProcSym]
                                 : CS.FuncStructInx;
            // A record of another type, or an unknown target type, is error 77. The record's size
            // is then pushed for opSSHP.
            if (CS.FacIndex != want || want < 0) HandleErrorAt(77, CS.FacPos);
            GENIMM(CS.FacSize);
            GEN(opSSHP, 0, 0, 0);
        } else {
            // The value must have the function's type: the caller fetches
            // the result slot as that type.
            int own = CS.ProcSym >= 0 && CS.ProcSym < SymbolCount() ? static_cast<int>(CS.SYMTYP[CS.ProcSym]) : static_cast<int>(UNDEF);
            // FacFaulty means the expression's own error was already reported, so no type error is
            // added.
            if (CS.FacFaulty) {
                // already reported inside the value
            } else if ((own == INPROC || own == INOPT) && CS.FACTYP != IntegerType) {
                HandleErrorAt(47, CS.FacPos);
            } else if ((own == RLPROC || own == RLOPT) && CS.FACTYP != RealType) {
                HandleErrorAt(46, CS.FacPos);
            }
            storeResult();
        }
    }
    GEN(CS.OPTPROC ? opRTS : opRET, 0, 0, 0);
}

inline void Compiler::exitStatement()
{
    RATOM();
    if (!noExpressionFollows()) {
        // exit stores a value of any type without checking it, and drops nothing from the stack.
        BOOLEXP();
        storeResult();
    }
    GEN(opEXIT, 0, 0, 0);
}

inline bool Compiler::expectAssign()
{
    if (IsWord(GETSYM)) {
        RATOM();
        return true;
    }
    HandleError(21);
    SKIPIT();
    return false;
}

inline void Compiler::typeMustBe(int want)
{
    if (CS.FACTYP != want && !CS.FacFaulty) HandleErrorAt(46, CS.FacPos);
}

inline void Compiler::recordAssign()
{
    SetTag(CS.SYMNUM, 1);
    int lev = CS.LEV;
    std::int32_t off = CS.VAL;
    // Level, offset, type, size and type index are saved first because RATOM and the expressions
    // below change CS. A StructType of 0 counts as a whole user type.
    int stype = CS.StructType == 0 ? USRTYPE : CS.StructType;
    std::int32_t size = CS.StructSize;
    int typeIndex = recordTypeIndexOfTarget();
    RATOM();
    if (IsSym('(')) {
        StructAccess sa = PushStructAddress();
        GEN(sa.fieldIndexed ? opPIIA : opPISA, 0, 0, 0);
        if (!expectAssign()) return;
        BOOLEXP();
        switch (sa.finalType) {
        case ADDRVAR:
            typeMustBe(IntegerType);
            GEN(sa.fieldIndexed ? opSIBS : opSIIS, 0, 0, 0);
            break;
        case RLVAR:
            typeMustBe(RealType);
            GEN(opSIRS, 0, 0, 0);
            break;
        case USRTYPE:
            if (CS.FACTYP != RecordType || CS.FacIndex != sa.typeIndex) HandleErrorAt(77, CS.FacPos);
            GENIMM(sa.size);
            GEN(opSSX, 0, 0, 0);
            break;
        default:
            typeMustBe(IntegerType);
            GEN(opSIIS, 0, 0, 0);
            break;
        }
        return;
    }
    if (!expectAssign()) return;
    BOOLEXP();
    if (stype == RLVAR) {
        typeMustBe(RealType);
        GEN(opFSTO, lev, off, 10);
    } else if (stype == USRTYPE) {
        if (CS.FACTYP == IntegerType) {
            // An integer value is stored into the record's first word only.
            GEN(opSTO, lev, off, 10);
        } else {
            if (CS.FACTYP != RecordType || CS.FacIndex != typeIndex) HandleErrorAt(77, CS.FacPos);
            // A record value is stored word by word from the highest offset down: size 12 gives
            // stores at off+8, off+4, then off.
            for (std::int32_t k = size / 4 - 1; k >= 0; --k) GEN(opSTO, lev, off + 4 * k, 10);
        }
    } else {
        typeMustBe(IntegerType);
        GEN(opSTO, lev, off, 10);
    }
}

inline void Compiler::ASSIGN()
{
    if (CS.ATYPE != IDENTIFIER) {
        ErrorAtToken(20);
        SKIPIT();
        return;
    }
    LOOKUP();
    int kind = CS.IDTYPE;
    if (kind == UNDEF) {
        ErrorAtToken(10, IdentName());
        SKIPIT();
        return;
    }
    // A routine name starts a procedure call statement, so PROCAL is called with IsFunction false.
    if (kind >= INPROC && kind <= RLEXT) {
        SetTag(CS.SYMNUM, 1);
        PROCAL(false);
        return;
    }
    int lev = CS.LEV;
    std::int32_t val = CS.VAL;
    switch (kind) {
    case ADDRVAR:
    case INVAR:
    case RLVAR: {
        RATOM();
        bool real = kind == RLVAR;
        if (IsSym('(')) {
            SetTag(CS.SYMNUM, 1);
            GEN(opLOD, lev, val, 10);
            RATOM();
            for (;;) {
                BOOLEXP();
                intCheck();
                if (IsSym(',')) {
                    // Each extra index is folded in with opTRX or opDBX before the next one is
                    // read. Afterwards opADD, opTRA or opDBA, chosen by kind, combines the result
                    // with the loaded base.
                    GEN(real ? opTRX : opDBX, 0, 0, 0);
                    RATOM();
                    continue;
                }
                break;
            }
            GEN(kind == ADDRVAR ? opADD : (real ? opTRA : opDBA), 0, 0, 0);
            closeParen();
            if (!expectAssign()) return;
            BOOLEXP();
            typeMustBe(real ? RealType : IntegerType);
            GEN(kind == ADDRVAR ? opSTX : (real ? opSTT : opSTD), 0, 0, 0);
            return;
        }
        if (!expectAssign()) return;
        BOOLEXP();
        typeMustBe(real ? RealType : IntegerType);
        GEN(real ? opFSTO : opSTO, lev, val, 10);
        return;
    }
    case INSEG:
    case RLSEG:
    case ADSEG:
    case SHSEG: {
        RATOM();
        if (!IsSym('(')) {
            // Without an index, the segment variable itself is assigned an integer.
            if (!expectAssign()) return;
            BOOLEXP();
            typeMustBe(IntegerType);
            GEN(opSTO, lev, val, 10);
            return;
        }
        GEN(opLOD, lev, val, 10);
        RATOM();
        BOOLEXP();
        intCheck();
        if (!IsSym(',')) {
            GEN(opDBA, 0, 0, 0);
            closeParen();
            if (!expectAssign()) return;
            BOOLEXP();
            typeMustBe(IntegerType);
            GEN(opSTD, 0, 0, 0);
            return;
        }
        GEN(opDBX, 0, 0, 0);
        RATOM();
        BOOLEXP();
        intCheck();
        closeParen();
        if (!expectAssign()) return;
        BOOLEXP();
        // With two indices, RLSEG and SHSEG take a real value and the other kinds an integer; the
        // store instruction is chosen by kind.
        bool real = kind == RLSEG || kind == SHSEG;
        typeMustBe(real ? RealType : IntegerType);
        GEN(kind == INSEG ? opSTSI : kind == RLSEG ? opSTSR : kind == ADSEG ? opSTSB : opSSHORT, 0, 0, 0);
        return;
    }
    case USRTYPE: recordAssign(); return;
    default:
        // Any other kind, such as a constant, cannot start a statement, so it is error 27.
        ErrorAtToken(27);
        SKIPIT();
        return;
    }
}



void Compiler::SSTATEMENT(int SSTK)
{
    DepthGuard guard(*this);
    if (IsSym('[') || IsWord(BEGSYM)) {
        block(SSTK);
        return;
    }
    if (CS.ATYPE == SPECIAL) {
        switch (CS.ATOM) {
        case IFSYM: ifStatement(SSTK); return;
        case WHILYM: whileStatement(SSTK); return;
        case REPSYM: repeatStatement(SSTK); return;
        case LOOPYM: loopStatement(); return;
        case QUITYM: quitStatement(SSTK); return;
        case FORSYM: forStatement(SSTK); return;
        case CASEYM: caseStatement(SSTK); return;
        case RETSYM: returnStatement(); return;
        case EXITYM: exitStatement(); return;
        default: break;
        }
        // A terminator right here makes an empty statement, which emits nothing.
        if (IsEOF() || IsSym(';') || IsSym(']') || IsWord(ENDSYM) || IsWord(ELSEYM) || IsWord(OTHSYM) ||
            IsWord(UNTSYM))
            return; // empty statement
    }
    ASSIGN();
}

void Compiler::PROCAL(bool IsFunction)
{
    int kind = CS.IDTYPE;
    std::int32_t val = CS.VAL;
    int lev = CS.LEV;
    int sym = CS.SYMNUM;
    // The name's details are saved before RATOM moves past the name and changes CS.
    SrcPos namePos = CS.TokenInfo;
    RATOM(); // the name
    std::string letters;
    std::int32_t bytes = 0;
    std::vector<SrcPos> argPos;
    SrcPos closePos = CS.TokenInfo;
    if (IsSym('(')) {
        RATOM();
        for (;;) {
            bool at = IsSym('@');
            bool ad = IsWord(ADRSYM);
            argPos.push_back(CS.TokenInfo);
            BOOLEXP();
            char l;
            std::int32_t size;
            if (CS.FACTYP == RecordType) {
                size = CS.FacSize;
                // A record passed with "@" counts 4 bytes when it is smaller than 8, and its full
                // size otherwise.
                if (at && size < 8) size = 4;
            } else {
                size = CS.FACTYP == RealType ? 8 : 4;
            }
            // Each argument adds one letter for TestIntrinsic. For example, f(1, 2.0) gives
            // letters "IR" and 12 bytes, emitted below as opARG with 11.
            if (at) l = CS.FACTYP == RecordType ? 'S' : (CS.FACTYP == IntegerType ? 'i' : 'r');
            else if (ad) l = CS.FACTYP == IntegerType ? 'i' : 'd';
            else l = CS.FACTYP == IntegerType ? 'I' : (CS.FACTYP == RealType ? 'R' : 'S');
            letters.push_back(l);
            bytes += size;
            if (IsSym(',')) {
                RATOM();
                continue;
            }
            break;
        }
        closePos = CS.TokenInfo;
        closeParen();
    }
    TestIntrinsic(kind, val, letters, namePos, argPos, closePos);
    switch (kind) {
    case INPROC:
    case RLPROC:
    case INFPROC:
    case RLFPROC:
    case USRPROC:
    case INEPRO:
    case RLEPRO:
        // More than 256 bytes is error 75, and no opARG is emitted, although the call still is.
        if (bytes > 256) {
            HandleErrorAt(75, namePos, "Arguments of " + Trimmed(sym >= 0 && sym < SymbolCount() ? CS.SymName[sym] : std::string()) + " exceed 256 bytes");
        } else if (bytes > 0) {
            GEN(opARG, 0, bytes - 1, 2);
        }
        // INEPRO and RLEPRO are called by symbol number; the other kinds are called by their
        // value.
        if (kind == INEPRO || kind == RLEPRO) GEN(opCAL, lev + 1, sym, 72);
        else GEN(opCAL, lev + 1, val, 15);
        break;
    case INOPT:
    case RLOPT:
    case USROPROC:
        // These kinds take no arguments, so any argument is error 51, reported at the first one.
        if (!letters.empty()) HandleErrorAt(51, argPos.front());
        GEN(opJSR, 0, val, 7);
        break;
    case ININT:
    case RLINT: {
        std::string msg;
        TReturnError re = TestReturnErrors(val, IsFunction, msg);
        // TestReturnErrors' verdict on function or procedure use becomes error 78 or 79.
        if (re == reNeedsFunc) HandleErrorAt(78, namePos);
        else if (re == reNeedsProc) HandleErrorAt(79, namePos);
        // opSTRMOD carries 1 when STRTERM is set and 0 otherwise, ahead of the intrinsic's call.
        GEN(opSTRMOD, 0, CS.STRTERM ? 1 : 0, 2);
        GEN(opCML, 0, val, 2);
        break;
    }
    case INEXT:
    case RLEXT: GEN(opCEXT, 0, sym, 64); break;
    default: break;
    }
}

} // namespace atov::compiler

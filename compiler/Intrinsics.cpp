// Checks of intrinsic calls against their declared prototypes.
#include "compiler/CompilerState.h"

namespace atov::compiler {



// Maps a type letter to its name in messages; 'A' shares "int" with 'I', 'a' shares "@int" with
// 'i', and any other letter gives "?".
inline std::string Compiler::shown(char l)
{
    switch (l) {
    case 'I':
    case 'A': return "int";
    case 'R': return "real";
    case 'S': return "struct";
    case 'V': return "void";
    case 'i':
    case 'a': return "@int";
    case 'r': return "@real";
    case 'd': return "addr real";
    default: return "?";
    }
}

// Returns 0 when the found letter is accepted, otherwise a code that TestIntrinsicArgs casts
// straight to TIntrinsicErrors. For example, expected 'I' with found 'R' gives 3, and expected 'i'
// with found 'I' gives 4.
inline int Compiler::CompareTypes(char expected, char found)
{
    auto pick = [&](int I, int R, int S, int d, int i, int r) {
        switch (found) {
        case 'I': return I;
        case 'R': return R;
        case 'S': return S;
        case 'd': return d;
        case 'i': return i;
        case 'r': return r;
        default: return 0;
        }
    };
    // An expected letter other than I, R, i or r accepts every found letter, and inside pick any
    // found letter not listed also gives 0.
    switch (expected) {
    case 'I': return pick(0, 3, 3, 0, 0, 3);
    case 'R': return pick(3, 0, 0, 3, 3, 3);
    case 'i': return pick(4, 3, 3, 3, 0, 3);
    case 'r': return pick(3, 4, 3, 3, 3, 0);
    default: return 0;
    }
}



void Compiler::ClearIntrinsicTable()
{
    for (TIntrinsicInfo& e : CS.IntrinsicTable) e = TIntrinsicInfo{};
}

void Compiler::SetInstrinsicInfo(int Inx, const std::string& Name, bool TypeCheck, const std::string& ArgTypes, char ReturnType)
{
    // An index outside 0-255 is ignored without any error.
    if (Inx < 0 || Inx > 255) return;
    TIntrinsicInfo& e = CS.IntrinsicTable[Inx];
    e.Name = Name;
    e.TypeCheck = TypeCheck;
    e.ArgTypes = ArgTypes;
    e.ReturnType = ReturnType;
}

TIntrinsicErrors Compiler::TestIntrinsicArgs(int Inx, const std::string& Found, std::string& Msg)
{
    Msg.clear();
    if (Inx < 0 || Inx > 255) return ieNone;
    const TIntrinsicInfo& e = CS.IntrinsicTable[Inx];
    // An entry without TypeCheck, including one cleared by ClearIntrinsicTable, accepts any
    // argument list.
    if (!e.TypeCheck) return ieNone;
    // Counts are checked before types, so a type mismatch is reported only when the argument
    // counts agree.
    if (Found.size() > e.ArgTypes.size()) return ieTooMany;
    if (Found.size() < e.ArgTypes.size()) return ieTooFew;
    for (size_t k = 0; k < Found.size(); ++k) {
        int r = CompareTypes(e.ArgTypes[k], Found[k]);
        if (r != 0) {
            // Pos is 1-based; TestIntrinsic parses it back out of this text to place the error.
            Msg = "Expected: " + shown(e.ArgTypes[k]) + " Found: " + shown(Found[k]) + " Pos: " + std::to_string(k + 1);
            return static_cast<TIntrinsicErrors>(r);
        }
    }
    return ieNone;
}

TReturnError Compiler::TestReturnErrors(int Inx, bool IsFunction, std::string& Msg)
{
    Msg.clear();
    if (Inx < 0 || Inx > 255) return reNone;
    const TIntrinsicInfo& e = CS.IntrinsicTable[Inx];
    if (!e.TypeCheck) return reNone;
    // For an entry with TypeCheck set, a 'V' return must be called without a result and any other
    // return must be called with one.
    if (IsFunction && e.ReturnType == 'V') return reNeedsFunc;
    if (!IsFunction && e.ReturnType != 'V') return reNeedsProc;
    return reNone;
}

void Compiler::TestIntrinsic(int Kind, int Inx, const std::string& Found, const SrcPos& NamePos,
                   const std::vector<SrcPos>& ArgPos, const SrcPos& ClosePos)
{
    // Only calls of the ININT and RLINT kinds are checked.
    if (Kind != ININT && Kind != RLINT) return;
    std::string msg;
    // Too many: at the first argument too many; too few: where the list
    // ends; a mismatch: at the argument.
    auto argAt = [&](size_t k) { return k < ArgPos.size() ? ArgPos[k] : NamePos; };
    size_t declared = (Inx >= 0 && Inx <= 255) ? CS.IntrinsicTable[Inx].ArgTypes.size() : 0;
    switch (TestIntrinsicArgs(Inx, Found, msg)) {
    // For too many arguments the error goes to the first extra argument: with 2 declared and 3
    // given, that is ArgPos[2].
    case ieTooMany: HandleErrorAt(75, argAt(declared)); break;
    case ieTooFew: HandleErrorAt(76, ArgPos.empty() ? NamePos : ClosePos); break;
    case ieMismatch: {
        size_t at = msg.rfind("Pos: ");
        // For example, "Pos: 2" gives k = 1, so the error points at the second argument.
        size_t k = at == std::string::npos ? 0 : std::stoul(msg.substr(at + 5)) - 1;
        HandleErrorAt(77, argAt(k), msg);
        break;
    }
    // Warnings are shown without a source position.
    case ieWarning: DisplayWarning(12, msg); break;
    default: break;
    }
}

} // namespace atov::compiler

// Error and warning texts, and the one path every compiler message takes.
#include "compiler/CompilerState.h"

namespace atov {
namespace {

// Maps message numbers to texts and sends every error, warning and info message through
// SendMessage to the handler kept in CS. The error paths count the error in ERRCNT, set IgnoreI2L,
// append any extra text after " - ", and pick a position. That position is one of three: where the
// current token's scan began (moved to the previous line's end when it sits at column 0), a
// position given by the caller, or the token's own start. The handler can ask the compile to stop;
// StopCompile then marks the state stopped and throws CompileAbort to unwind the compile.
const char* errorTextRaw(int N)
{
    switch (N) {
    case 1: return "Too Many Variables ";
    case 2: return "Too Many Real Constant Names ";
    case 3: return "Too Many Names ";
    case 4: return "Too Many \"quits\" ";
    case 5: return "Too Many Static Levels ";
    case 6: return "Number Out Of Range ";
    case 7: return "Number Out Of Range ";
    case 10: return "Undeclared Name ";
    case 11: return "Name Already Declared ";
    case 20: return "Illegal Start Of A Statement ";
    case 21: return "\":=\" Expected But Not Found ";
    case 22: return "\"Then\" Expected But Not Found ";
    case 23: return "\"Do\" Expected But Not Found ";
    case 24: return "\",\", \"to\" or \"downto\" Expected But Not Found ";
    case 26: return "Illegal Factor ";
    case 27: return "Statement Starting With A Constant ";
    case 28: return "\"Until'' Expected But Not Found ";
    case 29: return "\"Other'' Expected But Not Found ";
    case 30: return "\"Else'' Expected But Not Found ";
    case 31: return "Digit Expected But Not Found ";
    case 32: return "Integer Variable Expected But Not Found ";
    case 38: return "\">\" Expected But Not Found ";
    case 39: return "\"(\" Expected But Not Found ";
    case 40: return "\"=\" Expected But Not Found ";
    case 41: return "\";\" Expected But Not Found ";
    case 42: return "Constant Expected But Not Found ";
    case 43: return "Variable Expected But Not Found ";
    case 44: return "\")\" Expected But Not Found ";
    case 45: return "Name Expected But Not Found ";
    case 46: return "Mixed Mode ";
    case 47: return "Integer Expected But Not Found ";
    case 48: return "\"Of'' Expected But Not Found ";
    case 49: return "\":\" Expected But Not Found ";
    case 50: return "\"]\" Expected But Not Found ";
    case 51: return "No Arguments Declared ";
    case 52: return "Statement Starting With \"ELSE\" ";
    case 53: return "Statement Starting With \"OTHER\" ";
    case 60: return "\"QUIT\" Not In A \"loop\" ";
    case 61: return "EOF Expected But Not Found ";
    case 62: return "EOF Inside A Block ";
    case 63: return "EOF Inside A String ";
    case 65: return "\"FPROC\" & Its \"PROC\" Not At Same Level ";
    case 66: return "\"FPROC\" Reference Not Found ";
    case 67: return "\"PROC\" Or \"FUNC\" Expected But Not Found ";
    case 68: return "\"EPROC`S And \"PUBLIC`S Must Be Global ";
    case 69: return "\"Include`s Nested Too Deep ";
    case 70: return "Bad File Spec Syntax ";
    case 71: return "File Not Found ";
    case 72: return "\"int\", \"real\", \"char,\" \"addr\" \"User Type\" Expected But Not Found ";
    case 73: return "Divide By Zero In A Constant Expression ";
    case 74: return "Math Error In A Constant Expression ";
    case 75: return "Too Many Intrinsic Arguments";
    case 76: return "Too Few Intrinsic Arguments";
    case 77: return "Argument Type Mismatch";
    case 78: return "Intrinic Procedure used as a function";
    case 79: return "Intrinsic Function used as a Procedure";
    case 80: return "Squareroot of Negative Number";
    default: break;
    }
    // Unlisted numbers from 1 to 74 show as "? ", so an error in that range still has some text;
    // any other unlisted number gives an empty text.
    if (N >= 1 && N <= 74) return "? ";
    return "";
}

const char* warningTextRaw(int N)
{
    switch (N) {
    case 1: return "Local Name Same As More-Global Name ";
    case 2: return "Rounding Errors Make Equality Unlikely ";
    case 3: return "Control Character ";
    case 4: return "Use \"other\" Instead Of \"else\" ";
    case 5: return "Commas Missing In \"define\" ";
    case 6: return "Unknown Warning";
    case 7: return "Doubled Unary Operator: ++, --, Or ~~ ";
    case 8: return "Declared But Not Used ";
    case 9: return "\"addr\" Of \"for\" Loop Control Variable ";
    case 10: return "Value Assigned But Never Used ";
    case 11: return "\"eproc\" & \"ext\" Not Supported In This Version.";
    case 12: return "Possible Type Mismatch";
    case 13: return "Unused Symbol in include File/library";
    case 14: return "Constant Defined But Never Used ";
    case 15: return "Unused Public Procedure/Function";
    // An unknown warning number gives an empty text.
    default: return "";
    }
}

} // namespace

// The raw texts are turned into std::string so that callers can append extra detail.
std::string ErrorText(int N) { return errorTextRaw(N); }
std::string WarningText(int N) { return warningTextRaw(N); }

namespace compiler {

void Compiler::TooDeep()
{
    // The message is error 26's text followed by " - Nested Too Deeply"; the compile then stops
    // whatever the handler answers.
    HandleError(26, "Nested Too Deeply");
    StopCompile();
}

void Compiler::StopCompile()
{
    CS.Stopped = true;
    // Stopped is set before the throw, so the state records the halt even while the exception
    // unwinds.
    throw CompileAbort{};
}

void Compiler::SendMessage(TTOVMessageType Type, int N, const std::string& Text, const TSourceInfo& Pos, bool HonourStop)
{
    // Without a handler nothing is sent and nothing stops, even when HonourStop is set.
    if (!CS.MessageHandler) return;
    TMessageInfo M;
    M.MessageType = Type;
    M.ErrorNumber = N;
    M.Description = Text;
    M.Info = Pos;
    bool cont = true;
    // The handler sets cont to false to ask for the compile to end; only messages sent with
    // HonourStop obey it.
    CS.MessageHandler(M, cont);
    if (HonourStop && !cont) StopCompile();
}

TSourceInfo Compiler::AdjustLineNumber(TSourceInfo Info)
{
    if (Info.Column == 0 && Info.Line > 0) {
        Info.Line -= 1;
        // The token may have read further lines since its start was taken:
        // use the length the line before it had.
        Info.Column = CS.OldLastLineLength;
    }
    return Info;
}

void Compiler::HandleError(int N, const std::string& More)
{
    CS.IgnoreI2L = true;
    CS.ERRCNT += 1;
    std::string text = ErrorText(N);
    if (!More.empty()) text += " - " + More;
    // The position is where the current token's scan began (right after the
    // previous token), so a missing ";" is reported where it was expected.
    // Without a handler there is nobody to ask: the error is counted and the
    // compile goes on.
    SendMessage(xmError, N, text, AdjustLineNumber(ToSourceInfo(CS.OldInfo)), true);
}

void Compiler::HandleErrorAt(int N, const SrcPos& Pos, const std::string& More)
{
    CS.IgnoreI2L = true;
    CS.ERRCNT += 1;
    std::string text = ErrorText(N);
    if (!More.empty()) text += " - " + More;
    // Unlike HandleError, the given position is used as it is, without AdjustLineNumber.
    SendMessage(xmError, N, text, ToSourceInfo(Pos), true);
}

// Reports at the start of the current token itself, not where its scan began.
void Compiler::ErrorAtToken(int N, const std::string& More) { HandleErrorAt(N, CS.TokenInfo, More); }

void Compiler::DisplayWarning(int N, const std::string& More)
{
    // Warnings are not counted in ERRCNT and do not set IgnoreI2L, but the handler can still stop
    // the compile through one.
    std::string text = WarningText(N);
    if (!More.empty()) text += " - " + More;
    SendMessage(xmWarning, N, text, ToSourceInfo(CS.OldInfo), true);
}

// Info messages carry number 0 and the current position, and they never stop the compile.
void Compiler::DisplayMessage(const std::string& S) { SendMessage(xmInfo, 0, S, CurrentInfo(), false); }

} // namespace compiler
} // namespace atov

#pragma once
// The compiler's module state and routines. All state of one compile lives in
// one object (`CS`) that the driver replaces at every compile start; the
// routines are plain functions, one per grammar rule, named as the language's
// own compiler always named them.
#include "compiler/CodeMap.h"
#include "compiler/Compiler.h"
#include "isa/Opcodes.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace atov::compiler {

// Token kinds.
enum { SPECIAL = 0, IDENTIFIER = 1, INTCON = 2, REALCON = 3 };

// Reserved-word codes (first two or three lowercase letters, folded).
enum : std::uint16_t {
    GESYM = 3205, DOSYM = 3311, IFSYM = 3398, OFSYM = 3462, ORSYM = 3474, LESYM = 3557, SQSYM = 3601,
    TOSYM = 3823, CASEYM = 32851, CHARYM = 33121, CODSYM = 33156, CONSYM = 33166, BEGSYM = 33991,
    ABSSYM = 34867, ADRSYM = 35044, ANDSYM = 35236, ASMSYM = 35341, ASRSYM = 35346, GETSYM = 37076,
    FALSYM = 37964, FFUNYM = 38069, FIXSYM = 38232, FORSYM = 38290, FLOSYM = 38383, FPRSYM = 38514,
    FUNSYM = 38606, EFUNYM = 39093, ENDSYM = 39332, ELSEYM = 39411, EPRSYM = 39538, EXITYM = 39785,
    EXTSYM = 39796, DEFSYM = 40134, DOWNYM = 40343, INCSYM = 43427, INTSYM = 43444, OTHSYM = 45800,
    NOTSYM = 46484, LOOPYM = 48527, LSLSYM = 48652, LSRSYM = 48786, SEGSYM = 49351, SIZSYM = 49498,
    SHTSYM = 49519, SQRTYM = 49746, SWAPYM = 49793, STRSYM = 49906, REALYM = 50369, RECORDSYM = 50371,
    REMSYM = 50381, REPSYM = 50384, RETSYM = 50388, QUITYM = 51913, PORTYM = 52626, PROCYM = 52783,
    PUBSYM = 52930, WHILYM = 53609, VOIDSYM = 54665, UNTSYM = 55732, THENYM = 56677, TRUSYM = 56885,
    TYPESYM = 57168, XORSYM = 60818
};

// Symbol kinds.
enum {
    UNDEF = 0, ADDRVAR = 1, INVAR = 3, RLVAR = 4, INCON = 5, RLCON = 6, INPROC = 7, RLPROC = 8,
    INFPROC = 9, RLFPROC = 10, INOPT = 11, RLOPT = 12, INEPRO = 13, RLEPRO = 14, ININT = 15, RLINT = 16,
    INEXT = 17, RLEXT = 18, INSEG = 19, RLSEG = 20, ADSEG = 21, SHSEG = 22, USRTYPE = 23, USRPROC = 24,
    USROPROC = 25
};

// Expression types.
enum { RealType = 0, IntegerType = 1, RecordType = 23 };

inline constexpr int SIGCHAR = 64;
inline constexpr int SYMAX = 1600;
inline constexpr int RLMAX = 1600;
inline constexpr int UserMax = 500;
inline constexpr int SubitemMax = 1500;
inline constexpr int QUITMAX = 160;
inline constexpr int StaticNest = 8;
inline constexpr int MaxIncludeDepth = 32;
// Bound of every parser recursion (parentheses, blocks, array constants,
// nested procedures, directives): deeper nesting is an error, not a crash.
inline constexpr int MaxNesting = 200;

enum TUserTypeErrors { ueNoError = 0, ueArrayFull = 1, ueRecursiveDef = 2, ueReDeclaration = 3 };
enum TIntrinsicErrors { ieNone = 0, ieTooMany = 1, ieTooFew = 2, ieMismatch = 3, ieWarning = 4 };
enum TReturnError { reNone = 0, reNeedsFunc = 1, reNeedsProc = 2 };

// A place in a source: its index in SourceArray, 0-based line and column.
// (Positions are taken for every token; a TSourceInfo would copy a name.)
struct SrcPos {
    int Source = 0;
    std::int32_t Line = 0;
    std::int32_t Column = 0;
};

struct TSymbolInfo {
    SrcPos DeclarePos;
    SrcPos LastUsePos;
};

struct TIntrinsicInfo {
    std::string Name;
    bool TypeCheck = false;
    char ReturnType = 'V';
    std::string ArgTypes;
};

// Thrown to abandon a compile; caught only by the driver.
struct CompileAbort {};

struct TCompState {
    // ---- source reader and lexer
    std::vector<TSourceItem> SourceArray;
    int CurrentSource = 0;
    std::vector<int> FileStack;
    std::int32_t LastLineLength = 0;
    SrcPos OldInfo;
    // LastLineLength as it was when OldInfo was taken: the length of the line
    // before OldInfo's line when OldInfo is at a line start.
    std::int32_t OldLastLineLength = 0;
    // Where the current token's first character stands, and where the last
    // identifier token stood (errors about a token are reported there).
    SrcPos TokenInfo;
    SrcPos IdentInfo;
    // The echo of all text read, kept as runs of the sources' own texts and
    // written out when asked for.
    struct ListRun {
        int Source;
        std::int32_t From, To; // 0-based, To exclusive
    };
    std::vector<ListRun> ListRuns; // closed runs; the open one is RunSource from RunFrom
    int RunSource = -1;
    std::int32_t RunFrom = 0;
    std::string ListText;
    bool ListTextBuilt = false;
    std::vector<std::string> InternalTitles;

    int ATYPE = SPECIAL;
    std::uint16_t ATOM = 0;
    std::int32_t IATOM = 0;
    double RLATOM = 0.0;
    std::string IDENT = std::string(SIGCHAR, ' ');
    int InChar = 0;
    bool CONDITIONAL = true;
    bool STRTERM = true;
    bool MainLevelPending = false; // the main text resumed; level 0 from its first token
    std::uint64_t TokenCount = 0;

    // ---- symbols
    std::vector<std::uint8_t> SYMTYP, SYMLEV, SYMTAG;
    std::vector<std::int32_t> SYMVAL, StructIndices;
    std::vector<bool> SYMPUB, IsTypeDef;
    std::vector<std::vector<std::uint16_t>> ArrayDims;
    std::vector<TSymbolInfo> SymbolInfo;
    std::vector<std::string> SymName; // 64-character padded names
    // The name table: FNV-1a over the lower-cased name, a power-of-two
    // number of buckets, each a chain of symbol numbers, newest first (so a
    // search finds the newest declaration, and the newest symbol is always
    // at the head of its chain when a scope is cut back).
    std::vector<int> NameBucket;           // head of each chain, -1 when empty
    std::vector<int> NameNext;             // per symbol: the next older one in its chain
    std::vector<std::uint32_t> NameHashOf; // per symbol
    std::vector<std::string> NameKey;      // per symbol: the lower-cased trimmed name
    std::array<double, RLMAX> RLTBL{};
    int NORLSY = 0;
    bool NamesFull = false; // "Too Many Names" reported

    int IDTYPE = 0;
    std::int32_t VAL = 0;
    int LEV = 0;
    int SYMNUM = -1;
    int StructIndex = -1;
    std::string StructIdent, StructBase, StructComp;
    std::int32_t StructOffset = 0;
    std::int32_t StructSize = 0;
    int StructType = 0;
    int StructCompIndex = -1;

    // ---- user types
    std::vector<std::string> UserTypeNames = std::vector<std::string>(UserMax);
    std::vector<int> SubItemIndices = std::vector<int>(UserMax, 0);
    std::vector<int> SubitemCount = std::vector<int>(UserMax, 0);
    int UserTypeIndex = 0;
    std::vector<std::string> SubItemName = std::vector<std::string>(SubitemMax);
    std::vector<int> SubItemType = std::vector<int>(SubitemMax, 0);
    std::vector<int> SubUserIndex = std::vector<int>(SubitemMax, -1);
    int SubItemIndex = 0;

    // ---- code emission
    int FACTYP = IntegerType;
    SrcPos FacPos;             // where the expression just compiled began
    bool FacFaulty = false;    // an error was reported inside it
    std::int32_t FacSize = 4;  // size of a record value just compiled
    int FacIndex = -1;         // its user-type index
    std::int32_t I2LPC = 0;
    std::int32_t OLDPC = -1;
    std::int32_t CRemainder = 0;
    std::string I2LText;
    bool IgnoreI2L = false;
    // Where the code text goes when it is not kept whole: I2LText is handed
    // over whenever it reaches CodeChunk characters.
    TCodeSink CodeSink;
    std::size_t CodeChunk = SIZE_MAX;

    // ---- statements, declarations
    int STKLOD = 0;
    std::array<std::int32_t, QUITMAX> FIXES{};
    int FIXCNT = 0;
    SrcPos FirstQuit; // the first "quit" still pending
    int ProcSym = -1;      // symbol of the procedure being compiled (-1: main)
    bool OPTPROC = false;
    int LEVEL = 0;
    std::string ProcedureName = "Main";
    int FuncStructInx = -1;

    // ---- intrinsics
    std::vector<TIntrinsicInfo> IntrinsicTable = std::vector<TIntrinsicInfo>(256);

    // ---- driver and messages
    std::int32_t ERRCNT = 0;
    bool Stopped = false;
    TMessageHandler MessageHandler;
    TCompileEvent CompileEvent;
    int Depth = 0;

    // ---- results kept after the compile
    TSymbolDump Dump;
};

extern TCompState CS;

// Bounds a recursion: reports and abandons the compile past MaxNesting.
struct DepthGuard {
    DepthGuard();
    ~DepthGuard() { --CS.Depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// ---- messages (Messages.cpp)
// Reports error N where something expected after the previous token is
// missing (the end of that token).
void HandleError(int N, const std::string& More = {});
// Reports error N at a given place: a token or an expression that is wrong.
void HandleErrorAt(int N, const SrcPos& Pos, const std::string& More = {});
void ErrorAtToken(int N, const std::string& More = {}); // at the current token
void DisplayWarning(int N, const std::string& More = {});
void DisplayMessage(const std::string& S);
TSourceInfo AdjustLineNumber(TSourceInfo Info);
TSourceInfo ToSourceInfo(const SrcPos& Pos);
int GetSourceCharSlow();
void GETCHComment();

// The next character of the source being read (line ends, the end of a text
// and a change of source take the out-of-line path).
inline int GetSourceChar()
{
    TSourceItem& s = CS.SourceArray[CS.CurrentSource];
    const size_t i = static_cast<size_t>(s.TextInx) - 1;
    if (i < s.Text.size() && CS.CurrentSource == CS.RunSource) {
        const int c = static_cast<unsigned char>(s.Text[i]);
        if (c > 31) {
            ++s.TextInx;
            ++s.Info.Column;
            return c;
        }
    }
    return GetSourceCharSlow();
}

// Reads the next character into InChar, a comment becoming one blank.
inline void GETCH()
{
    CS.InChar = GetSourceChar();
    if (CS.InChar == '\\') GETCHComment();
}

// the reader's position in the current source
inline SrcPos CurrentPos()
{
    const TSourceInfo& i = CS.SourceArray[CS.CurrentSource].Info;
    return {CS.CurrentSource, i.Line, i.Column};
}
void SendMessage(TTOVMessageType Type, int N, const std::string& Text, const TSourceInfo& Pos, bool HonourStop);
void StopCompile(); // abandons the compile (summary still given)

// ---- source reader and lexer (Lexer.cpp)
void AddSource(std::string Text, const std::string& Filename, TSourceType Type);
void ClearSource();
int GetSourceCharSlow();
bool Fallback();
void GETCHComment();
void GETCH_();
void RATOM();
void INCLUDE();
void SKIPIT();
const TSourceInfo& CurrentInfo();
SrcPos InCharPos(); // where the look-ahead character stands
std::string Trimmed(const std::string& S);
std::string IdentName(); // the current IDENT, trimmed
// current token is this one-character symbol
inline bool IsSym(char C) { return CS.ATYPE == SPECIAL && (CS.ATOM & 0xFF) == static_cast<unsigned char>(C); }
inline bool IsWord(std::uint16_t Code) { return CS.ATYPE == SPECIAL && CS.ATOM == Code; }
inline bool IsEOF() { return CS.ATYPE == SPECIAL && CS.ATOM == 26; }
// A line ends at CR, at LF or at both: the rules that look for the end of a
// line treat the three forms alike.
inline bool IsLineEnd(int c) { return c == 13 || c == 10; }

// ---- symbols and user types (Symbols.cpp)
void LOOKUP();
std::string_view IdentRoot();                 // IDENT up to its first "." (the root name)
int FindSymbolNumber(std::string_view Name); // the newest symbol of this name, or -1
bool INSERT(int styp, int slev, std::int32_t sval, bool TypeDef, int TypeIndex);
void CHKUSE(int LIM);
int SymbolCount();
void CutSymbols(int Count);
void ClearSymbols();
TUserTypeErrors AddUserType(const std::string& Name, int& Index);
int AddSubitem(int Index, const std::string& Name, int DataType, int UserType);
TUserTypeErrors AddAlias(const std::string& Name, int& Index, int DataType, int UserType);
void ClearUserTypes();
void TrimUserTypes(int Index);
std::int32_t GetDataTypeSize(int Kind, int UserIndex);

// ---- code emission and expressions (Emit.cpp, Expressions.cpp)
void GEN(int OP, int LEV, std::int32_t VAL, int CL);
void GENREAL(double Value); // FIMM with an 8-byte real
void GENIMM(std::int32_t V);
void FIX(std::int32_t P);
std::int32_t GENFWD(int OP); // a jump with a placeholder; returns its address
void EmitRawByte(std::uint8_t B);
void EmitAddressWord(std::int32_t Addr); // a relocated address record (4 bytes)
void EmitOrigin(std::int32_t Addr);
void EmitLabel(const std::string& Name);
void EmitEnd();
void SavePCInfo();
void CONEXPRESS();
void BOOLEXP();
std::int32_t GetSizeOfValue();
void SetTag(int Sym, int Bits);

// The structure address sequence of "R(i, ...)[.F(j, ...)]" (current token
// the "(" after the looked-up record name).
struct StructAccess {
    int finalType = USRTYPE;
    bool fieldIndexed = false;
    std::int32_t size = 0;
    int typeIndex = -1;
    bool ok = true;
};
StructAccess PushStructAddress();

// ---- statements and calls (Statements.cpp)
void SSTATEMENT(int SSTK);
void PROCAL(bool IsFunction);

// ---- declarations (Declarations.cpp)
void DoProcedure(int SSNOX);
bool IsDeclarationStart();

// ---- intrinsic checks (Intrinsics.cpp)
void ClearIntrinsicTable();
void SetInstrinsicInfo(int Inx, const std::string& Name, bool TypeCheck, const std::string& ArgTypes, char ReturnType);
TIntrinsicErrors TestIntrinsicArgs(int Inx, const std::string& Found, std::string& Msg);
TReturnError TestReturnErrors(int Inx, bool IsFunction, std::string& Msg);
void TestIntrinsic(int Kind, int Inx, const std::string& Found, const SrcPos& NamePos,
                   const std::vector<SrcPos>& ArgPos, const SrcPos& ClosePos);

// ---- code map (CodeMap.cpp)
void AddSymbolSpace(const std::string& ProcName, int Level, std::int32_t BeginPC, int Inx2, int Inx1, std::int32_t EndPC);

} // namespace atov::compiler

#pragma once
// The compiler object: the state of one compile (`TCompState`) and the
// routines, one member per grammar rule, named as the language's own compiler
// always named them. A `Compiler` holds no reference to anything outside
// itself but the request it compiles, so several may run at once.
#include "compiler/CodeMap.h"
#include "compiler/Compiler.h"
#include "isa/Opcodes.h"
#include "program/ProgramImage.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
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


// Thrown to abandon a compile; caught only by the driver.
struct CompileAbort {};

// The sources with their line maps, the symbol dump, the user types and the
// echo live in the CodeMap base: they are what the compile leaves behind.
struct TCompState : CodeMap {
    // ---- source reader and lexer
    int CurrentSource = 0;
    // The reader's place in the current source, kept here while it reads
    // (its TSourceItem's TextInx, Line and Column are brought up to date
    // when the reader leaves it, and on request: Compiler::SaveReader):
    // Cur the next character, End the end of its text, Lim how far
    // characters may be taken on the short path (End, or Cur until the
    // slow path has moved the echo's run to this source), Line the line,
    // and ColStart where column 0 stands (every character read since it
    // counts but control characters other than tab, which move it on).
    const char* Base = nullptr;
    const char* Cur = nullptr;
    const char* Lim = nullptr;
    const char* End = nullptr;
    const char* ColStart = nullptr;
    std::int32_t Line = 0;
    TPCArray* CurMap = nullptr; // the line map of the current source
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

    // ---- code emission
    int FACTYP = IntegerType;
    SrcPos FacPos;             // where the expression just compiled began
    bool FacFaulty = false;    // an error was reported inside it
    std::int32_t FacSize = 4;  // size of a record value just compiled
    int FacIndex = -1;         // its user-type index
    std::int32_t I2LPC = 0;
    std::int32_t OLDPC = -1;
    std::int32_t CRemainder = 0;
    ProgramImage Image;     // the code made so far (Bytes runs ahead: see CodeRoom)
    size_t CodeLen = 0;     // the bytes of Image that hold code
    bool IgnoreI2L = false; // after an error: no more code is kept
    // Set: the code's text is handed on while it is made, whenever Image
    // holds CodePart bytes, and Image is emptied (Compiler::HandOverCode).
    std::unique_ptr<I2LTextWriter> CodeWriter;
    size_t CodePart = SIZE_MAX;
    bool LineMaps = true; // false: no instruction's position is kept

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


    // ---- driver and messages
    std::int32_t ERRCNT = 0;
    bool Stopped = false;
    TMessageHandler MessageHandler;
    TCompileEvent CompileEvent;
    int Depth = 0;

    // ---- request
    std::string BaseFolder;                 // where relative include names are looked for first
    std::vector<std::string> IncludeFolders; // then these, in order
    const std::atomic<bool>* Cancel = nullptr; // set: the compile stops soon
    bool DumpOnStop = false; // a stopped compile still dumps the scopes it was in
    bool SymbolDump = true;  // false: no scope is dumped (but as DumpOnStop asks)
};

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

struct CVal;
struct NumberText;
struct Frame;
class Compiler;

// Bounds a recursion: reports and abandons the compile past MaxNesting.
struct DepthGuard {
    explicit DepthGuard(Compiler& C);
    ~DepthGuard();
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    Compiler& C;
};

// One compile at a time per object; objects are independent of each other.
class Compiler {
public:
    TCompState CS;
    Frame* CurFrame = nullptr; // the frame of the routine being declared
    bool discarding = false;   // skipping the text of a false conditional

    // Compiles Source (named "Main") after the internal includes; the code
    // goes to Image (left empty on errors). Call once per object.
    std::int32_t Run(std::string&& Source, const std::vector<TInternalInclude>& InternalIncludes,
                     ProgramImage& Image, const TMessageHandler& Handler, const TCompileEvent& CompileEvent);
    // Before Run: the code text goes to Sink in pieces while it is made
    // (Image is left empty), about Part bytes of code at a time.
    void StreamCode(const TCodeSink& Sink, size_t Part = 64u << 10);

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
    void SendMessage(TTOVMessageType Type, int N, const std::string& Text, const TSourceInfo& Pos, bool HonourStop);
    [[noreturn]] void StopCompile(); // abandons the compile (summary still given)
    [[noreturn]] void TooDeep();     // nesting past MaxNesting: reported, the compile abandoned

    // The next character of the source being read (line ends, the end of a text
    // and a change of source take the out-of-line path).
    int GetSourceChar()
    {
        if (CS.Cur < CS.Lim) {
            const int c = static_cast<unsigned char>(*CS.Cur);
            if (c > 31) {
                ++CS.Cur;
                return c;
            }
        }
        return GetSourceCharSlow();
    }
    // The reader's place written back into the current source's item, and
    // taken from it.
    void SaveReader()
    {
        if (!CS.Base) return;
        TSourceItem& s = CS.SourceArray[CS.CurrentSource];
        s.TextInx = static_cast<std::int32_t>(CS.Cur - CS.Base) + 1;
        s.Info.Line = CS.Line;
        s.Info.Column = static_cast<std::int32_t>(CS.Cur - CS.ColStart);
    }
    void LoadReader();
    // Makes source N the one read (the place in the one left is kept).
    void SwitchSource(int N)
    {
        SaveReader();
        CS.CurrentSource = N;
        LoadReader();
    }

    // Reads the next character into InChar, a comment becoming one blank.
    void GETCH()
    {
        CS.InChar = GetSourceChar();
        if (CS.InChar == '\\') GETCHComment();
    }

    // the reader's position in the current source
    SrcPos CurrentPos() const
    {
        return {CS.CurrentSource, CS.Line, static_cast<std::int32_t>(CS.Cur - CS.ColStart)};
    }
    // current token is this one-character symbol
    bool IsSym(char C) const { return CS.ATYPE == SPECIAL && (CS.ATOM & 0xFF) == static_cast<unsigned char>(C); }
    bool IsWord(std::uint16_t Code) const { return CS.ATYPE == SPECIAL && CS.ATOM == Code; }
    bool IsEOF() const { return CS.ATYPE == SPECIAL && CS.ATOM == 26; }

    // ---- code map (CodeMap.cpp)
    void AddSymbolSpace(const std::string& ProcName, int Level, std::int32_t BeginPC, int Inx2, int Inx1, std::int32_t EndPC);

    // ---- Lexer.cpp
    bool isLower(int c);
    bool isUpper(int c);
    bool isDigit(int c);
    int hexValue(int c);
    TSourceItem& cur();
    void RAWCH();
    const TSourceInfo& CurrentInfo();
    TSourceInfo ToSourceInfo(const SrcPos& Pos);
    // where the look-ahead character InChar was read (a line end read belongs
    // to the end of the line it ends)
    SrcPos InCharPos()
    {
        SrcPos p = CurrentPos();
        if ((CS.InChar == 13 || CS.InChar == 10) && p.Column == 0 && p.Line > 0) {
            p.Line -= 1;
            p.Column = CS.LastLineLength;
        } else if (CS.InChar != 26 && p.Column > 0) {
            p.Column -= 1;
        }
        return p;
    }
    std::string IdentName();
    void AddSource(std::string Text, const std::string& Filename, TSourceType Type);
    void ClearSource();
    bool Fallback();
    int GetSourceCharSlow();
    void GETCHComment();
    void GETCHOutOfLine();
    void GETCH_();
    double toDouble(const NumberText& t);
    void readFraction(NumberText& t);
    void readExponent(NumberText& t);
    void readDecimal();
    void readHex();
    void readBinary();
    void skipDiscardedString();
    bool skipDirectiveEnd();
    bool conditionalDirective();
    bool stringDirective();
    bool fileExists(const std::string& p);
    bool hasFolder(const std::string& name);
    void INCLUDE();
    bool ScanToken();
    bool scanWord();
    bool scanRare();
    // Reads the next token (directives the lexer handles are read past).
    void RATOM()
    {
        while (!ScanToken()) {
        }
    }
    void SKIPIT();
    // ---- Symbols.cpp
    void forgetSizes();
    std::string_view keyOf(std::string_view name, char (&buf)[SIGCHAR]);
    std::uint32_t nameHash(std::string_view key);
    void chain(int n);
    int findSymbol(std::string_view name);
    int findIdentRoot();
    void enterName(int n, std::string_view key);
    std::string_view IdentRoot();
    int FindSymbolNumber(std::string_view Name);
    int SymbolCount();
    void ClearSymbols();
    void CutSymbols(int Count);
    void LOOKUP();
    void lookupRecord(int n);
    bool INSERT(int styp, int slev, std::int32_t sval, bool TypeDef, int TypeIndex);
    void CHKUSE(int LIM);
    void SetTag(int Sym, int Bits)
    {
        if (Sym >= 0 && static_cast<size_t>(Sym) < CS.SYMTYP.size()) CS.SYMTAG[Sym] |= static_cast<std::uint8_t>(Bits);
    }
    TUserTypeErrors AddUserType(const std::string& Name, int& Index);
    int AddSubitem(int Index, const std::string& Name, int DataType, int UserType);
    TUserTypeErrors AddAlias(const std::string& Name, int& Index, int DataType, int UserType);
    void ClearUserTypes();
    void TrimUserTypes(int Index);
    std::int32_t GetDataTypeSize(int Kind, int UserIndex);
    // ---- Emit.cpp
    std::uint8_t* CodeRoom(size_t n);
    void ImageMark(atov::ImageMark Kind, std::int32_t Value);
    void CloseImage();
    void HandOverCode();
    void putExternal(std::int32_t sym);
    void emit(int OP, int LEV, std::int32_t VAL, int CL, double real);
    void emitGeneral(int OP, int LEV, std::int32_t VAL, int CL, double real);
    void SavePCInfo();
    void SaveForeignPCInfo();
    void EmitOrigin(std::int32_t Addr);
    void EmitRawByte(std::uint8_t B);
    void EmitAddressWord(std::int32_t Addr);
    void EmitLabel(const std::string& Name);
    void EmitEnd();
    void GEN(int OP, int LEV, std::int32_t VAL, int CL);
    void GENREAL(double Value);
    // An integer constant: the short form where it fits.
    void GENIMM(std::int32_t V)
    {
        if (V >= -127 && V <= 127) GEN(opIMS, 0, V, 2);
        else GEN(opIMM, 0, V, 3);
    }
    std::int32_t GENFWD(int OP);
    void FIX(std::int32_t P);
    // ---- Expressions.cpp
    std::int32_t wrapAdd(std::int32_t a, std::int32_t b);
    std::int32_t wrapSub(std::int32_t a, std::int32_t b);
    std::int32_t wrapMul(std::int32_t a, std::int32_t b);
    double checkReal(double v, const SrcPos& pos);
    std::int32_t roundToInt(double v, const SrcPos* report);
    std::int32_t swapBytes(std::int32_t v);
    bool needInt(const CVal& v);
    void expectClose();
    bool expectOpen();
    CVal GETCON();
    CVal CFACTOR();
    CVal CFACTOR1();
    CVal CSHIFTEXP();
    CVal CTERM();
    CVal CALGEXP();
    bool isRelation();
    CVal CLOGEXP();
    CVal CBOOLTERM();
    CVal cexpr();
    void CONEXPRESS();
    std::int32_t GetSizeOfValue();
    void intCheck();
    std::int32_t stringData();
    std::int32_t arrayData(bool& isReal);
    void indexList(int between);
    void closeParen();
    bool ReadFieldAfterIndex(const std::string& root);
    StructAccess PushStructAddress();
    int lookupTypeIndex();
    void recordWords(int lev, std::int32_t off, std::int32_t size);
    void recordFactor();
    void nameFactor();
    void addressFactor(bool at);
    void funcFactor();
    void specialFactor();
    void FACTOR();
    void intOperands(int left, const SrcPos& leftPos, bool leftFaulty);
    void SHIFTEXP();
    void binaryMixed(int left, bool faulty, int intOp, int realOp);
    void TERM();
    void ALGEXP();
    void LOGEXP();
    void BOOLTERM();
    void BOOLEXP();
    // ---- Statements.cpp
    bool expectWord(std::uint16_t code, int err);
    bool isBlockEnd();
    bool noExpressionFollows();
    void dropStacked(int n);
    int recordTypeIndexOfTarget();
    void block(int SSTK);
    void ifStatement(int SSTK);
    void whileStatement(int SSTK);
    void repeatStatement(int SSTK);
    void loopStatement();
    void quitStatement(int SSTK);
    void forStatement(int SSTK);
    void caseStatement(int SSTK);
    void storeResult();
    void returnStatement();
    void exitStatement();
    bool expectAssign();
    void typeMustBe(int want);
    void recordAssign();
    void ASSIGN();
    void SSTATEMENT(int SSTK);
    void PROCAL(bool IsFunction);
    // ---- Declarations.cpp
    void fireEvent(TCompEventType e, const std::string& name);
    bool isUserTypeName();
    void skipDeclaration();
    void endOfList();
    void skipParenthesised();
    void VARDEC(int kind, int type);
    void SEGDEC();
    void CONDEC();
    char protoLetter(const std::string& item);
    int RoutineKind(int intKind, int realKind);
    void CODDEC();
    void EXTDEC(int intKind, int realKind);
    void FPRDEC();
    void HandleTypeDef();
    bool isProcedureStart();
    void declaration();
    void PROCDEC(bool isPublic);
    bool IsDeclarationStart();
    void DoProcedure(int SSNOX);
    // ---- Intrinsics.cpp
    std::string shown(char l);
    int CompareTypes(char expected, char found);
    void ClearIntrinsicTable();
    void SetInstrinsicInfo(int Inx, const std::string& Name, bool TypeCheck, const std::string& ArgTypes, char ReturnType);
    TIntrinsicErrors TestIntrinsicArgs(int Inx, const std::string& Found, std::string& Msg);
    TReturnError TestReturnErrors(int Inx, bool IsFunction, std::string& Msg);
    void TestIntrinsic(int Kind, int Inx, const std::string& Found, const SrcPos& NamePos, const std::vector<SrcPos>& ArgPos, const SrcPos& ClosePos);
};

inline DepthGuard::DepthGuard(Compiler& Owner) : C(Owner)
{
    if (++C.CS.Depth > MaxNesting) C.TooDeep();
}
inline DepthGuard::~DepthGuard() { --C.CS.Depth; }

// A line ends at CR, at LF or at both: the rules that look for the end of a
// line treat the three forms alike.
inline bool IsLineEnd(int c) { return c == 13 || c == 10; }
// S without its leading and trailing blanks
std::string Trimmed(const std::string& S);
// type names compare without regard to case
bool sameTypeName(const std::string& a, const std::string& b);

} // namespace atov::compiler

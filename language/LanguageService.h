#pragma once
// The language service: what an editor asks about a program while it is
// edited, answered from the compiler's own lexer (compiler/LineTokens.h) and
// a compile in memory of the unsaved text (compiler/Compilation.h). No
// toolkit: the IDE's editor and `atov lsp` are its two users.
//
//  - colouring: token classes per line with a state carried from line to line
//    (ClassifyLine), kept up to date while typing by IncrementalLexer;
//  - Analyze: one compile of a document's text, cancellable, giving the
//    diagnostics with the exact range of their token and the symbols;
//  - the queries over an Analysis and the current text: completion,
//    signature help, hover, definition, references, document symbols.
//
// Positions are 0-based lines and columns counted in characters of the code
// page (the compiler's rows and columns). A query names the text as it is now
// and the last analysis made (which may be of an older text, or none).
#include "compiler/Compilation.h"
#include "compiler/LineTokens.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace atov::language {

// ---- colouring

enum class TokenClass : std::uint8_t {
    Plain,     // operators, punctuation, names nothing declares
    Keyword,   // reserved words
    Intrinsic, // names of intrinsics
    Procedure, // user procedures and functions
    Variable,  // variables (and a procedure's arguments)
    Constant,  // "define" constants, true and false
    Type,      // user type names
    Number,    // numbers in every notation and character constants
    String,
    Comment,
    Include,   // the include directive with its file name
    Invalid,   // a lowercase word that is no reserved word
};
inline constexpr int TokenClassCount = 12;
// "keyword", "intrinsic", ...: the names the settings and the protocol use.
const char* TokenClassName(TokenClass C);

struct ClassedToken {
    std::int32_t Start = 0; // index in the line
    std::int32_t Length = 0;
    TokenClass Class = TokenClass::Plain;
};

using LexState = compiler::LineState;

// What the names of a program denote (from a compile), for colouring names.
// Without a compile only the intrinsics are known.
class NameClasses {
public:
    NameClasses();
    explicit NameClasses(const CodeMap& Map);
    // The class of a name (its part before the first "." for a record
    // field); Plain when nothing declares it. Names compare without case.
    TokenClass classOf(std::string_view Name) const;

private:
    std::unordered_map<std::string, TokenClass> names_; // lower-cased
};

// Cuts one line into classed tokens (appended to Out); Names may be null
// (names of intrinsics are still known). Returns the next line's state.
LexState ClassifyLine(std::string_view Line, LexState In, const NameClasses* Names, std::vector<ClassedToken>& Out);

// The line states of a document kept up to date as it changes: update()
// finds the lines that differ from the last update, re-lexes from the first
// of them until a line's end state matches what it was before, and leaves
// lines further on to be lexed when they are asked for.
class IncrementalLexer {
public:
    using LineGetter = std::function<std::string_view(std::int32_t)>;
    // The document now has Count lines; Line(i) gives line i.
    void update(std::int32_t Count, const LineGetter& Line);
    // The state line Index starts in (lexes up to it when needed).
    LexState stateBefore(std::int32_t Index, const LineGetter& Line);
    std::int32_t lineCount() const { return static_cast<std::int32_t>(hash_.size()); }
    // Lines lexed by the last update (for tests and the benchmark).
    std::int32_t lastRelexed() const { return relexed_; }

private:
    std::vector<std::uint64_t> hash_; // per line: its text's hash
    std::vector<LexState> start_;     // per line: the state it starts in
    std::int32_t valid_ = 0;          // start_ is right for lines [0, valid_]
    std::int32_t relexed_ = 0;
};

// ---- analysis

struct Position {
    std::int32_t Line = 0;
    std::int32_t Column = 0;
    bool operator==(const Position&) const = default;
};
struct Range {
    Position Start, End;
    bool operator==(const Range&) const = default;
};

// A place in the document (File empty) or in one of its include files
// (File: the include's full path).
struct Location {
    std::string File;
    Range Where;
};

enum class Severity : std::uint8_t { Error, Warning };

struct Diagnostic {
    Location At;       // the token the message is about
    Severity Level = Severity::Error;
    std::int32_t Number = 0;
    std::string Message;
};

// Where a document's includes and internal includes come from.
struct ServiceOptions {
    std::vector<std::string> IncludeFolders;
    std::vector<TLibEntry> Libraries;
    bool AutoIntrinsics = true;       // include the generated intrinsic declarations
    bool PrototypeIntrinsics = false; // with prototypes
    std::vector<TInternalInclude> LibraryFiles; // read already (the IDE's library files)
    std::vector<int> HiddenWarnings;
};

// One compile of a document's text and what the queries need of it.
struct Analysis {
    std::string Text;     // the text compiled
    std::string Path;     // the document's file ("" for an unnamed text)
    Compilation Result;   // the compile (Stopped when cancelled)
    bool Cancelled = false;
    std::vector<Diagnostic> Diagnostics;
    NameClasses Names;
};

// Compiles Text (the document Path, whose folder relative includes are
// looked for in first; "" for an unnamed text, then BaseFolder) in memory.
// Cancel, when given, stops the compile early (the result is Cancelled).
std::shared_ptr<const Analysis> Analyze(std::string Text, const std::string& Path, const ServiceOptions& Options,
                                        const std::atomic<bool>* Cancel = nullptr,
                                        const std::string& BaseFolder = {});

// ---- the text a query reads

// A document's text as lines, with the state of the lexer at the start of
// each line (an editor keeps both up to date as it is edited).
class SourceLines {
public:
    virtual ~SourceLines() = default;
    virtual std::int32_t count() const = 0;
    virtual std::string_view line(std::int32_t Index) const = 0; // "" out of range
    virtual LexState stateBefore(std::int32_t Index) const = 0;
};

// A text split into lines (CR, LF or CR LF); states lexed when first asked.
class TextLines : public SourceLines {
public:
    explicit TextLines(std::string_view Text);
    std::int32_t count() const override;
    std::string_view line(std::int32_t Index) const override;
    LexState stateBefore(std::int32_t Index) const override;

private:
    std::vector<std::string_view> lines_;
    mutable std::vector<LexState> states_;
};

// ---- queries (A may be null: then only what the text and the intrinsic
// table tell is answered)

enum class SymbolKind : std::uint8_t { Keyword, Intrinsic, Procedure, Function, Variable, Constant, Type, Field };

struct CompletionItem {
    std::string Label;   // the name as declared
    SymbolKind Kind = SymbolKind::Variable;
    std::string Detail;  // prototype or declaration ("int X", "Text(device, address)")
    std::string Insert;  // what replaces the word before the caret
    // Within Insert: the first argument to select after inserting (an
    // intrinsic's argument list); Length 0 when none.
    std::int32_t SelectStart = 0, SelectLength = 0;
    std::string Snippet; // Insert as a protocol snippet ("Text(${1:device}, ${2:address})")
};
struct Completion {
    Range Replace; // the word before the caret
    std::vector<CompletionItem> Items;
};
// The names that fit the word before the caret: after "Name." the fields of
// Name's record type; else keywords (a lowercase word), intrinsics, and the
// variables, constants, procedures and types in scope at the caret.
Completion Complete(const Analysis* A, std::string_view Text, Position At);
Completion Complete(const Analysis* A, const SourceLines& Text, Position At);

struct SignatureHelp {
    std::string Label;  // "Text(device, address)"
    std::vector<std::pair<std::int32_t, std::int32_t>> Parameters; // start, length in Label
    std::int32_t Active = 0; // the argument the caret is in
};
// Inside the parentheses of a call of an intrinsic or a user procedure.
std::optional<SignatureHelp> SignatureAt(const Analysis* A, std::string_view Text, Position At);
std::optional<SignatureHelp> SignatureAt(const Analysis* A, const SourceLines& Text, Position At);

struct Hover {
    Range Where;      // the name
    std::string Text; // prototype or declaration, and where it is declared
};
std::optional<Hover> HoverAt(const Analysis* A, std::string_view Text, Position At);
std::optional<Hover> HoverAt(const Analysis* A, const SourceLines& Text, Position At);

// The declaration of the name at a position (an include directive: its file).
std::vector<Location> DefinitionAt(const Analysis* A, std::string_view Text, Position At);
std::vector<Location> DefinitionAt(const Analysis* A, const SourceLines& Text, Position At);
// Every use of the name at a position that means the same declaration, in the
// document and its include files (with the declaration).
std::vector<Location> ReferencesAt(const Analysis* A, std::string_view Text, Position At);
std::vector<Location> ReferencesAt(const Analysis* A, const SourceLines& Text, Position At);

struct DocumentSymbol {
    std::string Name;
    SymbolKind Kind = SymbolKind::Procedure;
    std::string Detail;
    Range Whole;     // the declaration to the end of the body
    Range Selection; // the name
    std::vector<DocumentSymbol> Children;
};
// The procedures (nested as declared) and the global names of the document.
std::vector<DocumentSymbol> DocumentSymbols(const Analysis& A);

// The text's lines (split at CR, LF or CR LF).
std::vector<std::string_view> SplitLines(std::string_view Text);

} // namespace atov::language

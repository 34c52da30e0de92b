#pragma once
// The lexer's rules applied to one line at a time, for readers that show or
// inspect text while it is edited (the editor's colouring, completion, the
// language server). A line is cut into the same tokens the compiler reads:
// reserved words by their first letters, names (with their "." parts),
// numbers in every notation, strings, comments, the include directive.
// What carries over from one line to the next is a small state: inside a
// string, inside an include directive's file name. Directives ("con",
// "string") are tokens here; they are not acted on.
#include <cstdint>
#include <string_view>
#include <vector>

namespace atov::compiler {

enum class LineTokenKind : std::uint8_t {
    Word,        // a reserved word (lowercase)
    BadWord,     // a lowercase word that is no reserved word
    Name,        // an identifier, with its "." parts ("Rec.Field")
    Number,      // decimal, real, "$" hex, "%" binary
    Character,   // "^A": a character constant
    String,      // a string or the part of it on this line
    Comment,     // "\...\" or "\\" to the end of the line
    Include,     // the include directive's word
    IncludeName, // its file name, up to and with the ";"
    Symbol,      // an operator or punctuation (":=", "<=", "->>" as one)
};

struct LineToken {
    std::int32_t Start = 0; // index in the line
    std::int32_t Length = 0;
    LineTokenKind Kind = LineTokenKind::Symbol;
};

// What the line before leaves open.
enum class LineState : std::uint8_t { Code, InString, InIncludeName };

// Cuts Line (without its line end) into tokens, appended to Out, starting in
// state In; returns the state the next line starts in.
LineState LexLine(std::string_view Line, LineState In, std::vector<LineToken>& Out);

} // namespace atov::compiler

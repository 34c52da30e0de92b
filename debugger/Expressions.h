#pragma once
// The integer expressions of watch subscripts, and the text under the mouse
// in a source view.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace atov {

// The value of a name in an expression: the name with its record
// components and parenthesised subscripts as written ("I", "B(J+1)",
// "P.Y", "R(2).Pos.X"); 0 when it cannot be read.
using TNameValue = std::function<std::int32_t(const std::string& NameText)>;

// Evaluates a 32-bit integer expression:
//   expression: term { "!" term }            (bitwise or)
//   term:       logical { "&" logical }      (bitwise and)
//   logical:    "~" logical | sum [ ("#" | "<" | "<=" | "=" | ">" | ">=") sum ]
//   sum:        product { ("+" | "-") product }
//   product:    factor { ("*" | "/" | "\") factor }   (division, remainder)
//   factor:     { "+" | "-" } ( name | digits | "$" hex |
//               "%" binary | "(" expression ")" | "^" character )
//   name:       ident { "." ident } [ "(" ... ")" { "." ident } ]
// Faults count as 0 and never stop the evaluation, except a division or
// remainder by zero, which makes the whole value 0. Arithmetic wraps at 32
// bits; nesting deeper than 200 counts as 0; texts are read up to 4096
// characters.
std::int32_t EvaluateIntExpression(const std::string& Text, const TNameValue& Value);
// The same, with the first fault in Error ("division by zero", "missing
// \")\"", "unexpected \"x\"", "expression expected"; names are the value
// function's to report) and text after the expression counted as one: Error
// is empty when the text is a sound expression.
std::int32_t EvaluateIntExpression(const std::string& Text, const TNameValue& Value, std::string& Error);

// An integer expression read once and evaluated many times, with the values
// EvaluateIntExpression gives its text: the names in the order the text reads
// them, and the operations in the order it applies them (every operand is
// evaluated, left to right, as there).
class TCompiledExpression {
public:
    // Reads Text: the whole text, as the form with an Error reads it (Whole),
    // or its leading expression, as the form without reads it. False, and
    // nothing kept, where reading it finds a fault: such a text is evaluated
    // from its text, where its faults count as they always do.
    bool Compile(const std::string& Text, bool Whole);
    // The name texts, as TNameValue receives them.
    const std::vector<std::string>& Names() const { return names_; }
    // The deepest nesting of the text.
    int Depth() const { return depth_; }
    // The value, each name read through Value by its index in Names(); false
    // (Result 0) for a division or remainder by zero.
    bool Evaluate(const std::function<std::int32_t(std::size_t Name)>& Value, std::int32_t& Result) const;

    enum Op : std::uint8_t { Const, Name, Or, And, Not, Ne, Eq, Lt, Le, Gt, Ge, Add, Sub, Mul, Div, Mod, Neg };
    struct Step {
        Op Code;
        std::int32_t Arg; // a constant's value, a name's index
    };

private:
    std::vector<Step> code_;
    std::vector<std::string> names_;
    int depth_ = 0;
};

// The identifier with its subscripts and components around Column of Line
// (0-based): "Rec(2).Pos.X" on the X of "A:= Rec(2).Pos.X + 1", "Rec(2)" on
// its ")", "" on the "+".
std::string GetIdentAndSubsRL(const std::string& Line, int Column);

} // namespace atov

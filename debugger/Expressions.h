#pragma once
// The integer expressions of watch subscripts, and the text under the mouse
// in a source view.
#include <cstdint>
#include <functional>
#include <string>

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

// The identifier with its subscripts and components around Column of Line
// (0-based): "Rec(2).Pos.X" on the X of "A:= Rec(2).Pos.X + 1", "Rec(2)" on
// its ")", "" on the "+".
std::string GetIdentAndSubsRL(const std::string& Line, int Column);

} // namespace atov

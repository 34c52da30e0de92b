#pragma once
// The integer expression evaluator of the editor macros: an accumulator
// (Global), ten variables, and expressions over them and the text at the
// caret. Arithmetic is done in 64 bits and wrapped to 32.
#include "ide/editor/EditEngine.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace atov {

class TXRegister;

class TRUKExpression {
public:
    TRUKExpression(TEditEngine* editor, TXRegister* reg) : XRegister(reg), Editor(editor) {}

    std::function<void(const std::string&)> OnStatusUpdate; // the expression panel
    // Waits for the next character typed into the view; 0 when the wait was
    // broken off (Pause, closing). Without it "K" gives 0 at once.
    std::function<int()> WaitKey;

    std::int32_t Global = 0;
    std::array<std::int32_t, 10> VarArray{};
    std::string ExpString;
    TXRegister* XRegister = nullptr;
    TEditEngine* Editor = nullptr;

    // `text` runs from an opening "(" up to and including its matching ")"
    // (without one, to the end of the macro). The value goes to Global unless
    // the evaluation failed ("div by 0").
    void EvaluateExpression(std::string_view text);
    // "B" followed by `command`; true when the command did something.
    void GlobalCommand(bool negative, char command);
    // The text after a "[": the offset at which to go on (0 when Global is
    // not 0, else after the matching "]"); nullopt without one ("missing ]").
    std::optional<std::size_t> DoConditional(std::string_view text);

    void Status(const std::string& text)
    {
        if (OnStatusUpdate)
            OnStatusUpdate(text);
    }

    // The register's text read as an integer literal; 0 when it is not one.
    static std::int32_t ParseLiteral(std::string_view text);
    static std::string Hex8(std::int32_t v);

private:
    class Parser;
};

// Offset just after the command of a macro text starting at `i` (its
// arguments, text up to Esc, hex digits, a parenthesised expression
// included). Used to find the end of blocks and conditionals.
std::size_t SkipMacroCommand(std::string_view s, std::size_t i);
// Offset of the ")" matching the "(" at `open`, or npos.
std::size_t MatchParen(std::string_view s, std::size_t open);
// Offset of the `close` matching an opening character just before `from`
// (nested ones counted, command arguments skipped), or npos.
std::size_t MatchBlock(std::string_view s, std::size_t from, char open, char close);

} // namespace atov

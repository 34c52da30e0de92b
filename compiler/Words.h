#pragma once
// The reserved words: how the lexer folds a word's first letters into its
// code, and the words themselves as they are written out in full (the
// completion list and the colouring read them; the lexer needs only the fold).
#include <array>
#include <cstdint>
#include <string_view>

namespace atov::compiler {

// One letter folded into a word's code (first two or three letters count).
constexpr std::uint32_t FoldWordLetter(std::uint32_t H, int C)
{
    return ((H << 5) ^ static_cast<std::uint32_t>(C)) & 0xFFFF;
}

// The code of a lowercase word as the lexer reads it (0 when it is shorter
// than two letters: the lexer reports that word).
constexpr std::uint16_t WordCode(std::string_view W)
{
    if (W.size() < 2) return 0;
    std::uint32_t h = static_cast<unsigned char>(W[0]);
    h = FoldWordLetter(h, static_cast<unsigned char>(W[1]));
    if (W.size() > 2) h = FoldWordLetter(h, static_cast<unsigned char>(W[2]));
    return static_cast<std::uint16_t>(h);
}

// Every reserved word, written out in full.
inline constexpr std::array<std::string_view, 64> ReservedWords = {
    "abs",    "addr",   "and",     "asm",    "asr",   "begin", "case",   "char",    "code",   "con",
    "define", "do",     "downto",  "efunc",  "else",  "end",   "eproc",  "exit",    "ext",    "false",
    "ffunc",  "fix",    "float",   "for",    "fproc", "func",  "ge",     "get",     "if",     "include",
    "int",    "le",     "loop",    "lsl",    "lwr",   "not",   "of",     "or",      "other",  "port",
    "proc",   "public", "quit",    "real",   "record", "rem",  "repeat", "return",  "seg",    "short",
    "sizeof", "sq",     "sqrt",    "string", "swap",  "then",  "to",     "true",    "type",   "until",
    "void",   "while",  "xor",     "procedure"};

// True when a lowercase word reads as one of the reserved words.
constexpr bool IsReservedWord(std::string_view W)
{
    const std::uint16_t code = WordCode(W);
    if (code == 0) return false;
    for (std::string_view r : ReservedWords)
        if (WordCode(r) == code) return true;
    return false;
}

} // namespace atov::compiler

// The lexer's rules, one line at a time (see LineTokens.h). The character
// classes and word codes are the lexer's (Words.h); a comment ends at the end
// of its line, a string and an include name run on over line ends.
#include "compiler/LineTokens.h"
#include "compiler/Words.h"

#include <string>

namespace atov::compiler {

namespace {

// Cuts one line of source into LineTokens with a small cursor (Cutter) over that line. run first
// finishes any string or include name left open by the line before. It then scans left to right,
// picks a token kind from the first character, and appends each non-empty token to the caller's
// vector. Only a string or an include name can leave the line open; run returns that state, and
// LexLine's caller passes it in for the next line.
bool lower(int c) { return c >= 'a' && c <= 'z'; }
bool upper(int c) { return c >= 'A' && c <= 'Z'; }
bool digit(int c) { return c >= '0' && c <= '9'; }
bool hexDigit(int c) { return digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

struct Cutter {
    std::string_view s;
    std::vector<LineToken>& out;
    std::int32_t i = 0;

    // Returns -1 past the end, so every lookahead test simply fails there. Bytes are read
    // unsigned, so characters above 127 come out positive.
    int at(std::int32_t k) const { return k < static_cast<std::int32_t>(s.size()) ? static_cast<unsigned char>(s[k]) : -1; }
    std::int32_t size() const { return static_cast<std::int32_t>(s.size()); }
    void add(std::int32_t from, LineTokenKind k)
    {
        // Zero-length pieces are dropped, for example an include name that is already closed at
        // the start of a line.
        if (i > from) out.push_back({from, i - from, k});
    }

    // The rest of a string from i (the token starting at from); true when
    // it closed on this line.
    bool stringRest(std::int32_t from)
    {
        while (i < size()) {
            const int c = at(i);
            // "^" escapes the next character, so in "a^"b" the middle quote does not close the
            // string. At the line end the skip is clamped to the line size.
            if (c == '^') {
                i = i + 2 > size() ? size() : i + 2;
                continue;
            }
            ++i;
            if (c == '"') {
                add(from, LineTokenKind::String);
                return true;
            }
        }
        // An unclosed string still gets a token for its part on this line.
        add(from, LineTokenKind::String);
        return false;
    }

    // The rest of an include name from i; true when its ";" is on this line.
    bool includeRest()
    {
        // The name starts right after the "include" word, so the space before the file name is
        // part of the IncludeName token.
        const std::int32_t from = i;
        while (i < size() && at(i) != ';') ++i;
        const bool closed = i < size();
        if (closed) ++i;
        add(from, LineTokenKind::IncludeName);
        return closed;
    }

    // Digits of a decimal part with "_" separators.
    void digits()
    {
        while (digit(at(i)) || (at(i) == '_' && i > 0 && (digit(at(i - 1)) || at(i - 1) == '_'))) ++i;
    }

    void decimal()
    {
        // digits accepts "_" only after a digit or another "_", and the i > 0 test keeps at(i - 1)
        // off index -1. So "1_000" is one run, while a leading "_" is not taken.
        digits();
        if (at(i) == '.') {
            ++i;
            digits();
        }
        // The exponent letter is taken even with no digits after it, so "1e" is one Number;
        // "2.5E-3" runs on through its sign and digits.
        if (at(i) == 'e' || at(i) == 'E') {
            ++i;
            if (at(i) == '+' || at(i) == '-') ++i;
            digits();
        }
    }

    LineState run(LineState state)
    {
        // A string or include name open from the line before is finished first, from index 0. If
        // it does not close on this line, the whole line belongs to it.
        if (state == LineState::InString && !stringRest(0)) return LineState::InString;
        if (state == LineState::InIncludeName && !includeRest()) return LineState::InIncludeName;
        while (i < size()) {
            const int c = at(i);
            const std::int32_t from = i;
            // Spaces, tabs and other control characters only separate tokens.
            if (c < 33) {
                ++i;
                continue;
            }
            if (c == '\\') {
                ++i;
                // "\\" comments out the rest of the line. A single "\" runs to the next "\", or to
                // the line end if there is none, and never carries over to the next line.
                if (at(i) == '\\') i = size();
                else {
                    while (i < size() && at(i) != '\\') ++i;
                    if (i < size()) ++i;
                }
                add(from, LineTokenKind::Comment);
                continue;
            }
            // Only lowercase letters are taken, so in "abcDef" the word is "abc" and "Def" then
            // scans as a Name.
            if (lower(c)) {
                while (lower(at(i))) ++i;
                const std::string_view w = s.substr(static_cast<size_t>(from), static_cast<size_t>(i - from));
                if (!IsReservedWord(w)) {
                    add(from, LineTokenKind::BadWord);
                    continue;
                }
                if (WordCode(w) == WordCode("include")) {
                    add(from, LineTokenKind::Include);
                    if (!includeRest()) return LineState::InIncludeName;
                    continue;
                }
                add(from, LineTokenKind::Word);
                continue;
            }
            if (upper(c) || c == '_') {
                while (upper(at(i)) || lower(at(i)) || digit(at(i)) || at(i) == '_' || at(i) == '.') ++i;
                add(from, LineTokenKind::Name);
                continue;
            }
            // A leading "." counts as a number only before a digit, so ".5" is a Number and a lone
            // "." is a Symbol.
            if (digit(c) || (c == '.' && digit(at(i + 1)))) {
                decimal();
                add(from, LineTokenKind::Number);
                continue;
            }
            if (c == '$' || c == '%') {
                ++i;
                while (c == '$' ? (hexDigit(at(i)) || at(i) == '_') : (at(i) == '0' || at(i) == '1' || at(i) == '_')) ++i;
                add(from, LineTokenKind::Number);
                continue;
            }
            if (c == '^') {
                i = i + 2 > size() ? size() : i + 2;
                add(from, LineTokenKind::Character);
                continue;
            }
            if (c == '"') {
                ++i;
                if (!stringRest(from)) return LineState::InString;
                continue;
            }
            ++i;
            const int n = at(i);
            // ":=", "<=", "<<", ">=", ">>" and "->" become one Symbol, and "->>" becomes one
            // Symbol of three characters; any other character is a one-character Symbol.
            if ((c == ':' && n == '=') || (c == '<' && (n == '=' || n == '<')) || (c == '>' && (n == '=' || n == '>')))
                ++i;
            else if (c == '-' && n == '>') i += at(i + 1) == '>' ? 2 : 1;
            add(from, LineTokenKind::Symbol);
        }
        return LineState::Code;
    }
};

} // namespace

LineState LexLine(std::string_view Line, LineState In, std::vector<LineToken>& Out)
{
    Cutter c{Line, Out};
    return c.run(In);
}

} // namespace atov::compiler

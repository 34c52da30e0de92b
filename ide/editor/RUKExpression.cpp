/*
 * Scans macro text for matching parentheses, bracket blocks and command ends, evaluates
 * parenthesised integer expressions by recursive descent, and runs the accumulator commands.
 * EvaluateExpression hands the text to a Parser that starts just after the opening "(". The parser
 * reads Global, the caret and the text around it, and reports problems through Status. Precedence
 * from loosest to tightest is "!" (bitwise or), "&" (bitwise and), "~" prefixes, one comparison,
 * "+" and "-", then "*", "/" and "\", then unary signs, then a primary. Sums and products are
 * computed in 64 bits and wrapped to 32 after each step.
 */
#include "ide/editor/RUKExpression.h"

#include "ide/editor/XRegister.h"

#include <cctype>
#include <cstdio>
#include <limits>

namespace atov {

namespace {

constexpr char kEsc = 27;

// Keeps the low 32 bits as a signed value: 2147483648 becomes -2147483648 and 4294967295 becomes
// -1.
std::int32_t wrap(long long v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
int hexValue(char c)
{
    // Only called on characters that passed isDigit or isHex, so letters map to 10..15.
    return isDigit(c) ? c - '0' : (std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
}

} // namespace

// ---------------------------------------------------------------- scanning

std::size_t MatchParen(std::string_view s, std::size_t open)
{
    // The "(" at `open` raises depth to 1, so the scan returns at the ")" that brings it back to
    // 0.
    int depth = 0;
    for (std::size_t i = open; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '^') {
            ++i; // "^c": c is a character, never a parenthesis
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

std::size_t SkipMacroCommand(std::string_view s, std::size_t i)
{
    const std::size_t n = s.size();
    if (i >= n)
        return n;
    // Returns the offset just past the next Esc; without one, the argument runs to the end of the
    // text.
    auto toEsc = [&](std::size_t j) {
        while (j < n && s[j] != kEsc)
            ++j;
        return j < n ? j + 1 : n;
    };
    switch (std::toupper(static_cast<unsigned char>(s[i]))) {
    case 'I':
    case 'S': return toEsc(i + 1);
    // "F" has two Esc-terminated arguments.
    case 'F': return toEsc(toEsc(i + 1));
    // "B" takes exactly one following character, the accumulator command.
    case 'B': return std::min(n, i + 2);
    case 'H': {
        std::size_t j = i + 1;
        while (j < n && isHex(s[j]))
            ++j;
        return j;
    }
    case 'P': {
        std::size_t j = i + 1;
        while (j < n && isDigit(s[j]))
            ++j;
        return j;
    }
    case '(': {
        std::size_t close = MatchParen(s, i);
        // An unclosed parenthesis takes in the rest of the text.
        return close == std::string_view::npos ? n : close + 1;
    }
    default: return i + 1;
    }
}

std::size_t MatchBlock(std::string_view s, std::size_t from, char open, char close)
{
    // Starts at depth 1 because the opening character sits just before `from`.
    int depth = 1;
    std::size_t i = from;
    while (i < s.size()) {
        const char c = s[i];
        if (c == open) {
            ++depth;
            ++i;
        } else if (c == close) {
            if (--depth == 0)
                return i;
            ++i;
        } else {
            // Anything else is skipped as a whole command, so an open or close character inside a
            // text argument or an expression is not counted.
            i = SkipMacroCommand(s, i);
        }
    }
    return std::string_view::npos;
}

// ---------------------------------------------------------------- parser

// Recursive descent over ExpString. Reading past the end yields ")" and
// reports "expr?"; a failure (division by zero, a number out of range)
// marks the whole evaluation failed.
class TRUKExpression::Parser {
public:
    Parser(TRUKExpression& owner, std::string_view text) : o_(owner), s_(text) {}

    bool Failed = false;

    std::int32_t Run()
    {
        // Position 0 holds the "(" that the caller's text starts with.
        pos_ = 1; // after the "("
        std::int32_t v = expression();
        skipBlanks();
        // A missing ")" only reports "expr?"; the value still stands.
        if (next() != ')')
            o_.Status("expr?");
        return v;
    }

private:
    static constexpr int kMaxDepth = 200;

    // Past the end, peek gives ")", so every operator loop stops there as if the expression were
    // closed.
    char peek() const { return pos_ < s_.size() ? s_[pos_] : ')'; }
    char next()
    {
        if (pos_ < s_.size())
            return s_[pos_++];
        // "expr?" is reported at most once per evaluation, however often the end is read.
        if (!pastEndShown_) {
            o_.Status("expr?");
            pastEndShown_ = true;
        }
        return ')';
    }
    void skipBlanks()
    {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t'))
            ++pos_;
    }
    void fail()
    {
        Failed = true;
    }

    std::int32_t expression()
    {
        // Nesting beyond 200 levels fails the evaluation and jumps to the end, which stops each
        // enclosing loop.
        if (++depth_ > kMaxDepth) {
            fail();
            pos_ = s_.size();
            --depth_;
            return 0;
        }
        std::int32_t v = termB();
        for (skipBlanks(); peek() == '!' && pos_ < s_.size(); skipBlanks()) {
            ++pos_;
            v |= termB();
        }
        --depth_;
        return v;
    }
    std::int32_t termB()
    {
        std::int32_t v = logical();
        for (skipBlanks(); peek() == '&' && pos_ < s_.size(); skipBlanks()) {
            ++pos_;
            v &= logical();
        }
        return v;
    }
    std::int32_t logical()
    {
        skipBlanks();
        int tildes = 0;
        while (pos_ < s_.size() && s_[pos_] == '~') {
            ++pos_;
            ++tildes;
            skipBlanks();
        }
        std::int32_t v = comparison();
        // Only an odd number of tildes inverts: "~~5" is 5 and "~5" is -6.
        return (tildes & 1) ? ~v : v;
    }
    std::int32_t comparison()
    {
        std::int32_t a = sum();
        skipBlanks();
        if (pos_ >= s_.size())
            return a;
        const char c = s_[pos_];
        // A comparison takes at most one operator, and "#" means not equal. The result is 1 or 0:
        // "3<=4" gives 1.
        if (c != '#' && c != '<' && c != '=' && c != '>')
            return a;
        ++pos_;
        bool orEqual = false;
        if ((c == '<' || c == '>') && pos_ < s_.size() && s_[pos_] == '=') {
            ++pos_;
            orEqual = true;
        }
        std::int32_t b = sum();
        bool r = false;
        switch (c) {
        case '#': r = a != b; break;
        case '=': r = a == b; break;
        case '<': r = orEqual ? a <= b : a < b; break;
        case '>': r = orEqual ? a >= b : a > b; break;
        }
        return r ? 1 : 0;
    }
    std::int32_t sum()
    {
        long long v = product();
        for (skipBlanks(); pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-'); skipBlanks()) {
            const char op = s_[pos_++];
            long long b = product();
            // Wrapping after each step keeps v within 32 bits, so the next 64-bit operation cannot
            // overflow.
            v = wrap(op == '+' ? v + b : v - b);
        }
        return wrap(v);
    }
    std::int32_t product()
    {
        long long v = factor();
        for (skipBlanks(); pos_ < s_.size() && (s_[pos_] == '*' || s_[pos_] == '/' || s_[pos_] == '\\');
             skipBlanks()) {
            const char op = s_[pos_++];
            long long b = factor();
            if (op == '*') {
                v = wrap(v * b);
            } else if (b == 0 || (v == std::numeric_limits<std::int32_t>::min() && b == -1)) {
                fail();
                v = 0;
            } else {
                // Division truncates toward zero: -7/2 gives -3 and -7\2 gives -1.
                v = op == '/' ? v / b : v % b;
            }
        }
        return wrap(v);
    }
    std::int32_t factor()
    {
        bool negate = false;
        // Signs may repeat, and each "-" flips the sign: "--3" is 3.
        for (skipBlanks(); pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-'); skipBlanks())
            negate ^= s_[pos_++] == '-';
        std::int32_t v = primary();
        return negate ? wrap(-static_cast<long long>(v)) : v;
    }
    std::int32_t primary()
    {
        skipBlanks();
        const char c = next();
        if (isDigit(c)) {
            long long v = c - '0';
            while (pos_ < s_.size() && isDigit(s_[pos_])) {
                v = v * 10 + (s_[pos_++] - '0');
                // A decimal literal above 2147483647 fails, and the rest of its digits are skipped
                // so that parsing goes on after the number.
                if (v > std::numeric_limits<std::int32_t>::max()) {
                    fail();
                    v = 0;
                    while (pos_ < s_.size() && isDigit(s_[pos_]))
                        ++pos_;
                }
            }
            return wrap(v);
        }
        switch (std::toupper(static_cast<unsigned char>(c))) {
        case '$': {
            // A "$" with no hex digit after it reports "hex?" and gives 0.
            if (pos_ >= s_.size() || !isHex(s_[pos_])) {
                o_.Status("hex?");
                return 0;
            }
            unsigned long long v = 0;
            int digits = 0;
            while (pos_ < s_.size() && isHex(s_[pos_])) {
                v = v * 16 + static_cast<unsigned>(hexValue(s_[pos_++]));
                // Leading zeros do not count toward the eight-digit limit: "$00FFFFFFFF" is
                // accepted and gives -1 after wrapping.
                if (v != 0 && ++digits > 8) {
                    fail();
                    v = 0;
                }
            }
            return wrap(static_cast<long long>(v));
        }
        case '%': return o_.Global;
        case '(': {
            std::int32_t v = expression();
            skipBlanks();
            if (next() != ')')
                o_.Status("expr?");
            return v;
        }
        // "." gives the caret's linear offset in the buffer.
        case '.': return o_.Editor ? wrap(o_.Editor->Buffer().LinearOf(o_.Editor->Position())) : 0;
        case '@': {
            // "@" gives the character after the caret; a negative result reports "End?".
            int ch = o_.Editor ? o_.Editor->GetCharAfterLoc(o_.Editor->Position()) : -1;
            if (ch < 0) {
                o_.Status("End?");
                return 0;
            }
            return ch;
        }
        case '_': {
            // "_" gives the character before the caret; at the very start of the text there is
            // none.
            if (!o_.Editor || o_.Editor->Position() == TPoint{0, 0}) {
                o_.Status("start?");
                return 0;
            }
            TPoint p = o_.Editor->Position();
            if (p.X == 0)
                return '\n'; // the last character of the line end before the caret
            return static_cast<unsigned char>(o_.Editor->Buffer().Line(p.Y)[static_cast<std::size_t>(p.X - 1)]);
        }
        // "C" gives the caret's column.
        case 'C': return o_.Editor ? o_.Editor->Position().X : 0;
        case 'K': {
            o_.Status("Waiting");
            // "K" waits on WaitKey and shows "Waiting" in the meantime.
            int k = o_.WaitKey ? o_.WaitKey() : 0;
            o_.Status("ok");
            return k;
        }
        case 'Z': return 1048576;
        // "^" takes the next character literally and gives its code: "^A" is 65.
        case '^': return static_cast<unsigned char>(next());
        default: o_.Status("syntax"); return 0;
        }
    }

    TRUKExpression& o_;
    std::string_view s_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    bool pastEndShown_ = false;
};

void TRUKExpression::EvaluateExpression(std::string_view text)
{
    // The text is copied into ExpString so that the parser's string_view stays valid for the whole
    // run.
    ExpString.assign(text);
    Parser p(*this, ExpString);
    std::int32_t v = p.Run();
    // On failure, Global keeps its previous value.
    if (p.Failed)
        Status("div by 0");
    else
        Global = v;
}

// ---------------------------------------------------------------- accumulator

std::string TRUKExpression::Hex8(std::int32_t v)
{
    char buf[12];
    // Eight upper-case hex digits of the two's complement: -1 gives "FFFFFFFF".
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(v));
    return buf;
}

std::int32_t TRUKExpression::ParseLiteral(std::string_view t)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!t.empty() && blank(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && blank(t.back()))
        t.remove_suffix(1);
    bool negative = false;
    // The sign applies to both forms: "-$10" gives -16.
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    unsigned long long v = 0;
    if (!t.empty() && t.front() == '$') {
        t.remove_prefix(1);
        // At most 8 hex digits, so v stays within 0xFFFFFFFF; "$FFFFFFFF" gives -1.
        if (t.empty() || t.size() > 8)
            return 0;
        for (char c : t) {
            if (!isHex(c))
                return 0;
            v = v * 16 + static_cast<unsigned>(hexValue(c));
        }
    } else {
        // At most ten digits keeps v below 10^10, so the range check below sees every overflow.
        if (t.empty() || t.size() > 10)
            return 0;
        for (char c : t) {
            if (!isDigit(c))
                return 0;
            v = v * 10 + static_cast<unsigned>(c - '0');
        }
        // Accepts -2147483648 through 2147483647; "2147483648" without a minus gives 0.
        if (v > 2147483648ULL || (v == 2147483648ULL && !negative))
            return 0;
    }
    long long s = static_cast<long long>(v);
    return wrap(negative ? -s : s);
}

void TRUKExpression::GlobalCommand(bool negative, char command)
{
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
    if (isDigit(c)) {
        // A digit names one of the ten variables: "B3" stores Global into variable 3, and the
        // negative form loads it back.
        std::int32_t& var = VarArray[static_cast<std::size_t>(c - '0')];
        if (negative)
            Global = var;
        else
            var = Global;
        return;
    }
    switch (c) {
    case 'A':
        if (Editor)
            Editor->InsertString(std::string(1, static_cast<char>(Global & 0xFF)));
        break;
    case 'D':
        if (Editor)
            Editor->InsertString(std::to_string(Global));
        break;
    case 'H':
        if (Editor)
            Editor->InsertString(Hex8(Global));
        break;
    case 'N': Status(std::to_string(Global)); break;
    case 'S': Status(Hex8(Global)); break;
    case 'T':
    // "T" and "X" both read the register's text as a literal, giving 0 without a register.
    case 'X': Global = XRegister ? ParseLiteral(XRegister->GetString()) : 0; break;
    default: break;
    }
}

std::optional<std::size_t> TRUKExpression::DoConditional(std::string_view text)
{
    // A non-zero accumulator means the condition holds, so execution goes on at the start of the
    // text.
    if (Global != 0)
        return 0;
    // MatchBlock counts nested "[" and "]" pairs and skips command arguments.
    std::size_t close = MatchBlock(text, 0, '[', ']');
    if (close == std::string_view::npos) {
        Status("missing ]");
        return std::nullopt;
    }
    return close + 1;
}

} // namespace atov

/*
 * Parses and evaluates 32-bit integer watch expressions by recursive descent, with one method per
 * precedence level from expression down to primary, each computing its value as it reads. Given a
 * step vector and a name list, the same Parser instead records postfix steps, which
 * TCompiledExpression::Evaluate later runs on an operand stack, reading names through an index
 * callback. Every Guard raises a thread-local depth counter shared by all parsers on a thread, so
 * a value function that evaluates subscripts through another parser counts toward the same limit.
 * GetIdentAndSubsRL scans a source line leftward to pick out a name with its subscripts.
 */
#include "debugger/Expressions.h"

#include <string_view>

namespace atov {

namespace {

// Limit on tDepth: a level entered beyond it faults and yields 0 instead of recursing further.
constexpr int kMaxDepth = 200;
// Longer texts are cut to this length by the short evaluating form, and rejected by the form with
// Error and by Compile.
constexpr std::size_t kMaxText = 4096;

// Thrown by a division or remainder by zero: the whole value is 0.
struct DivideByZero {};

// Identifiers start with an ASCII letter or underscore; digits may only follow.
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdent(char c) { return isLetter(c) || isDigit(c); }
bool isHex(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// Only valid after isHex: OR-ing 0x20 folds an uppercase letter to lowercase, so 'B' and 'b' both
// give 11.
int hexValue(char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Keeps the low 32 bits as two's complement: 2147483648 becomes -2147483648 and 4294967297 becomes
// 1.
std::int32_t wrap(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// Depth over every evaluation in progress: a name's subscripts are evaluated
// by a nested call through the name's value.
thread_local int tDepth = 0;

// p_ is the read position; each method consumes its part and leaves p_ at the first character it
// did not use, and a fault records a message and yields 0 so reading goes on.
class Parser {
public:
    // Evaluating form: code_ and names_ stay null, so emit does nothing and a zero divisor throws
    // DivideByZero.
    Parser(std::string_view text, const TNameValue& value, std::string* error = nullptr)
        : s_(text), value_(value), error_(error)
    {
    }
    // Records the operations instead of evaluating them (names read as 0,
    // divisions never fault).
    Parser(std::string_view text, const TNameValue& none, std::string* error, std::vector<TCompiledExpression::Step>* code,
           std::vector<std::string>* names)
        : s_(text), value_(none), error_(error), code_(code), names_(names), base_(tDepth)
    {
    }
    // The deepest nesting seen, measured from base_; only the recording form sets base_ to the
    // depth at construction.
    int depth() const { return depth_; }

    // The whole text as one expression: text left over is a fault.
    std::int32_t whole()
    {
        const std::int32_t v = expression();
        // For "1 2" expression reads 1, peek finds '2' and the fault is recorded, but the value 1
        // is still returned.
        if (peek() != '\0') fault(std::string("unexpected \"") + s_[p_] + "\"");
        return v;
    }

    std::int32_t expression()
    {
        // The Guard raises tDepth for this call and its destructor lowers it, also when
        // DivideByZero unwinds through it.
        Guard g;
        if (g.tooDeep) {
            fault("nested too deeply");
            return 0;
        }
        // Called after the depth check so only levels actually entered count toward depth().
        nested();
        std::int32_t v = boolTerm();
        while (peek() == '!') {
            ++p_;
            // Bitwise or at the lowest precedence; both operands are always read and evaluated,
            // left to right, with no short-circuit: "1!4" is 5.
            v |= boolTerm();
            // Emitted after both operands' steps, so the record is postfix: left steps, right
            // steps, Or.
            emit(TCompiledExpression::Or);
        }
        return v;
    }

private:
    struct Guard {
        bool tooDeep;
        Guard() : tooDeep(++tDepth > kMaxDepth) {}
        ~Guard() { --tDepth; }
    };

    char peek()
    {
        while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
        return p_ < s_.size() ? s_[p_] : '\0';
    }

    std::int32_t boolTerm()
    {
        std::int32_t v = logical();
        while (peek() == '&') {
            ++p_;
            v &= logical();
            emit(TCompiledExpression::And);
        }
        return v;
    }

    std::int32_t logical()
    {
        // '~' recurses into logical itself and takes a Guard level per '~', so a long run of them
        // reaches the depth limit; the result is bitwise, ~0 is -1.
        if (peek() == '~') {
            ++p_;
            Guard g;
            if (g.tooDeep) {
                fault("nested too deeply");
                return 0;
            }
            nested();
            const std::int32_t v = ~logical();
            emit(TCompiledExpression::Not);
            return v;
        }
        const std::int32_t a = algebraic();
        const char c = peek();
        // At most one comparison per logical: in "A<B<C" the "<C" is left unread, which whole
        // reports as unexpected text.
        if (c != '#' && c != '<' && c != '=' && c != '>') return a;
        ++p_;
        bool orEqual = false;
        // The '=' of "<=" or ">=" is checked without skipping blanks, so "< =" reads '<' and then
        // faults on '=' as an unexpected character.
        if ((c == '<' || c == '>') && p_ < s_.size() && s_[p_] == '=') {
            ++p_;
            orEqual = true;
        }
        const std::int32_t b = algebraic();
        using E = TCompiledExpression;
        emit(c == '#' ? E::Ne : c == '=' ? E::Eq : c == '<' ? (orEqual ? E::Le : E::Lt) : (orEqual ? E::Ge : E::Gt));
        switch (c) {
        // Comparisons yield 1 or 0.
        case '#': return a != b;
        case '=': return a == b;
        case '<': return orEqual ? a <= b : a < b;
        default: return orEqual ? a >= b : a > b;
        }
    }

    std::int32_t algebraic()
    {
        std::int32_t v = term();
        for (char c = peek(); c == '+' || c == '-'; c = peek()) {
            ++p_;
            // The operand is held in 64 bits so the sum is exact before wrap: 2147483647+1 gives
            // -2147483648.
            const std::int64_t t = term();
            emit(c == '+' ? TCompiledExpression::Add : TCompiledExpression::Sub);
            v = wrap(c == '+' ? std::int64_t{v} + t : std::int64_t{v} - t);
        }
        return v;
    }

    std::int32_t term()
    {
        std::int32_t v = factor();
        for (char c = peek(); c == '*' || c == '/' || c == '\\'; c = peek()) {
            ++p_;
            const std::int64_t f = factor();
            emit(c == '*' ? TCompiledExpression::Mul : c == '/' ? TCompiledExpression::Div : TCompiledExpression::Mod);
            // While recording, operands are placeholders (names read 0), so a zero divisor says
            // nothing; the check is left to Evaluate.
            if (f == 0 && code_) continue; // recording: names read as 0
            // Unwinds the whole parse; each EvaluateIntExpression form catches it and returns 0.
            if (f == 0) throw DivideByZero{};
            // The remainder truncates toward zero with the dividend's sign: "-7\2" gives -1.
            if (c == '*') v = wrap(std::int64_t{v} * f);
            else if (c == '/') v = wrap(std::int64_t{v} / f); // -2147483648 / -1 wraps to itself
            else v = wrap(std::int64_t{v} % f);
        }
        return v;
    }

    std::int32_t factor()
    {
        bool negative = false;
        // Any run of prefix signs folds into one: "--5" is 5, "-+-5" is -5.
        for (char c = peek(); c == '+' || c == '-'; c = peek()) {
            if (c == '-') negative = !negative;
            ++p_;
        }
        const std::int32_t v = primary();
        // Emitted after primary's steps so Neg applies to the operand already on the stack.
        if (negative) emit(TCompiledExpression::Neg);
        return negative ? wrap(-std::int64_t{v}) : v;
    }

    std::int32_t primary()
    {
        const char c = peek();
        if (c == '\0') {
            fault("expression expected");
            return 0;
        }
        if (isLetter(c)) {
            const std::size_t start = p_;
            while (p_ < s_.size() && isIdent(s_[p_])) ++p_;
            // Components before a subscript, as in "P.Y"; peek then may skip blanks, but end is
            // taken first, so without '(' the name text excludes them.
            components();
            std::size_t end = p_;
            if (peek() == '(') {
                // The subscripts are copied with their balanced parentheses.
                int depth = 0;
                // The subscript text is not parsed here; parentheses are only counted, and
                // unbalanced ones run the copy to the end of the text.
                while (p_ < s_.size()) {
                    if (s_[p_] == '(') ++depth;
                    else if (s_[p_] == ')' && --depth == 0) {
                        ++p_;
                        break;
                    }
                    ++p_;
                }
                if (depth > 0) fault("missing \")\"");
                components(); // of a record element: "Rec(2).Pos.X"
                end = p_;
            }
            // One entry per occurrence in reading order, its index being its position: "I+I"
            // records "I" twice, as 0 and 1.
            if (names_) {
                emit(TCompiledExpression::Name, static_cast<std::int32_t>(names_->size()));
                names_->emplace_back(s_.substr(start, end - start));
            }
            // The recording parser's function is empty, so names read 0 there.
            if (!value_) return 0;
            std::string name(s_.substr(start, end - start));
            return value_(name);
        }
        if (isDigit(c)) {
            std::int64_t v = 0;
            while (p_ < s_.size() && isDigit(s_[p_])) v = (v * 10 + (s_[p_++] - '0')) & 0xFFFFFFFF;
            return constant(wrap(v));
        }
        if (c == '$') {
            ++p_;
            std::uint32_t v = 0;
            while (p_ < s_.size() && isHex(s_[p_])) v = (v << 4) | static_cast<std::uint32_t>(hexValue(s_[p_++]));
            return constant(static_cast<std::int32_t>(v));
        }
        if (c == '%') {
            ++p_;
            std::uint32_t v = 0;
            while (p_ < s_.size() && isHex(s_[p_])) v = (v << 1) | (s_[p_++] == '1' ? 1u : 0u);
            return constant(static_cast<std::int32_t>(v));
        }
        if (c == '(') {
            ++p_;
            const std::int32_t v = expression();
            // A missing ')' is a fault, but the inner value is still returned.
            if (peek() == ')') ++p_;
            else fault("missing \")\"");
            return v;
        }
        if (c == '^') {
            ++p_;
            // A "^" that ends the text is 0 without a fault.
            if (p_ >= s_.size()) return constant(0);
            // Going through uint8_t makes characters above 127 read as 128 to 255 rather than
            // negative.
            return constant(static_cast<std::uint8_t>(s_[p_++]));
        }
        // p_ stays on the character, so callers stop there and whole meets it again, though only
        // the first fault is kept.
        fault(std::string("unexpected \"") + c + "\"");
        return 0; // an unexpected character counts as 0
    }

    void emit(TCompiledExpression::Op op, std::int32_t arg = 0)
    {
        // A no-op in the evaluating form.
        if (code_) code_->push_back({op, arg});
    }
    std::int32_t constant(std::int32_t v)
    {
        emit(TCompiledExpression::Const, v);
        return v;
    }
    void nested()
    {
        if (tDepth - base_ > depth_) depth_ = tDepth - base_;
    }

    void fault(const std::string& what)
    {
        // The first fault wins; later ones are dropped, and faults are ignored when no error
        // string is given.
        if (error_ && error_->empty()) *error_ = what;
    }

    // Record components after a name: "." and a name, any number of times.
    void components()
    {
        // A '.' counts only when a letter follows, so in "A." the dot is left unread.
        while (p_ + 1 < s_.size() && s_[p_] == '.' && isLetter(s_[p_ + 1])) {
            ++p_;
            while (p_ < s_.size() && isIdent(s_[p_])) ++p_;
        }
    }

    std::string_view s_;
    std::size_t p_ = 0;
    // A reference: the function must outlive the parser; Compile passes a local.
    const TNameValue& value_;
    std::string* error_;
    std::vector<TCompiledExpression::Step>* code_ = nullptr;
    std::vector<std::string>* names_ = nullptr;
    int base_ = 0, depth_ = 0;
};

} // namespace

// Reads only the leading expression: leftover text and faults are ignored, and a division by zero
// makes the result 0.
std::int32_t EvaluateIntExpression(const std::string& Text, const TNameValue& Value)
{
    std::string_view text(Text);
    if (text.size() > kMaxText) text = text.substr(0, kMaxText);
    const int depth = tDepth;
    try {
        return Parser(text, Value).expression();
    } catch (const DivideByZero&) {
        // Restores the depth of this thread as it was before the call.
        tDepth = depth;
        return 0;
    }
}

std::int32_t EvaluateIntExpression(const std::string& Text, const TNameValue& Value, std::string& Error)
{
    // Cleared first because fault only records into an empty string.
    Error.clear();
    if (Text.size() > kMaxText) {
        Error = "expression longer than " + std::to_string(kMaxText) + " characters";
        return 0;
    }
    const int depth = tDepth;
    try {
        return Parser(Text, Value, &Error).whole();
    } catch (const DivideByZero&) {
        tDepth = depth;
        // A fault recorded before the division stays as the reported one.
        if (Error.empty()) Error = "division by zero";
        return 0;
    }
}

// Whole chooses whole() or expression(), matching the form with and without Error.
bool TCompiledExpression::Compile(const std::string& Text, bool Whole)
{
    code_.clear();
    names_.clear();
    depth_ = 0;
    if (Text.size() > kMaxText) return false;
    // An empty function, so names read as 0 while recording.
    const TNameValue none;
    std::string error;
    const int depth = tDepth;
    Parser p(Text, none, &error, &code_, &names_);
    if (Whole) p.whole();
    else p.expression();
    tDepth = depth;
    depth_ = p.depth();
    // Any fault discards the record; Evaluate on empty code yields 0 and true.
    if (error.empty()) return true;
    code_.clear();
    names_.clear();
    return false;
}

bool TCompiledExpression::Evaluate(const std::function<std::int32_t(std::size_t)>& Value, std::int32_t& Result) const
{
    // Operands on a small stack; the text's nesting bounds its depth.
    std::int32_t fixed[32];
    std::vector<std::int32_t> grown;
    std::int32_t* stack = fixed;
    // Each step pushes at most one operand, so the code's length bounds the stack height.
    if (code_.size() > std::size(fixed)) {
        grown.resize(code_.size());
        stack = grown.data();
    }
    std::size_t n = 0;
    Result = 0;
    for (const Step& s : code_) {
        if (s.Code == Const) {
            stack[n++] = s.Arg;
            continue;
        }
        if (s.Code == Name) {
            stack[n++] = Value(static_cast<std::size_t>(s.Arg));
            continue;
        }
        // Unary steps replace the top operand in place.
        if (s.Code == Not || s.Code == Neg) {
            stack[n - 1] = s.Code == Not ? ~stack[n - 1] : wrap(-std::int64_t{stack[n - 1]});
            continue;
        }
        // Binary steps pop b and combine it with a below: Const 7, Const 2, Sub leaves 5.
        const std::int64_t b = stack[--n];
        const std::int64_t a = stack[n - 1];
        std::int32_t& v = stack[n - 1];
        switch (s.Code) {
        case Or: v = wrap(a | b); break;
        case And: v = wrap(a & b); break;
        case Ne: v = a != b; break;
        case Eq: v = a == b; break;
        case Lt: v = a < b; break;
        case Le: v = a <= b; break;
        case Gt: v = a > b; break;
        case Ge: v = a >= b; break;
        case Add: v = wrap(a + b); break;
        case Sub: v = wrap(a - b); break;
        case Mul: v = wrap(a * b); break;
        case Div:
        case Mod:
            // A zero divisor fails at run time, with Result still 0 from the start.
            if (b == 0) return false;
            v = wrap(s.Code == Div ? a / b : a % b);
            break;
        default: break;
        }
    }
    // Empty code gives 0.
    Result = n ? stack[n - 1] : 0;
    return true;
}

std::string GetIdentAndSubsRL(const std::string& Line, int Column)
{
    // A column outside the line gives "".
    if (Column < 0 || static_cast<std::size_t>(Column) >= Line.size()) return {};
    std::string result;
    int p = Column;
    // The first word reaches to its end right of the position.
    if (isIdent(Line[static_cast<std::size_t>(p)]))
        while (static_cast<std::size_t>(p + 1) < Line.size() && isIdent(Line[static_cast<std::size_t>(p + 1)])) ++p;
    // Collects pieces right to left: a word, a parenthesised group or a single '.'; for "A:=
    // Rec(2).Pos.X + 1" on X it takes X, '.', Pos, '.', "(2)", Rec and stops at the blank.
    while (p >= 0) {
        const char c = Line[static_cast<std::size_t>(p)];
        int from = p;
        if (isIdent(c)) {
            while (from > 0 && isIdent(Line[static_cast<std::size_t>(from - 1)])) --from;
        } else if (c == ')') {
            // Counted from the ')' at p, so depth is 1 at once and the loop stops at its matching
            // '('.
            int depth = 0;
            for (; from >= 0; --from) {
                const char d = Line[static_cast<std::size_t>(from)];
                if (d == ')') ++depth;
                else if (d == '(' && --depth == 0) break;
            }
            if (from < 0) break; // no matching "("
        } else if (c != '.') {
            // Any other character, such as a blank or '=', ends the name.
            break;
        }
        // Each piece is prepended, since the scan moves leftward.
        result.insert(0, Line, static_cast<std::size_t>(from), static_cast<std::size_t>(p - from + 1));
        p = from - 1;
    }
    while (!result.empty() && result.back() == '.') result.pop_back();
    return result;
}

} // namespace atov

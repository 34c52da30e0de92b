/*
 * Matches search text against buffer lines byte by byte, with two wildcard codes, optional ASCII
 * case folding and an optional whole-word check. Forward and Backward walk candidate start columns
 * line by line and call MatchAt at each one, so a match never crosses a line end.
 */
#include "ide/editor/ListSearcher.h"

namespace atov {

bool IsWordChar(unsigned char c, bool hyphen)
{
    // With hyphen set, "x-cat" counts as one word, so a whole-word search for "cat" does not match
    // inside it.
    return IsUpperAscii(c) || IsLowerAscii(c) || (c >= '0' && c <= '9') || c == '_' || (hyphen && c == '-');
}

namespace {

inline unsigned char fold(unsigned char c, bool ignoreCase)
{
    // Only ASCII letters fold, so bytes above 127 always compare exactly.
    return ignoreCase ? LowerAscii(c) : c;
}

inline bool charMatches(char pattern, char c, bool ignoreCase)
{
    // Wildcards count only on the pattern side; a wildcard byte inside the buffer text matches
    // only its own value.
    if (pattern == kWildAny)
        return true;
    if (pattern == kWildDigit)
        return c >= '0' && c <= '9';
    return fold(static_cast<unsigned char>(pattern), ignoreCase) == fold(static_cast<unsigned char>(c), ignoreCase);
}

} // namespace

bool TListSearcher::MatchAt(const TEditBuffer& buf, int x, int y, std::string_view text) const
{
    const std::string& line = buf.Line(y);
    const std::size_t n = text.size();
    // The whole pattern must fit on the line: with line length 10 and n 3, the last start column
    // allowed is 7.
    if (x < 0 || static_cast<std::size_t>(x) + n > line.size())
        return false;
    if (!charMatches(text[0], line[static_cast<std::size_t>(x)], IgnoreCase))
        return false;
    for (std::size_t i = 1; i < n; ++i)
        if (!charMatches(text[i], line[static_cast<std::size_t>(x) + i], IgnoreCase))
            return false;
    // Both neighbours must be non-word characters: "cat" fails in "concat" because 'n' precedes
    // it, and in "cats" because 's' follows it.
    if (WholeWordMode) {
        if (x > 0 && IsWordChar(static_cast<unsigned char>(line[static_cast<std::size_t>(x) - 1]), MarkHyphenated))
            return false;
        std::size_t after = static_cast<std::size_t>(x) + n;
        if (after < line.size() && IsWordChar(static_cast<unsigned char>(line[after]), MarkHyphenated))
            return false;
    }
    return true;
}

std::optional<TPoint> TListSearcher::Forward(const TEditBuffer& buf, TPoint from, std::string_view text) const
{
    if (text.empty())
        return std::nullopt;
    from = buf.Clamp(from);
    const int n = static_cast<int>(text.size());
    for (int y = from.Y; y < buf.Count(); ++y) {
        const int len = buf.LineLength(y);
        // Only the first line starts at from.X; later lines start at column 0, and x + n <= len
        // keeps each try inside the line.
        for (int x = (y == from.Y ? from.X : 0); x + n <= len; ++x)
            if (MatchAt(buf, x, y, text))
                return TPoint{x, y};
    }
    return std::nullopt;
}

std::optional<TPoint> TListSearcher::Backward(const TEditBuffer& buf, TPoint from, std::string_view text) const
{
    if (text.empty())
        return std::nullopt;
    from = buf.Clamp(from);
    const int n = static_cast<int>(text.size());
    for (int y = from.Y; y >= 0; --y) {
        const int len = buf.LineLength(y);
        // Starting at from.X - 1 skips a match that begins exactly at the caret, so repeated
        // backward searches move on.
        int x = (y == from.Y ? from.X - 1 : len - 1);
        // Pulls the start back so the pattern fits: with len 10 and n 3, x starts no later than 7;
        // a line shorter than the pattern leaves x negative and is skipped.
        if (x > len - n)
            x = len - n;
        for (; x >= 0; --x)
            if (MatchAt(buf, x, y, text))
                return TPoint{x, y};
    }
    return std::nullopt;
}

} // namespace atov

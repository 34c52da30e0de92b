#pragma once
// Searching a buffer character by character across lines. In the search
// text, code 23 matches any character and code 14 any digit.
#include "ide/editor/EditBuffer.h"

#include <optional>
#include <string_view>

namespace atov {

inline constexpr char kWildAny = 23;
inline constexpr char kWildDigit = 14;

// Letters, digits and '_' (and '-' when `hyphen`) make words.
bool IsWordChar(unsigned char c, bool hyphen = false);

class TListSearcher {
public:
    bool IgnoreCase = true;
    bool WholeWordMode = false;
    bool MarkHyphenated = false;

    // The first match starting at `from` or after it.
    std::optional<TPoint> Forward(const TEditBuffer& buf, TPoint from, std::string_view text) const;
    // The nearest match starting before `from`.
    std::optional<TPoint> Backward(const TEditBuffer& buf, TPoint from, std::string_view text) const;
    // Whether `text` matches line `y` at column `x`.
    bool MatchAt(const TEditBuffer& buf, int x, int y, std::string_view text) const;
};

} // namespace atov

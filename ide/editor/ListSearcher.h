#pragma once
// Searching a buffer character by character across lines. In the search
// text, code 23 matches any character and code 14 any digit.
#include "ide/editor/EditBuffer.h"

#include <optional>
#include <string_view>

namespace atov {

inline constexpr char kWildAny = 23;
inline constexpr char kWildDigit = 14;

// Letters, digits and '_' (and '-' when `hyphen`) make words. Letters are the
// ASCII ones: the same bytes make words whatever the process locale.
bool IsWordChar(unsigned char c, bool hyphen = false);
// ASCII case rules (other bytes have no case).
inline bool IsUpperAscii(unsigned char c) { return c >= 'A' && c <= 'Z'; }
inline bool IsLowerAscii(unsigned char c) { return c >= 'a' && c <= 'z'; }
inline unsigned char LowerAscii(unsigned char c) { return IsUpperAscii(c) ? static_cast<unsigned char>(c + 32) : c; }
inline unsigned char UpperAscii(unsigned char c) { return IsLowerAscii(c) ? static_cast<unsigned char>(c - 32) : c; }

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

#pragma once
// The colours the token classes are drawn in by default (0x00BBGGRR, on the
// editor's white screen), the names of their settings keys and the captions
// the configuration lists them under.
#include "language/LanguageService.h"

#include <array>
#include <cstdint>
#include <string>

namespace atov::language {

using SyntaxColors = std::array<std::uint32_t, TokenClassCount>;

inline SyntaxColors DefaultSyntaxColors()
{
    SyntaxColors c{};
    auto set = [&](TokenClass k, std::uint32_t v) { c[static_cast<size_t>(k)] = v; };
    set(TokenClass::Plain, 0x000000);
    set(TokenClass::Keyword, 0x8B0000);   // dark blue
    set(TokenClass::Intrinsic, 0x8B6B00); // teal
    set(TokenClass::Procedure, 0x00408B); // brown
    set(TokenClass::Variable, 0x4A2A00);  // dark slate
    set(TokenClass::Constant, 0x8B008B);  // purple
    set(TokenClass::Type, 0x1E7B1E);      // green
    set(TokenClass::Number, 0x0000A0);    // dark red
    set(TokenClass::String, 0x007000);    // green
    set(TokenClass::Comment, 0x808080);   // grey
    set(TokenClass::Include, 0x800080);   // purple
    set(TokenClass::Invalid, 0x0000FF);   // red
    return c;
}

// "SyntaxKeyword", ...: the key of a class's colour in the "Screen" section.
inline std::string SyntaxColorKey(TokenClass C)
{
    std::string n = TokenClassName(C);
    if (!n.empty() && n[0] >= 'a' && n[0] <= 'z') n[0] = static_cast<char>(n[0] - 'a' + 'A');
    return "Syntax" + n;
}

// The caption of a class in the configuration ("Keywords", ...).
inline const char* SyntaxColorCaption(TokenClass C)
{
    static const char* const captions[TokenClassCount] = {
        "Other Text", "Keywords", "Intrinsics", "Procedures", "Variables",          "Constants",
        "User Types", "Numbers",  "Strings",    "Comments",   "Include Directives", "Unknown Words"};
    const int i = static_cast<int>(C);
    return i >= 0 && i < TokenClassCount ? captions[i] : "";
}

} // namespace atov::language

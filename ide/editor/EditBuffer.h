#pragma once
// The text of an editor: a list of 8-bit lines without line-end characters.
#include "ide/editor/EditTypes.h"

#include <string>
#include <string_view>

namespace atov {

class TEditBuffer {
public:
    TEditBuffer() : Lines{std::string()} {}

    // Never empty: an empty text is one empty line.
    TLines Lines;
    TCharType CharType = ctASCII;
    // The line end written when the file is saved: the first one found when
    // it was loaded ("\r\n" for new texts), so files keep their own form.
    std::string LineEnd = "\r\n";
    // Set by loadBytes when a 16-bit file held a character above 0xFF (shown
    // as '?'); such a text must not be saved over its file.
    bool HadWideChars = false;

    int Count() const { return static_cast<int>(Lines.size()); }
    const std::string& Line(int i) const { return Lines[static_cast<std::size_t>(i)]; }
    int LineLength(int i) const { return static_cast<int>(Lines[static_cast<std::size_t>(i)].size()); }
    bool Empty() const { return Lines.size() == 1 && Lines[0].empty(); }
    void Clear();

    // Splits at CR, LF or CR LF (each one line end). A final line end gives
    // an empty last line. A 16-bit file (marked FF FE or FE FF) is decoded by
    // 16-bit units; units of 0 are dropped. With `dropEOF` a final Ctrl+Z
    // (after decoding) is dropped.
    void loadBytes(std::string_view data, bool dropEOF);
    // The lines joined by CR LF, without a line end after the last line.
    std::string TextForm() const;
    // Sets the text from a text form (CR, LF or CR LF end lines).
    void SetTextForm(std::string_view text);
    // What saving writes: the lines joined by LineEnd, 16-bit when CharType
    // says so (with its mark), and a Ctrl+Z when `appendEOF`.
    std::string FileBytes(bool appendEOF) const;

    // Offsets in the text form (CR LF counts two) and back; both clamp.
    long long LinearOf(TPoint p) const;
    TPoint PointOf(long long linear) const;
    TPoint EndPoint() const { return {LineLength(Count() - 1), Count() - 1}; }
    TPoint Clamp(TPoint p) const;
};

// Splits text at CR, LF or CR LF.
TLines SplitLines(std::string_view text);
// Joins pieces with `sep`.
std::string JoinLines(const TLines& lines, std::string_view sep);

} // namespace atov

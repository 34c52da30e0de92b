/*
 * Holds a text file as a list of lines and converts between its file bytes, a CRLF-joined text
 * form and linear character offsets. loadBytes detects a UTF-16 byte-order mark, narrows each unit
 * to one byte and records the line-end style of the first break; FileBytes uses CharType and
 * LineEnd to write the same encoding back. LinearOf and PointOf count each line break as two
 * characters whatever LineEnd holds, matching TextForm.
 */
#include "ide/editor/EditBuffer.h"

#include <algorithm>

namespace atov {

// CR, LF and CRLF each end a line, and the result always has at least one element. For example,
// "a\r\nb\n" gives {"a", "b", ""}, and "\r\r" gives three empty lines.
TLines SplitLines(std::string_view text)
{
    TLines out;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            out.push_back(std::move(current));
            current.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            current += c;
        }
    }
    out.push_back(std::move(current));
    return out;
}

std::string JoinLines(const TLines& lines, std::string_view sep)
{
    // Counting one separator per line reserves one separator more than the join uses, so the
    // appends never reallocate.
    std::size_t size = 0;
    for (const auto& l : lines)
        size += l.size() + sep.size();
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out += sep;
        out += lines[i];
    }
    return out;
}

void TEditBuffer::Clear()
{
    // One empty line rather than none keeps Count() - 1 non-negative for the std::clamp in Clamp.
    Lines.assign(1, std::string());
    CharType = ctASCII;
    LineEnd = "\r\n";
    HadWideChars = false;
}

void TEditBuffer::loadBytes(std::string_view data, bool dropEOF)
{
    Clear();
    std::string text;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
    if (data.size() >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
        const bool little = byte(0) == 0xFF;
        // An FF FE mark (low byte first) sets ctBigEnd, and FileBytes maps ctBigEnd back to FF FE
        // with low bytes first, so a load and save keep the file's byte order.
        CharType = little ? ctBigEnd : ctLittleEnd;
        text.reserve(data.size() / 2);
        for (std::size_t i = 2; i < data.size(); i += 2) {
            unsigned unit;
            if (i + 1 < data.size())
                unit = little ? (byte(i) | (byte(i + 1) << 8)) : ((byte(i) << 8) | byte(i + 1));
            else
                unit = byte(i); // an odd last byte stands alone
            // NUL units are dropped, and units above 0xFF become '?' with HadWideChars set to
            // record that characters were lost.
            if (unit == 0)
                continue;
            if (unit > 0xFF) {
                HadWideChars = true;
                unit = '?';
            }
            text += static_cast<char>(unit);
        }
    } else {
        text.assign(data);
    }
    // Only one trailing 0x1A is removed; any earlier one stays in the text.
    if (dropEOF && !text.empty() && text.back() == '\x1A')
        text.pop_back();
    // Only the first break decides LineEnd; a text with no break keeps the "\r\n" set by Clear,
    // and a lone CR at the very end gives "\r".
    std::size_t firstEnd = text.find_first_of("\r\n");
    if (firstEnd != std::string::npos) {
        if (text[firstEnd] == '\n')
            LineEnd = "\n";
        else if (firstEnd + 1 < text.size() && text[firstEnd + 1] == '\n')
            LineEnd = "\r\n";
        else
            LineEnd = "\r";
    }
    Lines = SplitLines(text);
}

// Always joined with CRLF whatever LineEnd holds, which is the two-character break that LinearOf
// and PointOf count.
std::string TEditBuffer::TextForm() const { return JoinLines(Lines, "\r\n"); }

void TEditBuffer::SetTextForm(std::string_view text)
{
    // CharType and LineEnd are kept, so FileBytes still writes the encoding that was loaded.
    Lines = SplitLines(text);
}

std::string TEditBuffer::FileBytes(bool appendEOF) const
{
    std::string text = JoinLines(Lines, LineEnd);
    if (appendEOF)
        text += '\x1A';
    // In the wide forms each byte becomes a unit with a zero high byte after the mark; "Hi" as
    // ctBigEnd gives FF FE 48 00 69 00.
    if (CharType == ctASCII)
        return text;
    const bool little = CharType == ctBigEnd;
    std::string out;
    out.reserve(text.size() * 2 + 2);
    out += little ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : text) {
        if (little) {
            out += c;
            out += '\0';
        } else {
            out += '\0';
            out += c;
        }
    }
    return out;
}

long long TEditBuffer::LinearOf(TPoint p) const
{
    // Clamping first keeps the loop within the lines. With lines {"ab", "c"}, point (1,1) gives 2
    // + 2 + 1 = 5.
    p = Clamp(p);
    long long n = 0;
    for (int i = 0; i < p.Y; ++i)
        n += LineLength(i) + 2;
    return n + p.X;
}

TPoint TEditBuffer::PointOf(long long linear) const
{
    if (linear < 0)
        linear = 0;
    for (int i = 0; i < Count(); ++i) {
        long long len = LineLength(i);
        if (linear <= len)
            return {static_cast<int>(linear), i};
        linear -= len + 2;
        if (linear < 0) // inside the CR LF pair: the line's end
            return {static_cast<int>(len), i};
    }
    return EndPoint();
}

TPoint TEditBuffer::Clamp(TPoint p) const
{
    // Lines is never empty after Clear, loadBytes or SetTextForm, so the upper bound Count() - 1
    // is never below 0.
    p.Y = std::clamp(p.Y, 0, Count() - 1);
    p.X = std::clamp(p.X, 0, LineLength(p.Y));
    return p;
}

} // namespace atov

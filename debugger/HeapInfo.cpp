/*
 * Keeps the user's list of typed memory cells, each edit calling OnChange through changed, and
 * renders their values for the heap grid. GetHeapItemStr follows an Indirect entry's pointer,
 * checks every read against the image's bounds and formats the bytes by DataType; HeapGridRow
 * combines that text with the entry's fields into six cells.
 */
#include "debugger/HeapInfo.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace atov {

namespace {

std::string hex8(std::int32_t v)
{
    static const char h[] = "0123456789ABCDEF";
    std::uint32_t u = static_cast<std::uint32_t>(v);
    std::string s(8, '0');
    // Two's complement, uppercase, always eight digits: -1 gives "FFFFFFFF".
    for (int i = 7; i >= 0; --i, u >>= 4) s[static_cast<std::size_t>(i)] = h[u & 15];
    return s;
}

bool inside(const TCodeArray& image, std::int64_t at, std::int64_t len)
{
    // Computed in 64 bits so at + len cannot overflow for an address near the 32-bit limit.
    return at >= 0 && at + len <= static_cast<std::int64_t>(image.size());
}

} // namespace

// Takes int so values outside the enum give "Unknown".
std::string DataTypeName(int DataType)
{
    switch (DataType) {
    case dtChar: return "Char";
    case dtInteger: return "Integer";
    case dtReal: return "Real";
    case dtStruct: return "Struct";
    default: return "Unknown";
    }
}

void THeapList::changed()
{
    if (OnChange) OnChange();
}

void THeapList::AddHeapInfo(std::int32_t Address, TDataType DataType)
{
    THeapInfo h;
    h.Address = Address;
    h.DataType = DataType;
    Items.push_back(h);
    changed();
}

void THeapList::SetHeapAddress(int Index, std::int32_t Value)
{
    // Out-of-range indexes return without calling OnChange.
    if (Index < 0 || Index >= static_cast<int>(Items.size())) return;
    Items[static_cast<std::size_t>(Index)].Address = Value;
    changed();
}

void THeapList::DeleteHeapItem(int Index)
{
    if (Index < 0 || Index >= static_cast<int>(Items.size())) return;
    Items.erase(Items.begin() + Index);
    changed();
}

int THeapList::MoveHeapItem(int Index, bool Down)
{
    const int other = Down ? Index + 1 : Index - 1;
    const int n = static_cast<int>(Items.size());
    // With three entries, moving index 2 down finds no index 3 and returns 2 with nothing changed.
    if (Index < 0 || Index >= n || other < 0 || other >= n) return Index;
    std::swap(Items[static_cast<std::size_t>(Index)], Items[static_cast<std::size_t>(other)]);
    changed();
    return other;
}

void THeapList::ClearHeapInfo()
{
    Items.clear();
    changed();
}

void THeapList::Replace(HeapInfoArray NewItems)
{
    Items = std::move(NewItems);
    changed();
}

std::string GetHeapItemStr(const HeapInfoArray& Items, int Index, const TCodeArray* Image,
                           bool UseMSBStrings)
{
    const std::string none = "Inaccessible";
    if (!Image || Index < 0 || Index >= static_cast<int>(Items.size())) return none;
    const TCodeArray& m = *Image;
    const THeapInfo& h = Items[static_cast<std::size_t>(Index)];
    std::int64_t at = h.Address;
    if (h.Indirect) {
        if (!inside(m, at, 4)) return none;
        std::int32_t p;
        // The pointer is read in the host's byte order.
        std::memcpy(&p, m.data() + at, 4);
        at = p;
    }
    if (!inside(m, at, 1)) return none;
    switch (h.DataType) {
    case dtChar: {
        std::string s;
        // Also bounded by the image, so a string at its end stops there instead of failing.
        for (std::int64_t i = at; i < static_cast<std::int64_t>(m.size()) && s.size() < 255; ++i) {
            const std::uint8_t b = m[static_cast<std::size_t>(i)];
            if (b == 0) break;
            // The bit-7 byte is kept, cleared, as the last character.
            if (UseMSBStrings) {
                s.push_back(static_cast<char>(b & 0x7F));
                if (b & 0x80) break;
            } else {
                s.push_back(static_cast<char>(b));
            }
        }
        return s;
    }
    case dtInteger: {
        if (!inside(m, at, 4)) return none;
        std::int32_t v;
        std::memcpy(&v, m.data() + at, 4);
        return std::to_string(v) + " $" + hex8(v);
    }
    case dtReal: {
        if (!inside(m, at, 8)) return none;
        double d;
        std::memcpy(&d, m.data() + at, 8);
        // Tested first so these show as "NAN" and "INF" instead of to_chars' text.
        if (std::isnan(d)) return "NAN";
        if (std::isinf(d)) return d < 0 ? "-INF" : "INF";
        // Large enough for the largest finite double in fixed notation, which has 309 integer
        // digits.
        char buf[400];
        auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 1);
        return std::string(buf, r.ptr);
    }
    default: return none;
    }
}

TGridRow HeapGridHeader() { return {"#", "Name", "Address", "Type", "Indirect", "Value"}; }

TGridRow HeapGridRow(const HeapInfoArray& Items, int Row, const TCodeArray* Image, bool UseMSBStrings)
{
    const int i = Row - 1;
    // Row 0 or a row past the entries gives six empty cells.
    if (i < 0 || i >= static_cast<int>(Items.size())) return TGridRow(6);
    const THeapInfo& h = Items[static_cast<std::size_t>(i)];
    // The "#" cell shows the 0-based entry index, one less than Row.
    return {std::to_string(i), h.Name, "$" + hex8(h.Address), DataTypeName(h.DataType), h.Indirect ? "Yes" : "No",
            GetHeapItemStr(Items, i, Image, UseMSBStrings)};
}

} // namespace atov

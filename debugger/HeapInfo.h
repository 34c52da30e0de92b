#pragma once
// The "Memory/Heap Analysis" tab's table: typed memory cells the user keeps,
// their values read from the program's image, and the grid's texts.
#include "debugger/DebugTexts.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace atov {

enum TDataType : std::uint8_t { dtChar, dtInteger, dtReal, dtStruct };
// "Char", "Integer", "Real", "Struct"; any other value "Unknown".
std::string DataTypeName(int DataType);

struct THeapInfo {
    std::string Name;
    std::int32_t Address = 0; // index into the image
    TDataType DataType = dtChar;
    bool Indirect = false; // Address holds a 32-bit pointer to the cell
    bool operator==(const THeapInfo&) const = default;
};
using HeapInfoArray = std::vector<THeapInfo>;

// The entries with the edits of the tab; OnChange repaints after each.
class THeapList {
public:
    HeapInfoArray Items;
    std::function<void()> OnChange;

    void AddHeapInfo(std::int32_t Address, TDataType DataType);
    // Out-of-range indexes are ignored by all of these.
    void SetHeapAddress(int Index, std::int32_t Value);
    void DeleteHeapItem(int Index);
    // Swaps with the next (Down) or previous entry; returns the moved entry's
    // new index, or Index when that neighbour does not exist.
    int MoveHeapItem(int Index, bool Down);
    void ClearHeapInfo();
    void Replace(HeapInfoArray NewItems);

private:
    void changed();
};

// The value of entry Index: "Inaccessible" unless the entry exists and its
// cell (behind the pointer for Indirect) lies inside the image. Strings end at
// a 0 byte and after 255 characters; with MSB strings also after the first
// byte with bit 7 set, which is shown cleared. Integers "N $XXXXXXXX", reals
// fixed with 1 decimal. Image null: no program.
std::string GetHeapItemStr(const HeapInfoArray& Items, int Index, const TCodeArray* Image,
                           bool UseMSBStrings);

// The grid: a header row and 29 entry rows (entries after the 29th have none).
constexpr int HeapGridEntryRows = 29;
TGridRow HeapGridHeader(); // "#", "Name", "Address", "Type", "Indirect", "Value"
// Row r >= 1 shows entry r - 1 (empty cells when it does not exist).
TGridRow HeapGridRow(const HeapInfoArray& Items, int Row, const TCodeArray* Image, bool UseMSBStrings);

} // namespace atov

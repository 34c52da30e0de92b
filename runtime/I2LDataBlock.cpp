/*
 * Implements the out-of-line parts of the image and the segment store: checked pointer and string
 * access, setup of local storage and heap, and numbered segments. Each writer here runs CheckRange
 * before NoteWrite, so a write is recorded only once its bytes are known to lie inside the image.
 * NoteWatchedWrite then both flags write traps and widens the dirty range that a translating
 * engine drains. InitializeHeap takes LocalLow and HeapLow from the image size at the time of the
 * call, so it must run after the code is loaded. Segment methods go through Segment, so a bad
 * number raises before anything is resized.
 */
#include "runtime/I2LDataBlock.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "platform/Errors.h"

namespace atov {


void ImageRangeError(std::int64_t inx)
{
    throw FatalRunError("Memory Access Out Of Range: " + std::to_string(inx));
}

TI2LDataBlock::TI2LDataBlock() = default;

std::int32_t TI2LDataBlock::GetHeapSize() const
{
    // After ReleaseMemory empties the image, HeapLow exceeds the size and the result is clamped to
    // 0.
    std::int64_t n = static_cast<std::int64_t>(ProgData.Code.size()) - HeapLow;
    return n > 0 ? static_cast<std::int32_t>(n) : 0;
}

double* TI2LDataBlock::GetDataPDoubleArray(std::int64_t inx, std::int64_t count)
{
    // Negative counts are rejected, and the 2^40 bound keeps count * 8 from overflowing before
    // CheckRange sees it.
    if (count < 0 || count > (std::int64_t{1} << 40))
        ImageRangeError(inx);
    CheckRange(inx, count * 8);
    NoteWrite(inx, count * 8);
    return reinterpret_cast<double*>(ProgData.Code.data() + inx);
}

std::uint8_t* TI2LDataBlock::DataPtr(std::int64_t inx, std::int64_t len)
{
    CheckRange(inx, len);
    NoteWrite(inx, len);
    return ProgData.Code.data() + inx;
}

void TI2LDataBlock::NoteWatchedWrite(std::int64_t inx, std::int64_t len)
{
    const std::uint64_t lo = static_cast<std::uint64_t>(inx);
    // A zero or negative length still counts as touching the byte at inx.
    std::uint64_t hi = lo + static_cast<std::uint64_t>(len > 0 ? len : 1);
    for (const TRange& r : WriteTraps)
        if (lo < r.Hi && hi > r.Lo)
            WriteTrapHit = true;
    // Traps are checked over the whole image, but only writes below WatchEnd mark code as dirty. A
    // write that straddles WatchEnd is clipped to it, which also keeps both casts within 32 bits.
    if (lo >= WatchEnd)
        return;
    if (hi > WatchEnd)
        hi = WatchEnd;
    if (lo < DirtyLo)
        DirtyLo = static_cast<std::uint32_t>(lo);
    if (hi > DirtyHi)
        DirtyHi = static_cast<std::uint32_t>(hi);
}

std::string TI2LDataBlock::GetDataString(std::int64_t inx, bool MSBTerm) const
{
    std::string s(DataStringBytes(inx, MSBTerm));
    // Only the last byte can carry bit 7, since the scan stops at the first byte that has it.
    if (MSBTerm && !s.empty())
        s.back() = static_cast<char>(s.back() & 0x7F);
    return s;
}

std::string_view TI2LDataBlock::DataStringBytes(std::int64_t inx, bool MSBTerm) const
{
    if (!RangeCheck(inx))
        ImageRangeError(inx);
    const std::uint8_t* const first = ProgData.Code.data() + inx;
    const std::uint8_t* const last = ProgData.Code.data() + ProgData.Code.size();
    const std::uint8_t* end = last;
    if (!MSBTerm) {
        // With no zero byte, the string runs to the end of the image; the terminator itself is
        // never included.
        if (const void* z = std::memchr(first, 0, static_cast<std::size_t>(last - first)))
            end = static_cast<const std::uint8_t*>(z);
    } else {
        // Up to and including the first byte with bit 7 set; eight bytes
        // at a time where the order of bytes in a word allows.
        end = first;
        if constexpr (std::endian::native == std::endian::little) {
            while (last - end >= 8) {
                std::uint64_t w;
                std::memcpy(&w, end, 8);
                // On a little-endian host the lowest set mark belongs to the earliest byte. For
                // example, bytes 41 42 C3 give countr_zero 23, so 23 >> 3 = 2, plus 1, and three
                // bytes are taken.
                if (const std::uint64_t marks = w & 0x8080808080808080ull) {
                    end += (std::countr_zero(marks) >> 3) + 1;
                    return std::string_view(reinterpret_cast<const char*>(first), static_cast<std::size_t>(end - first));
                }
                end += 8;
            }
        }
        // Handles the final fewer-than-eight bytes, or the whole scan on a big-endian host.
        while (end != last && !(*end & 0x80))
            ++end;
        if (end != last)
            ++end;
    }
    return std::string_view(reinterpret_cast<const char*>(first), static_cast<std::size_t>(end - first));
}

void TI2LDataBlock::SetDataString(const std::string& S, std::int64_t inx)
{
    if (S.empty()) {
        // An empty string is still written as one byte with bit 7 set, so a reader finds its end.
        SetDataByte(inx, 0xA0);
        return;
    }
    CheckRange(inx, static_cast<std::int64_t>(S.size()));
    NoteWrite(inx, static_cast<std::int64_t>(S.size()));
    std::uint8_t* p = ProgData.Code.data() + inx;
    std::memcpy(p, S.data(), S.size());
    p[S.size() - 1] |= 0x80;
}

void TI2LDataBlock::InitializeHeap(std::int32_t heapSize, std::int32_t heapLimit, std::int32_t localSize)
{
    LocalPtr = 0;
    LocalLow = GetCodeSize();
    if (!ExpandMemory(std::int64_t{LocalLow} + localSize))
        throw FatalRunError("Reserve Exceeds Memory");
    HeapLow = HeapPtr = GetCodeSize();
    // When the allocator's phase differs from HeapLow modulo its Line, the image is copied into an
    // array built with HeapLow as its phase.
    if (ProgData.Code.get_allocator().phase != static_cast<std::size_t>(HeapLow) % ImageAllocator<std::uint8_t>::Line) {
        // Level 0's variables (from HeapLow on) start a cache line.
        TCodeArray placed{ImageAllocator<std::uint8_t>(static_cast<std::size_t>(HeapLow))};
        const std::int64_t want = std::int64_t{HeapLow} + std::max(heapSize, 0);
        try {
            // Reserving the final size up front spares the later ExpandMemory a second copy. Above
            // MaxImageSize the reserve is skipped, so ExpandMemory reports the failure instead.
            if (static_cast<std::uint64_t>(want) <= MaxImageSize)
                placed.reserve(static_cast<std::size_t>(want));
            placed.assign(ProgData.Code.begin(), ProgData.Code.end());
        } catch (const std::bad_alloc&) {
            throw FatalRunError("Reserve Exceeds Memory");
        } catch (const std::length_error&) {
            throw FatalRunError("Reserve Exceeds Memory");
        }
        ProgData.Code = std::move(placed);
    }
    if (!ExpandMemory(std::int64_t{HeapLow} + heapSize))
        throw FatalRunError("Reserve Exceeds Memory");
    // The image never shrinks, so bytes left from an earlier, larger image are zeroed here along
    // with the new ones.
    std::fill(ProgData.Code.begin() + HeapLow, ProgData.Code.end(), 0);
    FHeapLimit = heapLimit;
}

bool TI2LDataBlock::ExpandMemory(std::int64_t newSize)
{
    if (newSize <= static_cast<std::int64_t>(ProgData.Code.size()))
        return true;
    if (static_cast<std::uint64_t>(newSize) > MaxImageSize)
        return false;
    try {
        ProgData.Code.resize(static_cast<std::size_t>(newSize), 0);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

bool TI2LDataBlock::ReserveMemory(std::int64_t size)
{
    if (size < 0)
        return false;
    std::int64_t np = std::int64_t{HeapPtr} + size;
    // HeapPtr stays strictly below the limit: with HeapPtr 32000 and limit 32767, a size of 767 is
    // refused and 766 is accepted.
    if (np >= FHeapLimit)
        return false;
    // Grow first: a failed growth leaves HeapPtr where it was, so nothing
    // later addresses memory beyond the image.
    if (!ExpandMemory(np))
        return false;
    HeapPtr = static_cast<std::int32_t>(np);
    return true;
}

void TI2LDataBlock::ReleaseMemory()
{
    // Resetting the watch means later writes skip NoteWatchedWrite. The swap releases the storage
    // itself, not just the size.
    WatchEnd = 0;
    DirtyLo = 0xFFFFFFFFu;
    DirtyHi = 0;
    TCodeArray().swap(ProgData.Code);
}

std::int32_t TI2LDataBlock::AddLocal(std::int32_t value)
{
    // Slots are four bytes apart and the offset before the step is returned: the first call gives
    // 0, the next 4.
    std::int64_t index = std::int64_t{LocalLow} + LocalPtr;
    if (index >= HeapLow)
        throw FatalRunError("Local Storage Exceeded");
    SetDataWord(index, value);
    std::int32_t r = LocalPtr;
    LocalPtr += 4;
    return r;
}

void TI2LDataBlock::InsertLocal(std::int32_t inx, std::int32_t value)
{
    if (inx < 0 || std::int64_t{LocalLow} + inx >= HeapLow)
        throw FatalRunError("Outside Local Storage");
    SetDataWord(std::int64_t{LocalLow} + inx, value);
}

// ---------------------------------------------------------------- segments

// "Malloc Exceeds Addressable Space: " and the size as an unsigned 32-bit
// number with thousands separators (4,294,967,280).
[[noreturn]] static void SegmentSizeError(std::int64_t size)
{
    // The cast shows a negative size as its 32-bit wrap: -16 prints as 4,294,967,280.
    const std::string digits = std::to_string(static_cast<std::uint32_t>(size));
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit whose remaining count is a multiple of three; "1234567"
        // becomes 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    throw FatalRunError("Malloc Exceeds Addressable Space: " + text);
}

static void CheckSegmentSize(std::int64_t size)
{
    if (size < 0 || static_cast<std::uint64_t>(size) > TMemoryManager::MaxSegmentSize)
        SegmentSizeError(size);
}

std::int32_t TMemoryManager::Allocate(std::int64_t size)
{
    CheckSegmentSize(size);
    try {
        // The segment's number is its index, and new bytes are zero.
        SegArray.emplace_back(static_cast<std::size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        SegmentSizeError(size);
    }
    return static_cast<std::int32_t>(SegArray.size() - 1);
}

std::int32_t TMemoryManager::Reallocate(std::int32_t inx, std::int64_t size)
{
    TSegData& seg = Segment(inx);
    CheckSegmentSize(size);
    try {
        seg.resize(static_cast<std::size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        SegmentSizeError(size);
    }
    return inx;
}

std::int32_t TMemoryManager::Deallocate(std::int32_t inx)
{
    // The slot is emptied rather than erased, so the numbers of later segments do not shift and no
    // number is reused.
    TSegData().swap(Segment(inx));
    return 0;
}

void TMemoryManager::Clear()
{
    // Drops every slot, so the next Allocate returns 0 again.
    TSegArray().swap(SegArray);
}

std::int64_t TMemoryManager::GetAllocSize() const
{
    std::int64_t n = 0;
    for (const auto& s : SegArray)
        n += static_cast<std::int64_t>(s.size()) + 1;
    return n;
}

TSegData& TMemoryManager::Segment(std::int64_t inx)
{
    if (!ValidSegment(inx))
        throw FatalRunError("Invalide Segment");
    return SegArray[static_cast<std::size_t>(inx)];
}

std::uint8_t* TMemoryManager::SegPtr(std::int64_t inx, std::int64_t offset, std::int64_t len)
{
    TSegData& seg = Segment(inx);
    // The sum is taken unsigned so it cannot overflow; a zero length at offset equal to the size
    // passes.
    if (offset < 0 || len < 0 || static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(len) > seg.size())
        throw FatalRunError("Segment Access Out Of Range: " + std::to_string(offset));
    return seg.data() + offset;
}

} // namespace atov

#pragma once
// The program image of a running I2L program and the segment store.
//
// The image is one flat byte array: index 0 holds the end instruction (0),
// the loaded code starts at index 1 (the module base), then come 1024 bytes of
// local storage owned by the run-time library, then the heap (global frame,
// procedure frames, reserved blocks). Every I2L address is a byte index into it.
//
// Every access through the accessors below is range-checked: an index outside
// the image raises FatalRunError ("Memory Access Out Of Range: N"), never a host
// fault. The image may be reallocated whenever it grows, so no pointer into it
// (GetDataPDoubleArray, DataPtr) may be kept across anything that can reserve.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/ImageBytes.h"

namespace atov {


struct TI2LProgram {
    TCodeArray Code;              // the whole image
    std::int32_t BaseAddress = 0; // image index of code address 0 (always 1 after a load)
    bool Loaded = false;
};

// Raises FatalRunError("Memory Access Out Of Range: " + index).
[[noreturn]] void ImageRangeError(std::int64_t inx);

class TI2LDataBlock {
public:
    TI2LDataBlock();

    std::int32_t FHeapLimit = 32767; // HeapPtr must stay below this
    TI2LProgram ProgData;
    std::int32_t ProgCntr = 0;
    std::int32_t LocalLow = 0;
    std::int32_t HeapLow = 0;
    std::int32_t HeapPtr = 0;
    std::int32_t LocalPtr = 0;

    // Write watch over the low end of the image, for an engine that keeps a
    // translation of the code: every write through the accessors below that
    // touches an index under WatchEnd widens [DirtyLo, DirtyHi). WatchEnd is 0
    // (nothing watched) unless such an engine is running the image.
    std::uint32_t WatchEnd = 0;
    std::uint32_t DirtyLo = 0xFFFFFFFFu;
    std::uint32_t DirtyHi = 0;
    // Write traps (a debugger's data breakpoints, set through Probes.h):
    // byte ranges [lo, hi) of the image; a write through the accessors that
    // touches one sets WriteTrapHit. [TrapLo, TrapHi) spans them all and is
    // empty (0, 0) when there are none.
    struct TRange {
        std::uint32_t Lo = 0, Hi = 0;
        bool operator==(const TRange&) const = default;
    };
    std::vector<TRange> WriteTraps;
    std::uint32_t TrapLo = 0, TrapHi = 0;
    bool WriteTrapHit = false;
    void NoteWrite(std::int64_t inx, std::int64_t len)
    {
        if (static_cast<std::uint64_t>(inx) < WatchEnd || (inx < TrapHi && inx + (len > 0 ? len : 1) > TrapLo)) [[unlikely]]
            NoteWatchedWrite(inx, len);
    }
    void NoteWatchedWrite(std::int64_t inx, std::int64_t len);
    bool CodeDirty() const { return DirtyHi != 0; }

    // Largest image the machine will grow to (bytes); growth beyond it fails
    // like a failed allocation. Tests and fuzz targets may lower it.
    std::size_t MaxImageSize = 0x7FFFFFFF;

    // ---- sizes
    std::int32_t GetCodeSize() const { return static_cast<std::int32_t>(ProgData.Code.size()); }
    std::int32_t CodeSize() const { return GetCodeSize(); }
    std::int32_t GetHeapSize() const;
    std::int32_t HeapSize() const { return GetHeapSize(); }
    std::int32_t HeapLimit() const { return FHeapLimit; }

    // ---- range checks
    bool RangeCheck(std::int64_t inx) const { return inx >= 0 && static_cast<std::uint64_t>(inx) < ProgData.Code.size(); }
    // True when [inx, inx+len) lies inside the image (len >= 0).
    bool RangeCheck(std::int64_t inx, std::int64_t len) const
    {
        return inx >= 0 && len >= 0 && static_cast<std::uint64_t>(inx) + static_cast<std::uint64_t>(len) <= ProgData.Code.size();
    }
    // Raises the range error unless [inx, inx+len) lies inside the image.
    void CheckRange(std::int64_t inx, std::int64_t len) const
    {
        if (!RangeCheck(inx, len))
            ImageRangeError(inx);
    }

    // ---- program counter fetches (checked; raise the range error past the end)
    std::uint8_t GetProgramByte()
    {
        std::uint32_t pc = static_cast<std::uint32_t>(ProgCntr);
        if (pc >= ProgData.Code.size())
            ImageRangeError(ProgCntr);
        ++ProgCntr;
        return ProgData.Code[pc];
    }
    std::int32_t GetProgramWord()
    {
        std::int32_t v = GetDataWord(ProgCntr);
        ProgCntr += 4;
        return v;
    }
    double GetProgramDouble()
    {
        double v = GetDataDouble(ProgCntr);
        ProgCntr += 8;
        return v;
    }
    // The byte at ProgCntr without advancing; 0 outside the image.
    std::uint8_t GetOpcode() const { return RangeCheck(ProgCntr) ? ProgData.Code[static_cast<std::size_t>(ProgCntr)] : 0; }

    // ---- data access
    std::uint8_t GetDataByte(std::int64_t inx) const
    {
        if (!RangeCheck(inx))
            ImageRangeError(inx);
        return ProgData.Code[static_cast<std::size_t>(inx)];
    }
    void SetDataByte(std::int64_t inx, std::uint8_t value)
    {
        if (!RangeCheck(inx))
            ImageRangeError(inx);
        NoteWrite(inx, 1);
        ProgData.Code[static_cast<std::size_t>(inx)] = value;
    }
    std::int32_t GetDataWord(std::int64_t inx) const
    {
        CheckRange(inx, 4);
        std::int32_t v;
        std::memcpy(&v, ProgData.Code.data() + inx, 4);
        return v;
    }
    void SetDataWord(std::int64_t inx, std::int32_t value)
    {
        CheckRange(inx, 4);
        NoteWrite(inx, 4);
        std::memcpy(ProgData.Code.data() + inx, &value, 4);
    }
    double GetDataDouble(std::int64_t inx) const
    {
        CheckRange(inx, 8);
        double v;
        std::memcpy(&v, ProgData.Code.data() + inx, 8);
        return v;
    }
    void SetDataDouble(std::int64_t inx, double value)
    {
        CheckRange(inx, 8);
        NoteWrite(inx, 8);
        std::memcpy(ProgData.Code.data() + inx, &value, 8);
    }
    // A direct pointer to `count` doubles at inx (checked). Invalid after the
    // image grows. Both pointer accessors count as writes for the watch.
    double* GetDataPDoubleArray(std::int64_t inx, std::int64_t count = 1);
    // A direct pointer to `len` bytes at inx (checked). Invalid after the image grows.
    std::uint8_t* DataPtr(std::int64_t inx, std::int64_t len);

    // The string starting at inx: MSB-terminated (low 7 bits of each byte, up to
    // and including the first byte with bit 7 set) or zero-terminated. Both stop
    // at the end of the image; inx outside the image raises the range error.
    std::string GetDataString(std::int64_t inx, bool MSBTerm) const;
    // The bytes of that string as they stand in the image (an MSB-terminated
    // one with bit 7 of its last byte still set; valid until the image changes).
    std::string_view DataStringBytes(std::int64_t inx, bool MSBTerm) const;
    // Writes S from inx on and sets bit 7 of its last byte; "" writes 0xA0.
    void SetDataString(const std::string& S, std::int64_t inx);

    // ---- memory
    void InitializeHeap(std::int32_t heapSize, std::int32_t heapLimit, std::int32_t localSize);
    // Grows the image to at least newSize bytes (never shrinks); new bytes are 0.
    // False (image unchanged) when the allocation fails or exceeds MaxImageSize.
    bool ExpandMemory(std::int64_t newSize);
    // Moves HeapPtr up by size bytes and grows the image to cover it. False when
    // size < 0, the limit would be reached, or the growth fails; HeapPtr is then
    // unchanged.
    bool ReserveMemory(std::int64_t size);
    void ReleaseMemory();
    // Local storage (offsets relative to LocalLow). AddLocal raises
    // "Local Storage Exceeded", InsertLocal "Outside Local Storage" (FatalRunError).
    std::int32_t AddLocal(std::int32_t value);
    void InsertLocal(std::int32_t inx, std::int32_t value);
};

// Numbered segments allocated by the memory intrinsics and addressed by the
// segment opcodes. Numbers are never reused.
using TSegData = std::vector<std::uint8_t>;
using TSegArray = std::vector<TSegData>;

class TMemoryManager {
public:
    TSegArray SegArray;

    // Largest single segment in bytes; bigger requests raise
    // FatalRunError("Malloc Exceeds Addressable Space: " + size).
    static inline std::size_t MaxSegmentSize = 0x7FFFFFFF;

    std::int32_t Allocate(std::int64_t size);
    std::int32_t Reallocate(std::int32_t inx, std::int64_t size);
    std::int32_t Deallocate(std::int32_t inx); // "Invalide Segment" for a bad number
    void Clear();
    std::int64_t GetAllocSize() const;
    std::int64_t AllocSize() const { return GetAllocSize(); }

    bool ValidSegment(std::int64_t inx) const { return inx >= 0 && static_cast<std::uint64_t>(inx) < SegArray.size(); }
    // Segment inx (FatalRunError "Invalide Segment" when it does not exist).
    TSegData& Segment(std::int64_t inx);
    // Checked pointer to [offset, offset+len) inside segment inx
    // (FatalRunError "Segment Access Out Of Range: " + offset otherwise).
    std::uint8_t* SegPtr(std::int64_t inx, std::int64_t offset, std::int64_t len);
};

} // namespace atov

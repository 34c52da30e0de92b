// The program image, its heap and local storage, and the segment store.
#include "TestProgram.h"

#include <algorithm>
#include <cstdint>

namespace atov::test {
namespace {

class ImageTest : public RuntimeFixture {};

// Worked for N = 5: the code fills image bytes 1..5, local storage is the 1024 bytes from LocalLow
// 6, the heap starts empty at HeapLow = HeapPtr = 1030, and 32767 heap bytes make the image 1030 +
// 32767 = 33797 bytes long, with a heap limit of INT32_MAX.
TEST_F(ImageTest, HeapIsLaidOutBehindCodeAndLocalStorage)
{
    Asm a;
    a.b(1).b(2).b(3).b(4).b(5); // N = 5 code bytes
    ASSERT_TRUE(LoadI2LCode(M, a.text(), M.Store.ProgData));
    SetProgramCode(M, M.Store);
    const int N = 5;
    EXPECT_EQ(M.Store.LocalLow, N + 1);
    EXPECT_EQ(M.Store.HeapLow, N + 1025);
    EXPECT_EQ(M.Store.HeapPtr, N + 1025);
    EXPECT_EQ(M.Store.GetCodeSize(), N + 1025 + 32767);
    EXPECT_EQ(M.Store.GetHeapSize(), 32767);
    EXPECT_EQ(M.Store.HeapLimit(), 2147483647);
    // Every byte from the heap start to the end of the image must start as zero.
    for (int i = M.Store.HeapLow; i < M.Store.GetCodeSize(); ++i)
        ASSERT_EQ(M.Store.GetDataByte(i), 0) << i;
}

// Level 0's variables start a cache line, for every code size, and stay at
// the start of one when the image grows and when it is copied.
TEST_F(ImageTest, LevelZeroStartsACacheLine)
{
    // Gives the offset of image address `at` within its 64-byte line, computed from the real
    // pointer into the code array's storage; 0 means the address starts a line.
    auto lineOffset = [](const TI2LDataBlock& p, std::int32_t at) {
        return reinterpret_cast<std::uintptr_t>(p.ProgData.Code.data() + at) % 64;
    };
    // These code sizes fall below, at, just past and well past one 64-byte line, so HeapLow lands
    // at several different distances from the storage start.
    for (int n : {1, 5, 63, 64, 65, 200}) {
        SCOPED_TRACE(n);
        Asm a;
        for (int i = 0; i < n; ++i)
            a.b(1);
        ASSERT_TRUE(LoadI2LCode(M, a.text(), M.Store.ProgData));
        SetProgramCode(M, M.Store);
        TI2LDataBlock& p = M.Store;
        EXPECT_EQ(lineOffset(p, p.HeapLow), 0u);
        // A marker word that must still be found at HeapLow after the image moves, so growth keeps
        // the contents as well as the alignment.
        p.SetDataWord(p.HeapLow, 12345);
        // Asking for as many bytes as the whole image holds cannot fit in the free heap, so the
        // storage has to be reallocated.
        ASSERT_TRUE(p.ReserveMemory(p.GetCodeSize())); // grows the image
        EXPECT_EQ(lineOffset(p, p.HeapLow), 0u);
        EXPECT_EQ(p.GetDataWord(p.HeapLow), 12345);
        // A copy of the code array must keep both the alignment of HeapLow and every byte.
        const TCodeArray copy = p.ProgData.Code;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(copy.data() + p.HeapLow) % 64, 0u);
        EXPECT_TRUE(std::equal(copy.begin(), copy.end(), p.ProgData.Code.begin(), p.ProgData.Code.end()));
    }
}

TEST_F(ImageTest, ReserveMemory)
{
    Prepare(Asm());
    TI2LDataBlock& p = M.Store;
    const std::int32_t start = p.HeapPtr;
    // Zero is a valid request that moves nothing; a negative one is refused and leaves HeapPtr
    // unchanged.
    EXPECT_TRUE(p.ReserveMemory(0));
    EXPECT_EQ(p.HeapPtr, start);
    EXPECT_FALSE(p.ReserveMemory(-1));
    EXPECT_EQ(p.HeapPtr, start);

    // Beyond the initial heap: the image grows and new bytes are zero.
    const std::int32_t oldSize = p.GetCodeSize();
    // 100000 bytes exceed the initial 32767-byte heap, so the image grows; the word just below the
    // new HeapPtr must read zero.
    ASSERT_TRUE(p.ReserveMemory(100000));
    EXPECT_EQ(p.HeapPtr, start + 100000);
    EXPECT_GE(p.GetCodeSize(), start + 100000);
    EXPECT_GT(p.GetCodeSize(), oldSize);
    EXPECT_EQ(p.GetDataWord(p.HeapPtr - 4), 0);

    // The limit: HeapPtr must stay below FHeapLimit.
    p.FHeapLimit = p.HeapPtr + 10;
    // With the limit 10 above HeapPtr, reserving 10 would put HeapPtr on the limit and fails; 9
    // stops one short and succeeds.
    EXPECT_FALSE(p.ReserveMemory(10));
    EXPECT_TRUE(p.ReserveMemory(9));

    // A failed growth leaves HeapPtr where it was.
    p.FHeapLimit = 2147483647;
    // Capping the image at its current size makes any growth fail, and reserving the whole size
    // needs growth, so the call returns false.
    p.MaxImageSize = static_cast<std::size_t>(p.GetCodeSize());
    const std::int32_t before = p.HeapPtr;
    EXPECT_FALSE(p.ReserveMemory(p.GetCodeSize()));
    EXPECT_EQ(p.HeapPtr, before);
}

TEST_F(ImageTest, StringsInBothConventions)
{
    Prepare(Asm());
    TI2LDataBlock& p = M.Store;
    const std::int32_t h = p.HeapLow;
    p.SetDataByte(h, 0x41);
    p.SetDataByte(h + 1, 0x42);
    p.SetDataByte(h + 2, 0xC3);
    // In the first convention the character with bit 7 set (0xC3 here) is the last one and is
    // returned without that bit; in the second a zero byte ends the string and is not part of it.
    EXPECT_EQ(p.GetDataString(h, true), "ABC");
    p.SetDataByte(h + 2, 0x00);
    EXPECT_EQ(p.GetDataString(h, false), "AB");

    // A scan that reaches the end of the image stops there.
    const std::int32_t end = p.GetCodeSize();
    p.SetDataByte(end - 2, 'x');
    p.SetDataByte(end - 1, 'y');
    EXPECT_EQ(p.GetDataString(end - 2, true), "xy");
    EXPECT_EQ(p.GetDataString(end - 2, false), "xy");

    // The end found at every position, in the middle of the image and where
    // the image ends without a mark (the scan reads words where it can).
    for (std::int32_t n = 1; n <= 20; ++n) {
        std::string text;
        for (std::int32_t i = 0; i < n; ++i)
            text += static_cast<char>('a' + i);
        p.SetDataString(text, h);
        p.SetDataByte(h + n, 0xFF);
        EXPECT_EQ(p.GetDataString(h, true), text) << n;
        EXPECT_EQ(p.DataStringBytes(h, true).size(), static_cast<std::size_t>(n)) << n;
        for (std::int32_t i = 0; i < n; ++i)
            p.SetDataByte(end - n + i, static_cast<std::uint8_t>('a' + i));
        EXPECT_EQ(p.GetDataString(end - n, true), text) << n;
        EXPECT_EQ(p.GetDataString(end - n, false), text) << n;
    }

    // An empty string still takes one byte, 0xA0 with bit 7 set; for "AB" only the last byte
    // carries bit 7.
    p.SetDataString("", h);
    EXPECT_EQ(p.GetDataByte(h), 0xA0);
    p.SetDataString("AB", h);
    EXPECT_EQ(p.GetDataByte(h), 0x41);
    EXPECT_EQ(p.GetDataByte(h + 1), 0xC2);
}

TEST_F(ImageTest, AccessesOutsideTheImageAreRunTimeErrors)
{
    Prepare(Asm());
    TI2LDataBlock& p = M.Store;
    const std::int64_t size = p.GetCodeSize();
    // A word needs all four bytes inside the image: size - 4 is the last legal start and size - 3
    // overhangs by one. Likewise the double needs 8 bytes, "ABC" 3 and three doubles 24.
    EXPECT_NO_THROW(p.GetDataWord(size - 4));
    EXPECT_THROW(p.GetDataWord(size - 3), FatalRunError);
    EXPECT_THROW(p.SetDataWord(-1, 0), FatalRunError);
    EXPECT_THROW(p.GetDataByte(size), FatalRunError);
    EXPECT_THROW(p.GetDataDouble(size - 7), FatalRunError);
    EXPECT_THROW(p.SetDataString("ABC", size - 2), FatalRunError);
    EXPECT_THROW(p.GetDataString(size, true), FatalRunError);
    EXPECT_THROW(p.GetDataPDoubleArray(size - 16, 3), FatalRunError);
    // GetOpcode reads the byte at ProgCntr but gives 0 instead of an error once ProgCntr reaches
    // the end of the image.
    EXPECT_EQ(p.GetOpcode(), p.GetDataByte(p.ProgCntr));
    p.ProgCntr = static_cast<std::int32_t>(size);
    EXPECT_EQ(p.GetOpcode(), 0);
    try {
        p.GetDataWord(size);
        FAIL();
    } catch (const FatalRunError& e) {
        // The message carries the faulting address in decimal.
        EXPECT_EQ(std::string(e.what()), "Memory Access Out Of Range: " + std::to_string(size));
    }
}

TEST_F(ImageTest, LocalStorage)
{
    Prepare(Asm());
    TI2LDataBlock& p = M.Store;
    // AddLocal appends a word and returns its byte offset from LocalLow: 0, then 4. InsertLocal
    // writes at such an offset, and both -1 and 1024 are rejected.
    EXPECT_EQ(p.AddLocal(586), 0);
    EXPECT_EQ(p.AddLocal(387), 4);
    EXPECT_EQ(p.GetDataWord(p.LocalLow + 4), 387);
    p.InsertLocal(0, 7);
    EXPECT_EQ(p.GetDataWord(p.LocalLow), 7);
    EXPECT_THROW(p.InsertLocal(-1, 0), FatalRunError);
    EXPECT_THROW(p.InsertLocal(1024, 0), FatalRunError);
    // 254 more words bring the total to 256, filling the 1024 bytes between LocalLow and HeapLow,
    // so the next AddLocal fails.
    for (int i = 2; i < 256; ++i)
        p.AddLocal(i);
    try {
        p.AddLocal(0);
        FAIL();
    } catch (const FatalRunError& e) {
        EXPECT_STREQ(e.what(), "Local Storage Exceeded");
    }
}

TEST_F(ImageTest, Segments)
{
    TMemoryManager m;
    EXPECT_EQ(m.Allocate(16), 0);
    EXPECT_EQ(m.Deallocate(0), 0);
    EXPECT_EQ(m.Allocate(16), 1); // numbers are never reused
    EXPECT_EQ(m.GetAllocSize(), 18); // 16 + 1 and 0 + 1
    // Reallocating keeps the segment number; SegPtr(segment, offset, length) points at byte 3
    // because one byte from there fits.
    EXPECT_EQ(m.Reallocate(1, 4), 1);
    *m.SegPtr(1, 3, 1) = 9;
    // Growing from 4 to 8 bytes keeps byte 3 and zero-fills the new bytes.
    EXPECT_EQ(m.Reallocate(1, 8), 1);
    EXPECT_EQ(m.SegArray[1][3], 9);
    EXPECT_EQ(m.SegArray[1][7], 0);
    // Four bytes from offset 5 would reach byte 8 of an 8-byte segment, so SegPtr raises an error.
    EXPECT_THROW(m.SegPtr(1, 5, 4), FatalRunError);
    try {
        // Segment 2 was never allocated.
        m.Deallocate(2);
        FAIL();
    } catch (const FatalRunError& e) {
        EXPECT_STREQ(e.what(), "Invalide Segment");
    }
    EXPECT_THROW(m.Deallocate(-1), FatalRunError);
    EXPECT_THROW(m.Allocate(-5), FatalRunError);
    // Clear drops every segment, so the total falls to 0.
    m.Clear();
    EXPECT_EQ(m.GetAllocSize(), 0);
}

} // namespace
} // namespace atov::test

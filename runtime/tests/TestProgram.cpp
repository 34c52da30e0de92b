/*
 * Builds I2L code text for runtime tests and runs it on a machine of the fixture's own. Asm
 * appends each code byte as two hex digits, each relocated address as one record, and each
 * forward-jump resolution as another record, while pc_ follows the code address those records
 * stand for. RuntimeFixture resets the machine's globals before and after each test; a test builds
 * an Asm, then calls Prepare or Run, and may install intrinsics through the hooks first.
 */
#include "TestProgram.h"

#include <cstdio>
#include <cstring>

namespace atov::test {

namespace {
std::string hexByte(int v)
{
    char b[4];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}
std::string hexAddr(std::uint32_t v)
{
    char b[12];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}
} // namespace

// The text opens with a record for code address 0, which matches pc_ starting at 0.
Asm::Asm() : text_("\r\n;00000000") {}

Asm& Asm::b(int v)
{
    text_ += hexByte(v);
    ++pc_;
    return *this;
}

Asm& Asm::w(std::int32_t v)
{
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        b(static_cast<int>((u >> (8 * i)) & 0xFF));
    return *this;
}

Asm& Asm::addr(int codeAddr)
{
    // One address record stands for four code bytes, so pc_ moves by 4 while the text grows by
    // only one record.
    text_ += "*" + hexAddr(static_cast<std::uint32_t>(codeAddr));
    pc_ += 4;
    return *this;
}

Asm& Asm::d(double v)
{
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    w(static_cast<std::int32_t>(static_cast<std::uint32_t>(u)));
    return w(static_cast<std::int32_t>(static_cast<std::uint32_t>(u >> 32)));
}

Asm& Asm::imm(std::int32_t v)
{
    // The short form takes -127..127; for example, imm(100) emits IMS and one byte, while
    // imm(-128) emits IMM and a 4-byte word.
    if (v > -128 && v < 128)
        return b(opIMS).b(v);
    return b(opIMM).w(v);
}

int Asm::jumpFwd(TI2LOpcode o)
{
    b(o);
    // This is the address just past the opcode, where the operand's four bytes start; fix() later
    // needs this value.
    int at = pc_;
    addr(0);
    return at;
}

Asm& Asm::fix(int operandAddr)
{
    // The record carries only the operand's address, and the target is the point in the text where
    // the record sits, so this must be called when pc() is the intended target.
    text_ += "\r\n^" + hexAddr(static_cast<std::uint32_t>(operandAddr));
    return *this;
}

std::string Asm::text() const { return text_ + "\r\n$\x1A"; }

void RuntimeFixture::SetUp()
{
    scoped_ = new ScopedPump(pump);
    setRuntimeLibraryHooks({});
    M.TimeSlice = 1000000;
    M.RunFromDOS = false;
    M.AlwaysRedirectStdHandles = false;
    M.ComArgs.clear();
    M.ErrorNum = 0;
    M.StopProgram = false;
    M.PauseFlag = false;
    TI2LDataBlock::MaxImageSize = 0x7FFFFFFF;
    M.MaxStackSize = std::int32_t{1} << 26;
    M.Mem.Clear();
}

void RuntimeFixture::TearDown()
{
    FinalizeRedirection(M);
    setRuntimeLibraryHooks({});
    M.Store.ReleaseMemory();
    M.Store.ProgData.Loaded = false;
    M.Program = &M.Store;
    TI2LDataBlock::MaxImageSize = 0x7FFFFFFF;
    M.MaxStackSize = std::int32_t{1} << 26;
    M.TimeSlice = 1000000;
    delete scoped_;
}

void RuntimeFixture::Prepare(const Asm& a)
{
    ASSERT_TRUE(LoadI2LCode(M, a.text(), M.Store.ProgData));
    SetProgramCode(M, M.Store);
    InitializeInterpreter(M, nullptr);
}

bool RuntimeFixture::Run(const Asm& a)
{
    Prepare(a);
    return InterpretLoop(M, false);
}

void RuntimeFixture::InstallIntrinsics(FakeIntrinsics extra)
{
    intrinsics = std::move(extra);
    // std::map::emplace leaves an existing key alone, so a routine the test passed for 17 or 22
    // takes precedence over these defaults.
    intrinsics.emplace(17, [this] { M.Traps = M.Pop(); });
    intrinsics.emplace(22, [this] {
        M.Push(M.ErrorNum);
        M.ErrorNum = 0;
    });
    RuntimeLibraryHooks h;
    h.callIntrinsic = [this](Machine&, int n) {
        auto it = intrinsics.find(n);
        if (it == intrinsics.end())
            M.RunError("Invalid Intrinsic: " + std::to_string(n), ieIntrinsic);
        else
            it->second();
    };
    h.finalizeLibrary = [this](Machine&) { ++finalizeCalls; };
    setRuntimeLibraryHooks(std::move(h));
}

std::vector<std::int32_t> RuntimeFixture::UserStack() const
{
    std::vector<std::int32_t> v;
    // Starts at index 3 to skip the three items of the main frame.
    for (std::int32_t i = 3; i < M.StackPtr; ++i)
        v.push_back(M.Stack[static_cast<std::size_t>(i)].Item);
    return v;
}

void EmitRecursiveFib(Asm& a, int n)
{
    a.b(opHPI).w(8);
    const int call = a.jumpFwd(opJMP);
    const int fib = a.pc();
    a.b(opHPI).w(4);
    a.lw(opLOD, 1, 0).imm(2).op(opLT);
    const int rec = a.jumpFwd(opJPC);
    a.lw(opLOD, 1, 0).lw(opSTO, 0, 0).op(opRET);
    a.fix(rec);
    a.lw(opLOD, 1, 0).imm(1).op(opSUB).b(opARG).b(3).b(opCAL).b(1).addr(fib);
    a.lw(opLOD, 0, 0);
    a.lw(opLOD, 1, 0).imm(2).op(opSUB).b(opARG).b(3).b(opCAL).b(1).addr(fib);
    a.lw(opLOD, 0, 0).op(opADD).lw(opSTO, 0, 0).op(opRET);
    a.fix(call);
    a.imm(n).b(opARG).b(3).b(opCAL).b(1).addr(fib);
}

} // namespace atov::test

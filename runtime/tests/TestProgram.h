#pragma once
// Test helpers: a tiny I2L writer and a fixture with a machine of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/EventPump.h"
#include "runtime/Runtime.h"

namespace atov::test {

// Writes I2L code text the way the compiler does: code address 0 first.
class Asm {
public:
    Asm();
    int pc() const { return pc_; } // code address of the next byte
    Asm& b(int v);                 // one byte
    Asm& w(std::int32_t v);        // 4-byte little-endian word
    Asm& addr(int codeAddr);       // relocated address record
    Asm& d(double v);              // 8-byte double
    Asm& op(TI2LOpcode o) { return b(o); }
    Asm& lw(TI2LOpcode o, int level, std::int32_t off) { return b(o).b(level).w(off); }
    Asm& imm(std::int32_t v);      // IMS or IMM as the compiler chooses
    Asm& fimm(double v) { return b(opFIMM).d(v); }
    Asm& jump(TI2LOpcode o, int target) { return b(o).addr(target); }
    // A forward jump; returns the code address of its operand for fix().
    int jumpFwd(TI2LOpcode o);
    // Resolve a forward jump to the current address.
    Asm& fix(int operandAddr);
    Asm& cml(int n) { return b(opCML).b(n); }
    Asm& raw(const std::string& s) { text_ += s; return *this; }
    std::string text() const; // with the end marker

private:
    std::string text_;
    int pc_ = 0;
};

// A recursive Fibonacci function through CAL, ARG and RET that leaves its
// result in the global word at offset 0, then a call of it with n; the caller
// goes on after the call.
void EmitRecursiveFib(Asm& a, int n);

// Intrinsics installed by tests: number -> routine (arguments on the stack).
using FakeIntrinsics = std::map<int, std::function<void()>>;

class RuntimeFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads and prepares `a` (no run yet): SetProgramCode + InitializeInterpreter.
    void Prepare(const Asm& a);
    // Prepare and run InterpretLoop(false) to its end; the image is kept.
    bool Run(const Asm& a);
    // Installs hooks; intrinsics 17 (Trap) and 22 (GetErr) are always present.
    void InstallIntrinsics(FakeIntrinsics extra = {});
    // The stack's items, bottom first (above the three items of the main frame).
    std::vector<std::int32_t> UserStack() const;

    Machine M; // the machine the test's programs run on
    ScriptedPump pump;
    std::string output; // what fake Text/ChOut/CrLf wrote
    FakeIntrinsics intrinsics;
    int finalizeCalls = 0;

private:
    ScopedPump* scoped_ = nullptr;
};

} // namespace atov::test

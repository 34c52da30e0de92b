#pragma once
// A prepared machine for intrinsic tests: a loaded one-byte program, the
// library's hooks, a console model and a scripted pump. Intrinsics are called
// by name with their arguments pushed as the compiler would.
#include <gtest/gtest.h>

#include "console/ConsoleWindow.h"
#include "platform/Errors.h"
#include "platform/EventPump.h"
#include "runtime/Runtime.h"
#include "library/Devices.h"
#include "library/table/IntrinsicTable.h"
#include "library/Intrinsics.h"

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace atov::test {

class IntrinsicFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallIntrinsicHooks();
        scoped_ = std::make_unique<ScopedPump>(pump);
        pump.idleLimit = 2000;
        dir = std::filesystem::temp_directory_path() /
              ("atov-intr-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }

    void TearDown() override
    {
        if (started_) {
            try {
                FinalizeInterpreter(m);
            } catch (...) {
            }
        }
        lib().HeadlessConsole = false;
        m.Folder.clear();
        libraryHostHooks() = {};
        lib().DebugText.clear();
        lib().DebugKeyBuffer.clear();
        setRuntimeLibraryHooks({});
        scoped_.reset();
        std::filesystem::remove_all(dir);
    }

    // Loads the smallest program and starts a run with this command line.
    void Start(std::vector<std::string> args = {"prog"})
    {
        SetCommandLine(m, std::move(args));
        ASSERT_TRUE(LoadI2LCode(m, "\r\n;00000000\r\n$\x1A", m.Store.ProgData));
        SetProgramCode(m, m.Store);
        InitializeInterpreter(m, &console);
        started_ = true;
        base_ = m.StackPtr;
    }

    // Ends the run (closes redirection and files).
    void Finish()
    {
        started_ = false;
        FinalizeInterpreter(m);
    }

    static int Num(const char* name)
    {
        const int n = NameToIntrinNumber(name);
        EXPECT_GE(n, 0) << name;
        return n;
    }

    // Pushes integer arguments and calls the intrinsic.
    void Call(const char* name, std::initializer_list<std::int32_t> args = {})
    {
        for (std::int32_t a : args)
            m.Push(a);
        CallIntrinsic(m, Num(name));
    }
    // One integer argument before a real one (device, real), or reals alone.
    void CallR(const char* name, std::initializer_list<std::int32_t> ints, std::initializer_list<double> reals)
    {
        for (std::int32_t a : ints)
            m.Push(a);
        for (double r : reals)
            m.PushDouble(r);
        CallIntrinsic(m, Num(name));
    }
    std::int32_t CallI(const char* name, std::initializer_list<std::int32_t> args = {})
    {
        Call(name, args);
        return m.Pop();
    }
    double CallRR(const char* name, std::initializer_list<double> reals)
    {
        CallR(name, {}, reals);
        return m.PopDouble();
    }

    // Places an MSB-terminated string on the heap; returns its address.
    std::int32_t Str(const std::string& s)
    {
        TI2LDataBlock& p = *m.Program;
        const std::int32_t at = p.HeapPtr;
        EXPECT_TRUE(p.ReserveMemory(static_cast<std::int64_t>(s.size()) + 1));
        p.SetDataString(s, at);
        return at;
    }
    // Reserves n zeroed bytes; returns the address.
    std::int32_t Block(std::int32_t n)
    {
        TI2LDataBlock& p = *m.Program;
        const std::int32_t at = p.HeapPtr;
        EXPECT_TRUE(p.ReserveMemory(n));
        for (std::int32_t i = 0; i < n; ++i)
            p.SetDataByte(at + i, 0);
        return at;
    }

    // Row y of the screen text, trailing blanks removed.
    std::string Row(int y) const
    {
        std::istringstream in(console.VGABox().GetBufferText());
        std::string line;
        for (int i = 0; i <= y && std::getline(in, line); ++i) {
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }

    std::string File(const std::string& name) const { return ReadAll(dir / name); }
    static std::string ReadAll(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Write(const std::string& name, const std::string& data) const
    {
        std::ofstream(dir / name, std::ios::binary) << data;
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    // The machine the run-time's start and end act on, and its library part.
    Machine m; // the machine the test runs on
    LibraryState& lib() { return Lib(m); }

    TConsoleWindow console;
    ScriptedPump pump;
    std::filesystem::path dir;

private:
    std::unique_ptr<ScopedPump> scoped_;
    bool started_ = false;
    std::int32_t base_ = 0;
};

// Runs `f` and returns the trappable error it raised (number, text), or
// (-1, "") when none.
template <class F>
std::pair<int, std::string> Trapped(F&& f)
{
    try {
        f();
    } catch (const TrappableError& e) {
        return {e.number(), e.what()};
    }
    return {-1, ""};
}

} // namespace atov::test

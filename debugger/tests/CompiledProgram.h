#pragma once
// What the debugger's tests on the real compiler share: a small program, its
// compile with the intrinsic declarations, and a pump with a hook.
#include "compiler/Compilation.h"
#include "platform/EventPump.h"
#include "library/table/IntrinsicTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace atov::debugtest {

// A procedure called twice; prints 7. Rows 0-11, Add's body on row 4.
inline const char* const kAddProgram = "int Total;\r\n"
                                       "proc Add(N);\r\n"
                                       "int N;\r\n"
                                       "begin\r\n"
                                       "Total:= Total + N;\r\n"
                                       "end;\r\n"
                                       "begin\r\n"
                                       "Total:= 0;\r\n"
                                       "Add(3);\r\n"
                                       "Add(4);\r\n"
                                       "IntOut(0, Total);\r\n"
                                       "end\r\n";

// Compiles `source` as "Main" with the generated intrinsic declarations into
// its program image and code map; fails the test on a compile error.
inline void CompileProgram(const std::string& source, ProgramImage& code, CodeMap& map)
{
    CompileRequest request;
    request.Source = source;
    request.InternalIncludes = {{GetCodeDeclaration(true), CodeDeclarationTitle}};
    Compilation c = Compile(std::move(request));
    ASSERT_EQ(c.Errors, 0);
    code = std::move(c.Image);
    map = std::move(c.Map);
}

// Calls a hook at every pump; the hook may ask the run to stop.
class HookPump : public EventPump {
public:
    std::function<void()> hook;
    void processEvents() override
    {
        if (hook) hook();
    }
    void sleepMs(int) override {}
};

} // namespace atov::debugtest

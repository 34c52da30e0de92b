// The compiler's output against the run-time's own loader and intrinsic table.
#include "CompileHelpers.h"
#include "runtime/I2LLoader.h"
#include "runtime/intrinsics/IntrinsicTable.h"

#include <gtest/gtest.h>

using namespace atov;
using namespace atov::testing;

TEST(RuntimeLink, LoaderReadsCompiledTextAsTheCompilerMeantIt)
{
    const char* programs[] = {
        "int A; begin A := 5 end",
        "int A; begin A := \"AB\"; A := [\"ab\", \"c\", [1, 2]] end",
        "real R(3), X; int I; begin for I := 0 to 2 do R(I) := 1.5; X := [1.5, 2.0] end",
        "public proc P; int A; A := 1; begin P end",
        "int X; proc P; case X of 1, 2, 3: X := 1 other X := 2; begin loop [P; quit] end",
        "ext Far; begin Far end",
    };
    for (const char* src : programs) {
        CompileResult r = compile(src);
        ASSERT_EQ(r.errors, 0) << src << "\n" << r.all();
        TI2LProgram prog;
        ASSERT_TRUE(LoadI2LCode(r.code, prog)) << src;
        EXPECT_EQ(prog.BaseAddress, 1);
        EXPECT_EQ(prog.Code, loadText(r.code)) << src;
    }
}

TEST(RuntimeLink, GeneratedDeclarationsCompileAndCheckCalls)
{
    for (bool proto : {true, false}) {
        std::vector<TInternalInclude> decls{{GetCodeDeclaration(proto), CodeDeclarationTitle}};
        CompileResult r = compile("int H; real X; begin Text(0, \"hi\"); CrLf(0); IntOut(0, 1); X := Sqrt(2.0);"
                                  " RlOut(0, X); H := KeyHit; Format(3, 2); X := Pow(2.0, 3.0) end",
                                  decls);
        EXPECT_EQ(r.errors, 0) << proto << "\n" << r.all();
    }
    std::vector<TInternalInclude> decls{{GetCodeDeclaration(true), CodeDeclarationTitle}};
    CompileResult bad = compile("begin IntOut(0, 1.5) end", decls);
    ASSERT_TRUE(bad.hasError(77)) << bad.all();
    EXPECT_EQ(bad.first(xmError)->Description, "Argument Type Mismatch - Expected: int Found: real Pos: 2");
    CompileResult asFunc = compile("int X; begin X := CrLf(0) end", decls);
    EXPECT_TRUE(asFunc.hasError(78));
}

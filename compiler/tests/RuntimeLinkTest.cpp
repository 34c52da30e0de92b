// The compiler's output against the run-time's own loader and intrinsic table.
#include "CompileHelpers.h"
#include "compiler/CompileFile.h"
#include "runtime/I2LLoader.h"
#include "library/table/IntrinsicTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

using namespace atov;
using namespace atov::testing;

// Each program is compiled, then read back with the run-time's loader. The loaded bytes must equal
// loadText's reading of the same code text, and the base address must be 1.
TEST(RuntimeLink, LoaderReadsCompiledTextAsTheCompilerMeantIt)
{
    // The programs cover a plain store, strings and nested constant arrays, real arrays, a public
    // procedure, a case inside a loop and an external procedure.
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
        // A fresh Machine and program are used for each source, so no state is carried from one
        // load to the next.
        Machine m;
        TI2LProgram prog;
        ASSERT_TRUE(LoadI2LCode(m, r.code, prog)) << src;
        EXPECT_EQ(prog.BaseAddress, 1);
        EXPECT_EQ(std::vector<std::uint8_t>(prog.Code.begin(), prog.Code.end()), loadText(r.code)) << src;
    }
}

TEST(RuntimeLink, GeneratedDeclarationsCompileAndCheckCalls)
{
    // The declaration text is generated with both flag values. Either form must accept calls to
    // Text, CrLf, IntOut, Sqrt, RlOut, KeyHit, Format and Pow without error.
    for (bool proto : {true, false}) {
        std::vector<TInternalInclude> decls{{GetCodeDeclaration(proto), CodeDeclarationTitle}};
        CompileResult r = compile("int H; real X; begin Text(0, \"hi\"); CrLf(0); IntOut(0, 1); X := Sqrt(2.0);"
                                  " RlOut(0, X); H := KeyHit; Format(3, 2); X := Pow(2.0, 3.0) end",
                                  decls);
        EXPECT_EQ(r.errors, 0) << proto << "\n" << r.all();
    }
    std::vector<TInternalInclude> decls{{GetCodeDeclaration(true), CodeDeclarationTitle}};
    // With the declarations generated from true, a real passed where IntOut expects int is error
    // 77. The message names the argument's position, here 2.
    CompileResult bad = compile("begin IntOut(0, 1.5) end", decls);
    ASSERT_TRUE(bad.hasError(77)) << bad.all();
    EXPECT_EQ(bad.first(xmError)->Description, "Argument Type Mismatch - Expected: int Found: real Pos: 2");
    CompileResult asFunc = compile("int X; begin X := CrLf(0) end", decls);
    // CrLf used as a value in an assignment is error 78.
    EXPECT_TRUE(asFunc.hasError(78));
}

namespace {
// This is the 64-bit FNV-1a hash, using its standard offset basis and prime, over the code text's
// bytes.
std::uint64_t fnv1a(const std::string& s)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    return h;
}
} // namespace

// The code text of the sample programs, the benchmarks and a large generated
// source, as `atov compile` writes it: these must not change by a byte when
// the compiler's inside changes (stored programs and their tests rely on it).
// Handed over in pieces while compiling, it is the same text.
TEST(CodeText, UnchangedForSamplesAndBenchmarks)
{
    namespace fs = std::filesystem;
    // Each entry holds a source path, the expected hash of its compiled code text and that text's
    // length in bytes.
    struct Known {
        const char* file;
        std::uint64_t hash;
        size_t size;
    };
    const Known known[] = {
        {"examples/arrays.tov", 0xd3974ff16db9ce82ull, 1759},
        {"examples/control.tov", 0xd9703faeded8f9f2ull, 2127},
        {"examples/flow.tov", 0xed16e8c88948542cull, 3044},
        {"examples/hello.tov", 0xb88f90b8ce13cee8ull, 167},
        {"examples/includes.tov", 0x05c4d4480c53d3f1ull, 791},
        {"examples/mathlib.tov", 0xff1882e719189de8ull, 443},
        {"examples/nesting.tov", 0x623962f827146dfeull, 2038},
        {"examples/procedures.tov", 0x77ce14a714b9a211ull, 1994},
        {"examples/reals.tov", 0x62cb8fa15dd619fcull, 766},
        {"examples/strings.tov", 0xb77dbeba166c07a6ull, 1394},
        {"examples/structures.tov", 0x6e3b2f654221c48aull, 3393},
        {"examples/textmodes.tov", 0x8876bfcfe41dae66ull, 2217},
        {"bench/lang/fib.tov", 0xb8b22434be10291cull, 294},
        {"bench/lang/mandel.tov", 0xaf9474459d9bf7d1ull, 788},
        {"bench/lang/matrix.tov", 0xb8a8f0e830c2ff76ull, 1239},
        {"bench/lang/sieve.tov", 0xa81a94358da0c1beull, 649},
        {"bench/lang/strings.tov", 0x8fc5d2c83bace5edull, 1260},
        {"generated big.tov", 0x5b81b04f3b41daa3ull, 651179},
    };
    const fs::path root(ATOV_SOURCE_DIR);
    const fs::path tmp = fs::temp_directory_path() / ("atov_code_text_" + std::to_string(::getpid()));
    fs::create_directories(tmp);
    // The generated source is written by the bench script with argument 100 into the temporary
    // folder, and the test stops if the script fails.
    const std::string gen = "bash '" + (root / "bench/lang/gen_big.sh").string() + "' 100 '" + tmp.string() + "'";
    ASSERT_EQ(std::system(gen.c_str()), 0);
    const std::vector<TInternalInclude> decls{TInternalInclude{GetCodeDeclaration(true), CodeDeclarationTitle}};
    for (const Known& k : known) {
        // The only entry beginning with 'g' is the generated file, read from the temporary folder.
        // All others are relative to the source root.
        const fs::path file = k.file[0] == 'g' ? tmp / "big.tov" : root / k.file;
        // Every file is compiled with the generated declarations from true, the same set for all
        // files.
        TCompileFileResult r = CompileTOVFile(file.string(), {}, decls);
        ASSERT_EQ(r.errors, 0) << k.file;
        EXPECT_EQ(r.code.size(), k.size) << k.file;
        // Both the size and the hash must match, so any changed, added or dropped byte fails the
        // test.
        EXPECT_EQ(fnv1a(r.code), k.hash) << k.file;
        std::string pieces;
        // CompileTOVFileTo hands the code text to the callback piece by piece and leaves s.code
        // empty. The joined pieces and the messages must equal the whole-text compile.
        TCompileFileResult s =
            CompileTOVFileTo(file.string(), {}, decls, [&](std::string_view piece) { pieces += piece; });
        EXPECT_EQ(s.errors, 0) << k.file;
        EXPECT_EQ(s.messages, r.messages) << k.file;
        EXPECT_TRUE(s.code.empty()) << k.file;
        EXPECT_EQ(pieces, r.code) << k.file;
    }
    // The temporary folder, with the generated source, is removed once every entry has been
    // checked.
    fs::remove_all(tmp);
}

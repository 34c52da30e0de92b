// Where messages point: errors about something missing after a token stand
// at the end of that token; errors about a token or an expression stand at
// its first character. Line ends (CR LF, LF or CR) never change a message.
#include "CompileHelpers.h"
#include "compiler/CompileFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

using namespace atov;
using namespace atov::testing;

namespace {

// The text with every line end ("\n" in the table) written as `eol`.
std::string withLineEnds(const std::string& text, const std::string& eol)
{
    std::string s;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            s += eol;
        } else if (text[i] == '\n') {
            s += eol;
        } else {
            s += text[i];
        }
    }
    return s;
}

// Number and 1-based line:column of each error, in order.
std::string errorsOf(const CompileResult& r)
{
    std::string s;
    for (const auto& m : r.messages)
        if (m.MessageType == xmError)
            s += (s.empty() ? "" : " ") + std::to_string(m.ErrorNumber) + "@" + std::to_string(m.Info.Line + 1) + ":" +
                 std::to_string(m.Info.Column + 1);
    return s;
}

std::string everything(const CompileResult& r)
{
    return r.all() + "errors " + std::to_string(r.errors) + "\n" + r.code;
}

struct PosCase {
    const char* source; // line ends written "\n"
    const char* errors; // "N@LINE:COL ..." (1-based)
};

void PrintTo(const PosCase& c, std::ostream* os) { *os << c.source; }

} // namespace

class ErrorPositions : public ::testing::TestWithParam<PosCase> {};

// The same messages for the three line-end forms, at the expected places.
TEST_P(ErrorPositions, SameForEveryLineEnd)
{
    const std::string src = GetParam().source;
    CompileResult lf = compileWithDecls(withLineEnds(src, "\n"));
    EXPECT_EQ(errorsOf(lf), GetParam().errors) << lf.all();
    EXPECT_TRUE(lf.code.empty());
    EXPECT_EQ(everything(compileWithDecls(withLineEnds(src, "\r\n"))), everything(lf));
    EXPECT_EQ(everything(compileWithDecls(withLineEnds(src, "\r"))), everything(lf));
}

INSTANTIATE_TEST_SUITE_P(
    Compiler, ErrorPositions,
    ::testing::Values(
        // line-based rules
        PosCase{"proc P(X)\nint X;\nbegin X:= 1 end;\nP(1)", "41@1:10"},
        PosCase{"proc P(X) \\\\ no semicolon\nint X;\nbegin X:= 1 end;\nP(1)", "41@1:26"},
        PosCase{"code Put(void:int,int = 8;\nint I;\nbegin\nI:= 1\nend", "44@1:23"},
        PosCase{"code Put(void:int,int\n= 8;\nbegin end", "44@1:22"},
        PosCase{"ext Y(1, 2\n);\nbegin end", "44@1:11 41@1:11 20@2:1 61@3:1"},
        PosCase{"fproc F(A, B\n);\nbegin end", "44@1:13 41@1:13 20@2:1 66@1:7 61@3:1"},
        // real where an integer is required
        PosCase{"real R; int I;\nbegin R:= 1.5;\nif R then I:= 1; IntOut(0, I) end", "47@3:4"},
        PosCase{"real R; int I;\nbegin I:= R & 1; I:= 1 & R; I:= R ! 1; I:= 1 | R end", "47@2:11 47@2:26 47@2:33 47@2:48"},
        PosCase{"real R; int I;\nbegin I:= if R then 1 else 2 end", "47@2:14"},
        PosCase{"real R; int I;\nbegin case of R: I:= 1 other I:= 2 end", "47@2:15"},
        PosCase{"real R; int I;\nbegin case R + 1.0 of 1: I:= 1 other I:= 2 end", "47@2:12"},
        PosCase{"real R; int I;\nbegin repeat I:= 1 until R end", "47@2:26"},
        PosCase{"real R; int I;\nbegin while R do I:= 1 end", "47@2:13"},
        PosCase{"func F;\nreturn 1.5;\nbegin IntOut(0, F) end", "47@2:8"},
        PosCase{"func real F;\nreturn 1;\nreal X; begin X:= F; RlOut(0, X) end", "46@2:8"},
        // one fault, one message: no type error about an expression already faulted
        PosCase{"int I;\nbegin I:= 1.5 + 1 end", "46@2:17"},
        PosCase{"int I;\nbegin I:= Undecl + 1.5; if Undecl then I:= 1 end", "10@2:11 10@2:28"},
        PosCase{"real R; int I;\nbegin I:= R & (1 + 2.0) end", "46@2:20 47@2:11"}
        ));

// One case for every error number the compiler reports.
INSTANTIATE_TEST_SUITE_P(
    EveryError, ErrorPositions,
    ::testing::Values(
        PosCase{"int I;\nbegin I:= 1; quit end", "60@2:14"},
        PosCase{"int I; real R;\nbegin\nA1 := 1;\nend", "10@3:1"},
        PosCase{"int I;\nint I;\nbegin I:= 1 end", "11@2:5"},
        PosCase{"define C = 1;\nbegin\nC := 1 end", "27@3:1"},
        PosCase{"int I;\nbegin I:= 1\n+ end", "26@3:3"},
        PosCase{"int I;\nbegin\n) end", "20@3:1"},
        PosCase{"int I;\nbegin I\n1 end", "21@2:8"},
        PosCase{"int I;\nbegin if I\nI:= 1 end", "22@2:11"},
        PosCase{"int I;\nbegin while I\nI:= 1 end", "23@2:14"},
        PosCase{"int I;\nbegin for I:= 1\nupto 2 do [] end", "24@2:16 41@3:11"},
        PosCase{"int I;\nbegin repeat I:= 1;\nI:= 2 end", "28@3:7 26@3:7"},
        PosCase{"int I;\nbegin case I of 1: I:= 2\nend", "29@2:25"},
        PosCase{"int I;\nbegin I:= if I then 1\n; end", "30@2:22 26@3:1"},
        PosCase{"int I;\nbegin I:= $\nend", "31@2:11"},
        PosCase{"define C = 5;\nbegin for C:= 1 to 2 do [] end", "33@2:11"},
        PosCase{"int I;\nbegin I:= fix(\n3) end", "37@3:1"},
        PosCase{"int I;\nbegin I:= I -> 2 end", "38@2:13"},
        PosCase{"int I;\nbegin I:= sqrt 4 end", "39@2:16 41@2:16 20@2:16"},
        PosCase{"code Put = 8;\ncode Get 9;\nbegin end", "40@2:10"},
        PosCase{"int I;\nbegin I:= 1\nI:= 2 end", "41@2:12"},
        PosCase{"int I;\ndefine C = I;\nbegin end", "42@2:12"},
        PosCase{"define C = 1;\nint I;\nbegin I:= @C end", "43@3:12"},
        PosCase{"int I;\nbegin I:= (1\n; end", "44@2:13"},
        PosCase{"int\n;\nbegin end", "45@1:4"},
        PosCase{"int I;\nbegin I:= 1 +\n2.0 end", "46@3:1"},
        PosCase{"int I;\nbegin I:= 1 <<\n2.0 end", "47@3:1"},
        PosCase{"int I;\nbegin case I\n1: [] other [] end", "48@2:13 49@3:7 29@3:16"},
        PosCase{"int I;\nbegin case I of 1\nI:= 2 other [] end", "49@2:18 29@3:16"},
        PosCase{"int I;\nbegin I:= [1, 2\n; end", "50@2:16"},
        PosCase{"proc P;\nIntOut(0, 1);\nbegin\nP(1) end", "51@4:3"},
        PosCase{"int I;\nbegin I:= 1;\nelse I:= 2 end", "52@3:1"},
        PosCase{"int I;\nbegin I:= 1;\nother I:= 2 end", "53@3:1"},
        PosCase{"begin end\nbegin end", "61@2:1"},
        PosCase{"int I;\nbegin I:= 1;\n", "62@2:13"},
        PosCase{"int I;\nbegin I:= \"abc\n", "63@2:11"},
        PosCase{"fproc F;\nproc G;\nproc F; [];\n[];\nbegin F end", "65@3:6 66@5:12"},
        PosCase{"proc G;\nfproc F;\n[];\nbegin G end", "66@2:7"},
        PosCase{"public\nint I;\nbegin end", "67@1:7"},
        PosCase{"proc P;\neproc E;\n[];\nbegin P end", "68@2:1"},
        PosCase{"include\n;\nbegin end", "70@1:1"},
        PosCase{"int I;\ntype T = bogus;\nbegin end", "72@2:10"},
        PosCase{"define A = 1,\nB = 2 / 0;\nbegin end", "73@2:9"},
        PosCase{"define A = 1.0E300,\nB = A * A;\nbegin end", "74@2:9"},
        PosCase{"begin\nIntOut(0, 1, 2) end", "75@2:14"},
        PosCase{"begin\nIntOut(0) end", "76@2:9"},
        PosCase{"begin\nIntOut(0, 1.5) end", "77@2:11"},
        PosCase{"int I;\nbegin\nI:= CrLf(0) end", "78@3:5"},
        PosCase{"real X;\nbegin\nSqrt(2.0) end", "79@3:1"},
        PosCase{"define A = 1,\nB = sqrt(-4);\nbegin end", "80@2:10"},
        PosCase{"int I;\nbegin I:= 1 +\n99999999999 end", "6@3:1"},
        PosCase{"code Put = \n300;\nbegin end", "7@2:1"},
        PosCase{"int I;\nbegin I:= 1; bEgin end", "26@2:14 20@2:14"},
        PosCase{"proc A; proc B; proc C; proc D; proc E; proc F; proc G; proc H; [];\n[]; []; []; []; []; []; [];\nbegin A end", "5@1:62"}
        ));

// Table limits, with the name or statement that did not fit on line 2.
TEST(ErrorPositions, TableLimits)
{
    std::string quits = "begin loop [\n";
    for (int k = 0; k < 161; ++k) quits += "quit;";
    EXPECT_EQ(errorsOf(compile(quits + "] end")), "4@2:801");

    std::string names = "int V0";
    for (int k = 1; k < 1600; ++k) names += ", V" + std::to_string(k);
    EXPECT_EQ(errorsOf(compile(names + ",\nW, V1600;\nbegin end")), "3@2:1");

    // an include that includes itself
    auto dir = std::filesystem::temp_directory_path() / ("atov_self_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string self = (dir / "self.tov").string();
    std::ofstream(self, std::ios::binary) << "\n  include " << self << ";\n";
    CompileResult deep = compile("include " + self + ";\nbegin end");
    EXPECT_EQ(errorsOf(deep), "69@2:3") << deep.all();
    ASSERT_TRUE(deep.first(xmError));
    EXPECT_EQ(deep.first(xmError)->Info.Filename, self);
    std::filesystem::remove_all(dir);

    std::string reals = "define";
    for (int k = 0; k < 1600; ++k) reals += " R" + std::to_string(k) + " = 1.5,";
    // the 1601st real constant is also the 1601st name
    EXPECT_EQ(errorsOf(compile(reals + "\nX = 2.5;\nbegin end")), "3@2:1 2@2:1");
}

// The sample programs and the compiler's fuzz seeds give the same code and
// messages whatever their line ends.
TEST(LineEnds, ExamplesAndSeedsCompileAlike)
{
    namespace fs = std::filesystem;
    fs::path tmp = fs::temp_directory_path() / ("atov_line_ends_" + std::to_string(::getpid()));
    std::vector<fs::path> sources;
    for (const char* dir : {ATOV_EXAMPLES_DIR, ATOV_FUZZ_SEEDS_DIR})
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".tov") sources.push_back(e.path());
    ASSERT_GE(sources.size(), 20u);
    const std::vector<std::pair<std::string, std::string>> forms{{"crlf", "\r\n"}, {"lf", "\n"}, {"cr", "\r"}};
    std::map<std::string, std::string> first;
    for (const auto& [form, eol] : forms) {
        // each folder converted whole, so includes are read in the same form
        for (const fs::path& p : sources) {
            fs::path out = tmp / form / p.parent_path().filename() / p.filename();
            fs::create_directories(out.parent_path());
            std::ifstream in(p, std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            std::ofstream(out, std::ios::binary) << withLineEnds(ss.str(), eol);
        }
        for (const fs::path& p : sources) {
            std::string key = p.parent_path().filename().string() + "/" + p.filename().string();
            fs::path file = tmp / form / key;
            TCompileFileResult r = CompileTOVFile(file.string(), {}, {TInternalInclude{kTestDecls, "ATOVCodes.tov"}});
            std::string got = "errors " + std::to_string(r.errors) + "\n";
            for (std::string m : r.messages) {
                if (m.rfind(file.string(), 0) == 0) m = key + m.substr(file.string().size());
                got += m + "\n";
            }
            got += r.code;
            if (!first.count(key)) first[key] = got;
            else EXPECT_EQ(got, first[key]) << key << " with " << form << " line ends";
        }
    }
    fs::remove_all(tmp);
}

TEST(Calls, OversizedArgumentListNamesTheProcedure)
{
    std::string args = "1.0";
    for (int k = 1; k < 33; ++k) args += ", 1.0"; // 33 reals: 264 bytes
    CompileResult r = compile("proc Big; real X; [];\nbegin\nBig(" + args + ") end");
    ASSERT_EQ(errorsOf(r), "75@3:1") << r.all();
    EXPECT_EQ(r.first(xmError)->Description, "Too Many Intrinsic Arguments - Arguments of Big exceed 256 bytes");
}

// Every name of the internal includes is declared in their outer scope, the
// last one too, though the main text's first characters are read before it is
// entered: a program name equal to one of them is a shadowing warning.
TEST(InternalIncludes, LastNameIsOutsideTheProgram)
{
    const std::vector<TInternalInclude> internals{
        {"code IntOut(void:int,int)=11;\r\ncode real Pow(real:real,real)=40;", "ATOVCodes.tov"},
        {"int LibFirst;\r\ncode LibLast = 77;", "/lib/last.tov"}};
    auto check = [](const char* name, const std::vector<TInternalInclude>& with) {
        CompileResult r = compile(std::string("int ") + name + ";\nbegin " + name + ":= 1; " + name + ":= " + name + " + 1 end",
                                  with);
        EXPECT_EQ(r.errors, 0) << name << "\n" << r.all();
        EXPECT_TRUE(r.hasWarning(1)) << name << "\n" << r.all();
    };
    for (const char* name : {"Pow", "IntOut", "LibLast", "LibFirst"}) check(name, internals);
    // the declarations alone: their last name is the last before the program
    for (const char* name : {"Pow", "IntOut"}) check(name, {internals.front()});
}

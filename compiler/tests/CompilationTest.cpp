// Compilations as values: two compiles at once in two threads give what each
// gives alone, and include files are found through the request's folders.
#include "CompileHelpers.h"
#include "compiler/Compilation.h"
#include "compiler/Disasm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace atov;
using namespace atov::testing;

namespace {

// Everything a compilation hands back, as one text to compare.
std::string digest(const Compilation& c)
{
    // Flattens everything a compilation returns into one string: error count, stop flag, code
    // text, messages with their places, every line map, each procedure's range and symbols, the
    // user types and the listing echo. Any difference between two runs therefore shows up as a
    // string mismatch.
    std::string s = "errors " + std::to_string(c.Errors) + (c.Stopped ? " stopped" : "") + "\n" + ToI2LText(c.Image) + "\n";
    for (const TMessageInfo& m : c.Messages)
        s += std::to_string(m.MessageType) + "/" + std::to_string(m.ErrorNumber) + " " + m.Description + " @" +
             m.Info.Filename + ":" + std::to_string(m.Info.Line) + ":" + std::to_string(m.Info.Column) + "\n";
    for (const TSourceItem& src : c.Map.SourceArray) {
        s += "source " + src.Info.Filename + "\n";
        for (const TPCInfo& p : src.PCArray)
            s += std::to_string(p.PC) + " " + p.Info.Filename + ":" + std::to_string(p.Info.Line) + ":" +
                 std::to_string(p.Info.Column) + "\n";
    }
    for (const TProcItem& p : c.Map.Dump) {
        s += "proc " + p.ProcName + " " + std::to_string(p.BeginPC) + "-" + std::to_string(p.EndPC) + "\n";
        for (const TSymbolItem& si : p.Symbols)
            s += "  " + si.Name + " " + std::to_string(si.SymType) + " " + std::to_string(si.Offset) + "\n";
    }
    for (int t = 0; t < c.Map.UserTypeCount(); ++t) s += "type " + c.Map.UserTypeName(t) + "\n";
    s += c.Map.ListText();
    return s;
}

// A program of records, reals and nested procedures, one procedure per step.
std::string recordsProgram(int procs)
{
    // Nested records, real arithmetic and indexing all appear in each procedure. "N & 3" keeps
    // every index inside Boxes' four elements.
    std::string s = "type Point = record int X, Y; end;\r\ntype Box = record Point A, B; real W; end;\r\n"
                    "int Count; Box Boxes(4); real Total;\r\n";
    // One procedure per k, and the main body calls each with its own number. With 300 of them the
    // text is long enough for two threads' compiles to overlap in time.
    for (int k = 0; k < procs; ++k)
        s += "proc P" + std::to_string(k) + "(N);\r\nint N, Unused;\r\nbegin\r\nBoxes(N & 3).A.X:= N + " +
             std::to_string(k) + ";\r\nTotal:= Total + float(N) * 1.5;\r\nCount:= Count + Boxes(N & 3).A.X\r\nend;\r\n";
    s += "begin\r\nCount:= 0;\r\n";
    for (int k = 0; k < procs; ++k) s += "P" + std::to_string(k) + "(" + std::to_string(k) + ");\r\n";
    return s + "Count:= Count\r\nend\r\n";
}

// A program of integer loops, constants and a case statement.
std::string loopsProgram(int procs)
{
    // Each function has a for loop bounded by a defined constant and a case statement with an
    // "other" branch. "V & 15" keeps the index inside A's 20 elements.
    std::string s = "define Limit = 10, Step = 2;\r\nint A(20), I, J;\r\n";
    for (int k = 0; k < procs; ++k)
        s += "func F" + std::to_string(k) + "(V);\r\nint V;\r\nbegin\r\nfor I:= 0 to Limit do A(I):= I * V;\r\n"
             "case V & 3 of\r\n  0: V:= V + Step;\r\n  1: V:= V - 1\r\nother V:= A(V & 15);\r\nreturn V + " +
             std::to_string(k) + "\r\nend;\r\n";
    s += "begin\r\nJ:= 0;\r\n";
    for (int k = 0; k < procs; ++k) s += "J:= J + F" + std::to_string(k) + "(J & 7);\r\n";
    return s + "A(0):= J\r\nend\r\n";
}

// Every compile here declares the test intrinsics through the internal include "ATOVCodes.tov",
// the same way compileWithDecls does.
Compilation compileText(const std::string& text)
{
    CompileRequest r;
    r.Source = text;
    r.InternalIncludes = {TInternalInclude{kTestDecls, "ATOVCodes.tov"}};
    return Compile(std::move(r));
}

} // namespace

TEST(Compilation, TwoCompilesAtOnceGiveWhatEachGivesAlone)
{
    const std::string a = recordsProgram(300), b = loopsProgram(300);
    // The reference digests come from single compiles before any thread starts. Each round then
    // races the same two texts, so any state one compile leaves for the other shows up as a digest
    // mismatch.
    const Compilation aloneA = compileText(a), aloneB = compileText(b);
    ASSERT_EQ(aloneA.Errors, 0) << aloneA.Messages.front().Description;
    ASSERT_EQ(aloneB.Errors, 0) << aloneB.Messages.front().Description;
    ASSERT_FALSE(aloneA.Image.Empty());
    ASSERT_FALSE(aloneB.Image.Empty());
    const std::string wantA = digest(aloneA), wantB = digest(aloneB);
    // If the two programs gave equal digests, a result crossing from one thread to the other would
    // go unnoticed.
    ASSERT_NE(wantA, wantB);
    // Four rounds give the threads several chances to interleave differently.
    for (int round = 0; round < 4; ++round) {
        std::string gotA, gotB;
        std::thread ta([&] { gotA = digest(compileText(a)); });
        std::thread tb([&] { gotB = digest(compileText(b)); });
        ta.join();
        tb.join();
        EXPECT_EQ(gotA, wantA) << "round " << round;
        EXPECT_EQ(gotB, wantB) << "round " << round;
    }
}

// Each listing belongs to its caller: two programs disassembled (with their
// source lines, through their own code maps) in two threads at once give the
// listings and row numbers each gives alone.
TEST(Compilation, TwoDisassembliesAtOnceGiveWhatEachGivesAlone)
{
    const std::string a = recordsProgram(150), b = loopsProgram(150);
    const Compilation ca = compileText(a), cb = compileText(b);
    ASSERT_EQ(ca.Errors, 0);
    ASSERT_EQ(cb.Errors, 0);
    std::vector<std::uint8_t> imageA, imageB;
    // Both images are turned into the byte form the disassembler reads, under the same size bound.
    ImageToCode(ca.Image, std::size_t{1} << 26, imageA);
    ImageToCode(cb.Image, std::size_t{1} << 26, imageB);
    auto listing = [](const std::vector<std::uint8_t>& image, const std::string& source, const CodeMap& map) {
        std::string text;
        TDisassembly d;
        DisAsmI2LWithSource(image, source, map, text, &d);
        // Sampling LineOf at every seventh address puts the disassembly's recorded rows into the
        // compared text as well as the listing.
        for (std::int32_t pc = 0; pc < static_cast<std::int32_t>(image.size()); pc += 7)
            text += std::to_string(d.LineOf(pc)) + " ";
        return text;
    };
    const std::string wantA = listing(imageA, a, ca.Map), wantB = listing(imageB, b, cb.Map);
    ASSERT_NE(wantA, wantB);
    for (int round = 0; round < 4; ++round) {
        std::string gotA, gotB;
        std::thread ta([&] { gotA = listing(imageA, a, ca.Map); });
        std::thread tb([&] { gotB = listing(imageB, b, cb.Map); });
        ta.join();
        tb.join();
        EXPECT_EQ(gotA, wantA) << "round " << round;
        EXPECT_EQ(gotB, wantB) << "round " << round;
    }
}

TEST(Compilation, IncludesResolveAgainstTheBaseFolderNeverTheWorkingDirectory)
{
    namespace fs = std::filesystem;
    const std::string name = "atov_cwd_" + std::to_string(::getpid());
    const fs::path dir = fs::temp_directory_path() / (name + "_base");
    fs::create_directories(dir / "sub");
    // The base folder's copy defines Where as 1, while the decoy in the working directory defines
    // it as 9.
    std::ofstream(dir / (name + ".tov"), std::ios::binary) << "define Where = 1;";
    std::ofstream(dir / "sub" / "Deep.tov", std::ios::binary) << "define Deep = 2;";
    // A file of the same name in the working directory is never read.
    const fs::path decoy = fs::current_path() / (name + ".tov");
    std::ofstream(decoy, std::ios::binary) << "define Where = 9;";

    CompileRequest found;
    // The backslash in "sub\Deep.tov" is a folder separator, resolved below the base folder.
    found.Source = "include " + name + ";\r\ninclude sub\\Deep.tov;\r\nint X;\r\nbegin X:= Where + Deep; X:= X end";
    found.BaseFolder = dir.string();
    const Compilation c = Compile(found);
    EXPECT_EQ(c.Errors, 0) << c.Messages.front().Description;
    // The sources come in reading order: the main text, then the two includes. Index 1 is the
    // first include, recorded under its full path in the base folder.
    ASSERT_GE(c.Map.SourceArray.size(), 3u);
    EXPECT_EQ(c.Map.SourceArray[1].Info.Filename, (dir / (name + ".tov")).string());
    ASSERT_FALSE(c.Map.Dump.empty());
    // An offset of 1 rather than 9 shows the definition came from the base folder and not from the
    // decoy.
    EXPECT_EQ(c.Map.Dump.back().Symbols.front().Name, "Where");
    EXPECT_EQ(c.Map.Dump.back().Symbols.front().Offset, 1);

    // The folder of the main file is the base folder when none is given.
    const fs::path main = dir / "Main.tov";
    std::ofstream(main, std::ios::binary) << found.Source;
    CompileRequest byFile;
    byFile.File = main.string();
    // Only File is set, so its folder serves as the base and both includes resolve.
    EXPECT_EQ(Compile(byFile).Errors, 0);

    // Without a base folder a relative name is not looked for at all.
    CompileRequest none;
    none.Source = "include " + name + "; begin end";
    const Compilation missing = Compile(none);
    // Exactly one error, number 70: the relative include is reported and no file is read for it.
    EXPECT_EQ(missing.Errors, 1);
    EXPECT_EQ(missing.Messages.front().ErrorNumber, 70);

    // Both the decoy and the folder are removed, so the next run of this test starts clean.
    fs::remove(decoy);
    fs::remove_all(dir);
}

// Counting mode for choosing fused instructions: runs programs on the
// reference engine with an observer attached and counts the instructions,
// and the pairs and triples of instructions that follow each other in the
// code and run one after the other (a jump in between breaks a sequence).
//
//   opcode_pairs FILE.tov|FILE.i2l...     (output of the programs is discarded)
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/SourceInput.h"
#include "console/ConsoleWindow.h"
#include "runtime/Runtime.h"
#include "library/Devices.h"
#include "library/Intrinsics.h"

using namespace atov;

namespace {

// Looks up the mnemonic of an opcode or folded key; keys are always real opcodes because only
// recorded opcodes reach the tables.
std::string name(int op)
{
    return OpcodeInfo(static_cast<std::uint8_t>(op)).Mnemonic;
}

// Counts executed instructions as seen just before each runs; the maps keep growing across every
// program given on the command line.
class Counter : public ExecutionObserver {
public:
    explicit Counter(const Machine& machine) : M(machine) {}
    void beforeInstruction(std::int32_t pc) override
    {
        const auto& code = M.Program->ProgData.Code;
        // A pc outside the code is ignored: nothing is counted and the sequence state is left as
        // it was.
        if (pc < 0 || static_cast<std::size_t>(pc) >= code.size())
            return;
        int op = code[static_cast<std::size_t>(pc)];
        // The length is taken from the real opcode before folding, so nextPc points past the
        // operands of this particular global load.
        const int len = OpcodeInfo(static_cast<std::uint8_t>(op)).Bytes;
        op = op >= opGLOB ? opGLOB : op; // every global load counts as one
        ++total;
        ++singles[op];
        // The instruction directly follows the previous one in the code when pc equals nextPc:
        // after one at pc 10 with 3 bytes, 13 extends the sequence while a jump landing at 40
        // starts a new one.
        if (pc == nextPc) {
            ++pairs[{prev1, op}];
            // chain counts the instructions in the current sequence; from 2 on, prev2 and prev1
            // both belong to it, so the triple is valid.
            if (chain >= 2)
                ++triples[{prev2, prev1, op}];
            ++chain;
        } else {
            chain = 1;
        }
        prev2 = prev1;
        prev1 = op;
        nextPc = pc + len;
    }
    // total is the denominator for all three tables, so pair and triple percentages are shares of
    // all executed instructions, not of all pairs.
    std::uint64_t total = 0;
    std::map<int, std::uint64_t> singles;
    std::map<std::pair<int, int>, std::uint64_t> pairs;
    std::map<std::tuple<int, int, int>, std::uint64_t> triples;

private:
    // Starts at -1, which no counted pc can equal, so the first instruction never forms a pair.
    std::int32_t nextPc = -1;
    int prev1 = -1, prev2 = -1, chain = 0;
    const Machine& M;
};

// Prints the n largest counts as percentages of total: with total 1000, a count of 250 prints as
// 25.00%.
template <class M, class F>
void top(const char* title, const M& m, std::uint64_t total, F label, std::size_t n)
{
    std::vector<std::pair<std::uint64_t, typename M::key_type>> v;
    for (const auto& [k, c] : m)
        v.push_back({c, k});
    // Sorting through reverse iterators gives descending order; equal counts are ordered by key,
    // largest first.
    std::sort(v.rbegin(), v.rend());
    std::printf("\n%s\n", title);
    for (std::size_t i = 0; i < v.size() && i < n; ++i)
        std::printf("  %6.2f%%  %s\n", 100.0 * static_cast<double>(v[i].first) / static_cast<double>(total),
                    label(v[i].second).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    Machine M;
    Counter counter(M);
    InstallIntrinsicHooks();
    Lib(M).HeadlessConsole = true;
    M.AlwaysRedirectStdHandles = false;
    M.RunFromDOS = false;
    for (int i = 1; i < argc; ++i) {
        std::string file = argv[i], code;
        // Only a ".tov" name is compiled; any other file is read as ready code.
        if (file.size() > 4 && file.substr(file.size() - 4) == ".tov") {
            cli::CompiledProgram c = cli::CompileSourceFile(file, {});
            // A file that fails to compile is skipped and the remaining files still run.
            if (c.errors > 0 || c.code.empty()) {
                std::fprintf(stderr, "%s: does not compile\n", file.c_str());
                continue;
            }
            code = c.code;
        } else {
            std::ifstream in(file, std::ios::binary);
            std::ostringstream o;
            o << in.rdbuf();
            code = o.str();
        }
        // The program's own command line sends its output and input to /dev/null.
        SetCommandLine(M, {file, ">/dev/null", "</dev/null"});
        TConsoleWindow console;
        AttachObserver(M, &counter);
        // A run that throws is reported and the counts it made up to then stay in the totals.
        try {
            RunProgram(M, code, &console);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", file.c_str(), e.what());
        }
        // The observer is detached after every file, including one whose run threw.
        AttachObserver(M, nullptr);
    }
    std::printf("%llu instructions\n", static_cast<unsigned long long>(counter.total));
    top("instructions", counter.singles, counter.total, [](int k) { return name(k); }, 30);
    top("pairs", counter.pairs, counter.total,
        [](const std::pair<int, int>& k) { return name(k.first) + " " + name(k.second); }, 40);
    top("triples", counter.triples, counter.total,
        [](const std::tuple<int, int, int>& k) {
            return name(std::get<0>(k)) + " " + name(std::get<1>(k)) + " " + name(std::get<2>(k));
        },
        40);
    return 0;
}

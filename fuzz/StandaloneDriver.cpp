// A small driver that runs a libFuzzer target without libFuzzer, so that a
// short run of every fuzz target is part of the normal test suite:
//
//   TARGET [--runs=N] [--max-len=N] [--seconds=S] [--seed=N] PATH...
//
// Each PATH is a file or a folder of seed files. Every seed runs once; then N
// deterministic inputs (default 3000) follow: random bytes and mutations of
// the seeds (bit flips, byte changes, insertions, deletions, splices,
// duplicated blocks). The run stops early after S seconds (default 8) so a
// slow target never stalls the suite. A crash or sanitizer report ends the
// process abnormally, which fails the test.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Rng {
    std::uint64_t s;
    std::uint64_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    std::size_t below(std::size_t n) { return n ? static_cast<std::size_t>(next() % n) : 0; }
};

bool readFile(const std::filesystem::path& p, Bytes& out)
{
    std::ifstream f(p, std::ios::binary);
    if (!f)
        return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

void runOne(const Bytes& b)
{
    // Copy into an exactly sized buffer so overreads are caught by sanitizers.
    std::uint8_t* p = static_cast<std::uint8_t*>(std::malloc(b.size() ? b.size() : 1));
    if (!b.empty())
        std::memcpy(p, b.data(), b.size());
    LLVMFuzzerTestOneInput(p, b.size());
    std::free(p);
}

Bytes mutate(Rng& r, const std::vector<Bytes>& seeds, std::size_t maxLen)
{
    Bytes b;
    if (seeds.empty() || r.below(4) == 0) {
        b.resize(r.below(maxLen + 1));
        for (auto& c : b)
            c = static_cast<std::uint8_t>(r.next());
        return b;
    }
    b = seeds[r.below(seeds.size())];
    const int rounds = 1 + static_cast<int>(r.below(8));
    for (int i = 0; i < rounds; ++i) {
        switch (r.below(7)) {
        case 0: // flip a bit
            if (!b.empty())
                b[r.below(b.size())] ^= static_cast<std::uint8_t>(1u << r.below(8));
            break;
        case 1: // change a byte (often to an interesting value)
            if (!b.empty()) {
                static const std::uint8_t special[] = {0, 1, 0x7F, 0x80, 0xFF, '$', ';', '^', '*', '#', '%', '0', 'F', 26, 10};
                b[r.below(b.size())] = r.below(2) ? special[r.below(sizeof special)] : static_cast<std::uint8_t>(r.next());
            }
            break;
        case 2: // insert bytes
            if (b.size() < maxLen) {
                std::size_t at = r.below(b.size() + 1);
                std::size_t n = 1 + r.below(8);
                for (std::size_t k = 0; k < n; ++k)
                    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(r.next()));
            }
            break;
        case 3: // delete bytes
            if (!b.empty()) {
                std::size_t at = r.below(b.size());
                std::size_t n = 1 + r.below(std::min<std::size_t>(16, b.size() - at));
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
            }
            break;
        case 4: { // splice with another seed
            const Bytes& o = seeds[r.below(seeds.size())];
            std::size_t cut = r.below(b.size() + 1);
            std::size_t from = r.below(o.size() + 1);
            b.resize(cut);
            b.insert(b.end(), o.begin() + static_cast<std::ptrdiff_t>(from), o.end());
            break;
        }
        case 5: // duplicate a block
            if (!b.empty() && b.size() < maxLen) {
                std::size_t at = r.below(b.size());
                std::size_t n = 1 + r.below(std::min<std::size_t>(32, b.size() - at));
                Bytes blk(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(r.below(b.size() + 1)), blk.begin(), blk.end());
            }
            break;
        default: // truncate
            b.resize(r.below(b.size() + 1));
            break;
        }
    }
    if (b.size() > maxLen)
        b.resize(maxLen);
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    long runs = 3000;
    std::size_t maxLen = 4096;
    double seconds = 8.0;
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    std::vector<Bytes> seeds;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--runs=", 0) == 0) {
            runs = std::atol(a.c_str() + 7);
        } else if (a.rfind("--max-len=", 0) == 0) {
            maxLen = static_cast<std::size_t>(std::atol(a.c_str() + 10));
        } else if (a.rfind("--seconds=", 0) == 0) {
            seconds = std::atof(a.c_str() + 10);
        } else if (a.rfind("--seed=", 0) == 0) {
            seed = std::strtoull(a.c_str() + 7, nullptr, 10) | 1;
        } else {
            std::filesystem::path p(a);
            std::error_code ec;
            if (std::filesystem::is_directory(p, ec)) {
                std::vector<std::filesystem::path> files;
                for (const auto& e : std::filesystem::directory_iterator(p))
                    if (e.is_regular_file())
                        files.push_back(e.path());
                std::sort(files.begin(), files.end());
                for (const auto& f : files) {
                    Bytes b;
                    if (readFile(f, b))
                        seeds.push_back(std::move(b));
                }
            } else {
                Bytes b;
                if (!readFile(p, b)) {
                    std::fprintf(stderr, "cannot read %s\n", a.c_str());
                    return 2;
                }
                seeds.push_back(std::move(b));
            }
        }
    }
    const auto start = std::chrono::steady_clock::now();
    for (const Bytes& s : seeds)
        runOne(s);
    Rng r{seed};
    long done = 0;
    for (; done < runs; ++done) {
        runOne(mutate(r, seeds, maxLen));
        if ((done & 31) == 0) {
            std::chrono::duration<double> el = std::chrono::steady_clock::now() - start;
            if (el.count() > seconds)
                break;
        }
    }
    std::chrono::duration<double> el = std::chrono::steady_clock::now() - start;
    std::printf("%s: %zu seeds and %ld generated inputs in %.2f s, no failure\n", argv[0], seeds.size(), done, el.count());
    return 0;
}

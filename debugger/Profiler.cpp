#include "debugger/Profiler.h"

#include "platform/Clock.h"
#include "platform/Errors.h"
#include "isa/Opcodes.h"
#include "runtime/LineCounts.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

namespace atov {

namespace {

constexpr std::int32_t kUnmapped = std::numeric_limits<std::int32_t>::min();
// Addresses above this are looked up each time instead of cached.
constexpr std::int32_t kCacheLimit = 1 << 26;
// Lines below this are booked in a table during a profile.
constexpr std::int64_t kLineTableLimit = 1 << 20;

std::string perCallText(const TProfileItem& it)
{
    const double v = it.Count ? static_cast<double>(it.Time) / static_cast<double>(it.Count) : 0.0;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    return std::string(buf, r.ptr);
}

// A whole cell as a 64-bit integer or a real; false for anything else.
bool asInteger(const std::string& s, std::int64_t& out)
{
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool asReal(const std::string& s, double& out)
{
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Books time to the running line of a counted run: a thread reads the
// line's slot every period and adds the time since its last reading to it.
// Time before the first line is entered goes to the first line read. On a
// machine with more to run than processors the thread may not run for
// milliseconds, and its next reading would book all that time to whatever
// line runs then (a short program's whole run to the line of its end):
// the engine's own thread books at the end of a time slice in which the
// thread booked nothing (Slice), so the time goes to the lines running at
// slice ends instead.
class TimeSampler {
public:
    TimeSampler(const std::atomic<std::int32_t>& Current, std::int64_t Start, std::int64_t PeriodMicros)
        : current_(Current), last_(Start), period_(std::max<std::int64_t>(PeriodMicros, 1))
    {
        thread_ = std::thread([this] { loop(); });
    }
    TimeSampler(const TimeSampler&) = delete;
    TimeSampler& operator=(const TimeSampler&) = delete;
    ~TimeSampler() { finish(); }

    // The end of a time slice (on the engine's thread).
    void Slice()
    {
        const std::int64_t now = currentClock().micros();
        std::lock_guard<std::mutex> lock(mutex_);
        if (bookings_ == seen_) book(now);
        seen_ = bookings_;
    }

    // Stops the thread and books the time until now; the time per slot.
    std::vector<std::int64_t>& Finish()
    {
        finish();
        book(currentClock().micros());
        return times_;
    }

private:
    void finish()
    {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void loop()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::microseconds(period_), [this] { return done_; }))
            book(currentClock().micros());
    }
    void book(std::int64_t Now)
    {
        const std::int32_t slot = current_.load(std::memory_order_relaxed);
        if (slot < 0) return;
        const std::size_t i = static_cast<std::size_t>(slot);
        if (i >= times_.size()) times_.resize(i + 1);
        times_[i] += std::max<std::int64_t>(Now - last_, 0);
        last_ = std::max(last_, Now);
        ++bookings_;
    }

    const std::atomic<std::int32_t>& current_;
    std::int64_t last_;
    const std::int64_t period_;
    std::vector<std::int64_t> times_;
    std::uint64_t bookings_ = 0, seen_ = 0; // (seen_: at the last slice's end)
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

} // namespace

const TProfileRow& ProfileHeader()
{
    static const TProfileRow h{"#", "Line Number", "Time", "Time Per Call", "Count"};
    return h;
}

std::vector<TProfileRow> ProfileRows(const TProfileList& List)
{
    std::vector<TProfileRow> rows;
    rows.reserve(List.size());
    for (const auto& [line, item] : List)
        rows.push_back({std::to_string(rows.size()), std::to_string(line), std::to_string(item.Time),
                        perCallText(item), std::to_string(item.Count)});
    return rows;
}

std::string ProfileListText(const TProfileList& List, bool OneBased)
{
    std::string out;
    auto line = [&out](const TProfileRow& r) {
        for (std::size_t i = 0; i < r.size(); ++i) {
            if (i) out += '\t';
            out += r[i];
        }
        out += '\n';
    };
    line(ProfileHeader());
    for (TProfileRow r : ProfileRows(List)) {
        if (OneBased) r[pcLine] = std::to_string(std::strtoll(r[pcLine].c_str(), nullptr, 10) + 1);
        line(r);
    }
    return out;
}

void TProfileSorter::Reset() { ascending_ = {false, false, false, true, false}; }

void TProfileSorter::Sort(std::vector<TProfileRow>& Rows, int Column)
{
    if (Column < 0 || Column >= static_cast<int>(ascending_.size())) return;
    const bool asc = ascending_[static_cast<std::size_t>(Column)];
    const std::size_t c = static_cast<std::size_t>(Column);
    // -1, 0, 1; cells that are not numbers are equal to everything.
    auto compare = [c](const TProfileRow& a, const TProfileRow& b) {
        if (c == pcTimePerCall) {
            double x, y;
            if (!asReal(a[c], x) || !asReal(b[c], y)) return 0;
            return x < y ? -1 : x > y ? 1 : 0;
        }
        std::int64_t x, y;
        if (!asInteger(a[c], x) || !asInteger(b[c], y)) return 0;
        return x < y ? -1 : x > y ? 1 : 0;
    };
    std::stable_sort(Rows.begin(), Rows.end(), [&](const TProfileRow& a, const TProfileRow& b) {
        const int r = compare(a, b);
        return asc ? r < 0 : r > 0;
    });
    ascending_[c] = !asc;
}

TProfiler::TProfiler(TDebugMachine& Machine) : machine_(Machine) {}

bool TProfiler::Open(const ProgramImage& Code, std::string& Error)
{
    if (running_) {
        Error = "A profile is running";
        return false;
    }
    if (&Code != &Image) Image = Code;
    list_.clear();
    return restart(Error);
}

bool TProfiler::restart(std::string& Error)
{
    machine_.Finalize();
    loaded_ = false;
    lines_.clear();
    if (!machine_.Load(Image, Error)) return false;
    machine_.Initialize();
    loaded_ = true;
    finished_ = false;
    lastError_.clear();
    OldLine = -1;
    if (!PCToSource || !PCToSource(machine_.PC(), SourceInfo)) SourceInfo = TSourceInfo{};
    return true;
}

std::int32_t TProfiler::lineOf(std::int32_t PC)
{
    if (PC < 0 || PC >= kCacheLimit) {
        TSourceInfo info;
        return PCToSource && PCToSource(PC, info) ? info.Line : -1;
    }
    const std::size_t i = static_cast<std::size_t>(PC);
    if (i >= lines_.size()) lines_.resize(std::max<std::size_t>(i + 1, lines_.size() * 2), kUnmapped);
    std::int32_t& l = lines_[i];
    if (l == kUnmapped) {
        TSourceInfo info;
        l = PCToSource && PCToSource(PC, info) ? info.Line : -1;
    }
    return l;
}

TProfileItem& TProfiler::itemOf(std::int32_t Line)
{
    // Lines are booked in a table indexed by line (the list is made from it
    // when the profile ends); far-out lines go to the list directly.
    const std::int64_t slot = static_cast<std::int64_t>(Line) + 1;
    if (slot < 0 || slot >= kLineTableLimit) return list_[Line];
    const std::size_t i = static_cast<std::size_t>(slot);
    if (i >= byLine_.size()) byLine_.resize(i + 1);
    return byLine_[i];
}

void TProfiler::book(std::int64_t Now)
{
    TProfileItem& it = itemOf(OldLine);
    it.Time += Now - t0_;
    ++it.Count;
    t0_ = Now;
    open_ = false;
}

// Between two instructions: a pass ends where the line changes.
bool TProfiler::afterInstruction()
{
    const std::int32_t line = lineOf(machine_.PC());
    if (line != OldLine) {
        book(currentClock().micros());
        OldLine = line;
    }
    if (ProfileAbort || closing_) return true;
    open_ = true; // the next instruction runs in this pass
    return false;
}

void TProfiler::Stop()
{
    ProfileAbort = true;
    if (running_ && sampled_) machine_.RequestStop();
}

void TProfiler::failed(const std::exception& e)
{
    lastException_ = std::current_exception();
    lastError_ = dynamic_cast<const std::bad_alloc*>(&e) ? "Out of memory" : e.what();
    if (lastError_.empty()) lastError_ = "Run-time error";
    lastErrorPC_ = machine_.LastPC();
    finished_ = true;
}

void TProfiler::Run()
{
    if (running_ || closing_) return;
    if (finished_ || !loaded_) {
        std::string error;
        if (Image.Empty() || !restart(error)) {
            lastError_ = error;
            return;
        }
    }
    ProfileAbort = false;
    lastError_.clear();
    lastException_ = nullptr;
    list_.clear();
    running_ = true;
    sampled_ = machine_.CountsLines();
    if (sampled_)
        runCounted();
    else
        runReference();
    if (!finished_ && PCToSource && !PCToSource(machine_.PC(), SourceInfo)) SourceInfo = TSourceInfo{};
    for (std::size_t i = 0; i < byLine_.size(); ++i)
        if (byLine_[i].Count) list_[static_cast<std::int32_t>(i) - 1] = byLine_[i];
    byLine_.clear();
    running_ = false;
    if (finished_ || closing_) {
        machine_.Finalize();
        loaded_ = false;
    }
    closing_ = false;
}

// A line counts the passes that reach it (the start reaches the first line):
// one more than those run in it for the line where the last pass (the end
// instruction's, or the one Stop ended) left the program.
void TProfiler::runReference()
{
    OldLine = lineOf(machine_.PC());
    t0_ = currentClock().micros();
    open_ = true;
    try {
        machine_.RunUntil([this] { return afterInstruction(); });
        if (open_) book(currentClock().micros());
        if (machine_.LastOpcode() == opEXIT) finished_ = true;
        if (const std::int32_t reached = lineOf(machine_.PC()); reached >= 0) ++itemOf(reached).Count;
    } catch (const StopRequest&) {
        // A wait ended by closing: the program ends here, silently.
        if (open_) book(currentClock().micros());
        finished_ = true;
    } catch (const std::exception& e) {
        if (open_) book(currentClock().micros());
        failed(e);
    }
}

// The same passes counted by the fast engine, the time sampled.
void TProfiler::runCounted()
{
    LineCounts counts([this](std::int32_t PC) { return lineOf(PC); });
    std::vector<std::int64_t> times;
    bool reachedEnd = false;
    {
        TimeSampler sampler(counts.Current, currentClock().micros(), SampleMicros);
        counts.OnSlice = [&sampler] { sampler.Slice(); };
        try {
            if (machine_.RunCountingLines(counts)) finished_ = true;
            reachedEnd = true;
        } catch (const StopRequest&) {
            finished_ = true;
        } catch (const std::exception& e) {
            failed(e);
        }
        counts.OnSlice = nullptr;
        times = std::move(sampler.Finish());
    }
    for (std::size_t s = 0; s < counts.Lines.size(); ++s) {
        const std::int64_t n = static_cast<std::int64_t>(counts.Entries[s]);
        if (n == 0) continue;
        TProfileItem& it = itemOf(counts.Lines[s]);
        it.Count += n;
        if (s < times.size()) it.Time += times[s];
    }
    if (reachedEnd)
        if (const std::int32_t reached = lineOf(machine_.PC()); reached >= 0) ++itemOf(reached).Count;
}

void TProfiler::Close()
{
    if (running_) {
        closing_ = true;
        if (sampled_) machine_.RequestStop();
        return;
    }
    machine_.Finalize();
    loaded_ = false;
}

} // namespace atov

// One worker thread compiling the newest text (see BackgroundAnalyzer.h).
#include "language/BackgroundAnalyzer.h"

namespace atov::language {

// thread_ is the last member declared, so onDone_, the mutex, the condition variable and the state
// fields are all built before run() can read them.
BackgroundAnalyzer::BackgroundAnalyzer(Done OnDone) : onDone_(std::move(OnDone)), thread_([this] { run(); }) {}

BackgroundAnalyzer::~BackgroundAnalyzer()
{
    {
        std::lock_guard<std::mutex> l(m_);
        quit_ = true;
        pending_.reset();
        // Raising the running compile's flag lets Analyze stop early, so the join below does not
        // wait for a whole compile.
        if (running_) running_->store(true);
    }
    cv_.notify_all();
    thread_.join();
}

void BackgroundAnalyzer::submit(std::string Text, std::string Path, ServiceOptions Options, std::uint64_t Version,
                                std::string BaseFolder)
{
    {
        std::lock_guard<std::mutex> l(m_);
        pending_ = Job{std::move(Text), std::move(Path), std::move(BaseFolder), std::move(Options), Version};
        // The running compile's result would be stale; its flag is raised, and run() then drops
        // that result even if the compile already finished.
        if (running_) running_->store(true);
    }
    cv_.notify_all();
}

void BackgroundAnalyzer::cancel()
{
    std::lock_guard<std::mutex> l(m_);
    pending_.reset();
    if (running_) running_->store(true);
}

void BackgroundAnalyzer::waitIdle()
{
    std::unique_lock<std::mutex> l(m_);
    // busy_ covers the compile that runs with the lock released, so an empty pending_ alone does
    // not mean idle.
    cv_.wait(l, [this] { return !busy_ && !pending_; });
}

std::uint64_t BackgroundAnalyzer::started() const
{
    std::lock_guard<std::mutex> l(m_);
    return started_;
}

void BackgroundAnalyzer::run()
{
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
        cv_.wait(l, [this] { return quit_ || pending_.has_value(); });
        if (quit_) return;
        // The job is moved out under the lock, so a submit during the compile fills pending_ again
        // and the next loop round takes it.
        Job job = std::move(*pending_);
        pending_.reset();
        // Each compile gets a flag of its own; a later submit or cancel raises only this one, and
        // the next job starts with a fresh false flag.
        auto flag = std::make_shared<std::atomic<bool>>(false);
        running_ = flag;
        busy_ = true;
        ++started_;
        l.unlock();
        std::shared_ptr<const Analysis> a;
        try {
            a = Analyze(std::move(job.Text), job.Path, job.Options, flag.get(), job.Base);
        } catch (...) {
            a.reset(); // out of memory: no analysis this time
        }
        // The flag is read again because a cancel can come after Analyze returns; the callback
        // runs without the lock held.
        if (a && !a->Cancelled && !flag->load() && onDone_) onDone_(a, job.Version);
        l.lock();
        running_.reset();
        busy_ = false;
        // Wakes waitIdle() callers as well as the loop itself.
        cv_.notify_all();
    }
}

} // namespace atov::language

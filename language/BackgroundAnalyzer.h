#pragma once
// Analyses in a thread of their own: the newest text handed in is compiled,
// a newer one cancels the compile of an older one, and each finished
// analysis is handed to a callback (on the worker thread: a toolkit shell
// moves it to its own thread). No toolkit.
#include "language/LanguageService.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace atov::language {

class BackgroundAnalyzer {
public:
    // Called for every analysis that ran to its end (not for cancelled ones),
    // with the version handed to submit().
    using Done = std::function<void(std::shared_ptr<const Analysis>, std::uint64_t Version)>;
    explicit BackgroundAnalyzer(Done OnDone);
    ~BackgroundAnalyzer(); // cancels what runs and waits for the thread
    BackgroundAnalyzer(const BackgroundAnalyzer&) = delete;
    BackgroundAnalyzer& operator=(const BackgroundAnalyzer&) = delete;

    // Compiles Text (of the file Path, "" for an unnamed text: then relative
    // includes are looked for in BaseFolder) as soon as the thread is free;
    // cancels the compile that runs and replaces a text still waiting.
    void submit(std::string Text, std::string Path, ServiceOptions Options, std::uint64_t Version,
                std::string BaseFolder = {});
    // Cancels what runs and drops what waits.
    void cancel();
    // Waits until nothing runs or waits (tests, shutdown).
    void waitIdle();
    // Compiles started (for tests: a cancelled one counts too).
    std::uint64_t started() const;

private:
    struct Job {
        std::string Text, Path, Base;
        ServiceOptions Options;
        std::uint64_t Version = 0;
    };
    void run();

    Done onDone_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::optional<Job> pending_;
    std::shared_ptr<std::atomic<bool>> running_; // the cancel flag of the compile that runs
    bool busy_ = false;
    bool quit_ = false;
    std::uint64_t started_ = 0;
    std::thread thread_;
};

} // namespace atov::language

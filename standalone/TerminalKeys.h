#pragma once
// Keys from a terminal, one at a time.
//
// While a TerminalKeys lives and standard input is a terminal, the terminal
// delivers every key at once (non-canonical) and does not echo it: the
// program reads keys as it would from the console and echoes what it wants
// to. The terminal's own settings come back when the object ends, and also
// when the process is suspended (Ctrl-Z) and resumed, or ended by a signal
// that SignalStop() reports: SIGINT, SIGTERM, SIGHUP and SIGQUIT are caught
// for the lifetime of the object so that the caller can stop the run, flush
// its output and restore the terminal on its normal way out.
#include <csignal>

namespace atov::standalone {

class TerminalKeys {
public:
    // `raw`: change the terminal's mode (when standard input is one); the
    // signals are caught either way.
    explicit TerminalKeys(bool raw = true);
    ~TerminalKeys();
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;

    // True when standard input is a terminal whose mode was changed.
    bool active() const;
    // The number of the first stopping signal caught, or 0.
    static int SignalStop();
    // Puts the terminal back (also safe from a signal handler).
    static void Restore();
};

} // namespace atov::standalone

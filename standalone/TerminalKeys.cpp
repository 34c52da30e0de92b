#include "standalone/TerminalKeys.h"

#include <cerrno>
#include <termios.h>
#include <unistd.h>

namespace atov::standalone {

namespace {

struct termios Saved;
struct termios Raw;
volatile std::sig_atomic_t Active = 0;
volatile std::sig_atomic_t Caught = 0;

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction OldStop[4];
struct sigaction OldTstp, OldCont;
bool Installed = false;

void SetMode(const struct termios& t)
{
    // Only async-signal-safe calls: this runs inside handlers too.
    const int saved = errno;
    while (::tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0 && errno == EINTR) {
    }
    errno = saved;
}

void OnStop(int sig)
{
    if (Caught == 0) {
        Caught = sig;
        return;
    }
    // A second signal while the run still unwinds: leave at once, with the
    // terminal as it was.
    if (Active)
        SetMode(Saved);
    ::_exit(128 + sig);
}

void OnSuspend(int)
{
    if (Active)
        SetMode(Saved);
    // Stop for real, then carry on here once continued.
    ::signal(SIGTSTP, SIG_DFL);
    ::raise(SIGTSTP);
}

void OnContinue(int)
{
    struct sigaction sa{};
    sa.sa_handler = OnSuspend;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTSTP, &sa, nullptr);
    if (Active)
        SetMode(Raw);
}

} // namespace

TerminalKeys::TerminalKeys(bool raw)
{
    Caught = 0;
    struct sigaction sa{};
    sa.sa_handler = OnStop;
    ::sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 4; ++i)
        ::sigaction(StopSignals[i], &sa, &OldStop[i]);
    Installed = true;
    if (!raw || !::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &Saved) != 0)
        return;
    Raw = Saved;
    // Enter arrives as CR, as the console's Enter key types it.
    Raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    Raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
    Raw.c_cc[VMIN] = 1;
    Raw.c_cc[VTIME] = 0;
    SetMode(Raw);
    Active = 1;
    struct sigaction ts{};
    ts.sa_handler = OnSuspend;
    ::sigemptyset(&ts.sa_mask);
    ::sigaction(SIGTSTP, &ts, &OldTstp);
    ts.sa_handler = OnContinue;
    ::sigaction(SIGCONT, &ts, &OldCont);
}

TerminalKeys::~TerminalKeys()
{
    if (Active) {
        ::sigaction(SIGTSTP, &OldTstp, nullptr);
        ::sigaction(SIGCONT, &OldCont, nullptr);
        Restore();
    }
    if (Installed) {
        for (int i = 0; i < 4; ++i)
            ::sigaction(StopSignals[i], &OldStop[i], nullptr);
        Installed = false;
    }
}

bool TerminalKeys::active() const { return Active != 0; }

int TerminalKeys::SignalStop() { return Caught; }

void TerminalKeys::Restore()
{
    if (!Active)
        return;
    SetMode(Saved);
    Active = 0;
}

} // namespace atov::standalone

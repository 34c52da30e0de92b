/*
 * Maps port numbers to Linux tty device paths, checks them without opening, and opens and
 * configures a port through termios2 ioctls. BaudRates turns the stored rate enumeration into bits
 * per second, and StandardSpeed decides whether that rate uses a Bxxx constant or BOTHER.
 * SetPortStatus must succeed before ReadChar, WriteChar or GetInputCount do any work; all of them
 * use the one non-blocking descriptor in FHandle. Reads and writes move one byte at a time,
 * waiting in 100 ms poll steps and calling the caller's WaitStep so it can run other work or throw
 * to stop the wait.
 */
#include "library/serial/CommPort.h"

#include "platform/Errors.h"

// termios2 (any rate through BOTHER) from the kernel's own header; glibc's
// <termios.h> would clash with it, so every setting goes through ioctl.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <unistd.h>

namespace atov {

namespace {

// Indexed by the FBaudRate enumeration: index 6 is 9600, 12 is 115200 and 19 is 921600.
constexpr int BaudRates[BaudRateCount] = {110,    300,    600,    1200,    2400,    4800,    9600,
                                          14400,  19200,  38400,  56000,   57600,   115200,  128000,
                                          230400, 256000, 460800, 500000,  512000,  921600,  1000000,
                                          1024000, 1500000, 2000000, 2500000};

// The standard Bxxx constant of a rate, 0 when it has none.
speed_t StandardSpeed(int rate)
{
    switch (rate) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    case 2500000: return B2500000;
    default: return 0;
    }
}

} // namespace

// Any index outside 0..24 gives 9600, the same rate as the default index 6.
int BaudRateOf(int Value) { return Value >= 0 && Value < BaudRateCount ? BaudRates[Value] : 9600; }

TCommPort::~TCommPort()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

// The descriptor and AbortWait are left alone, so copying settings never opens, closes or shares a
// port.
void TCommPort::CopySettings(const TCommPort& f)
{
    FPort = f.FPort;
    FBaudRate = f.FBaudRate;
    FParity = f.FParity;
    FDataBits = f.FDataBits;
    FStopBits = f.FStopBits;
    FHandShake = f.FHandShake;
    FReadTimeout = f.FReadTimeout;
    FWriteTimeout = f.FWriteTimeout;
    FReadBufferSize = f.FReadBufferSize;
    FWriteBufferSize = f.FWriteBufferSize;
    FEventMask = f.FEventMask;
}

// Port numbers are zero-based: 0 gives "COM1", 255 gives "COM256".
std::string TCommPort::PortName(int Port) { return "COM" + std::to_string(Port + 1); }

std::string TCommPort::DevicePath(int Port)
{
    if (Port < 0 || Port > 255)
        return "";
    const std::string var = "ATOV_" + PortName(Port);
    // For port 2 the variable read is ATOV_COM3; an empty value is ignored and the fixed ranges
    // apply.
    if (const char* p = std::getenv(var.c_str()); p && *p)
        return p;
    if (Port < 32)
        return "/dev/ttyS" + std::to_string(Port);
    // For example port 40 maps to /dev/ttyUSB8 and port 70 to /dev/ttyACM6.
    if (Port < 64)
        return "/dev/ttyUSB" + std::to_string(Port - 32);
    if (Port < 96)
        return "/dev/ttyACM" + std::to_string(Port - 64);
    return "";
}

bool TCommPort::PortAvailable(int Port)
{
    const std::string path = DevicePath(Port);
    if (path.empty() || ::access(path.c_str(), R_OK | W_OK) != 0)
        return false;
    // The kernel makes every ttyS node; type 0 means no UART behind it.
    const std::string prefix = "/dev/ttyS";
    if (path.compare(0, prefix.size(), prefix) == 0) {
        // substr(5) drops "/dev/", so /dev/ttyS0 reads /sys/class/tty/ttyS0/type; a missing file
        // counts like type 0 and makes the port unavailable.
        std::ifstream in("/sys/class/tty/" + path.substr(5) + "/type");
        int type = 0;
        if (!(in >> type) || type == 0)
            return false;
    }
    return true;
}

void TCommPort::SetPortStatus(bool Open)
{
    if (!Open) {
        if (FHandle >= 0) {
            ::close(FHandle);
            FHandle = -1;
        }
        return;
    }
    // Opening when already open, or with FPort 256 ("None") or out of range, returns quietly
    // without an error.
    if (FHandle >= 0 || FPort < 0 || FPort > 255)
        return;
    const std::string path = DevicePath(FPort);
    const std::string what = "Could not open " + PortName(FPort) + " (" + (path.empty() ? "no device" : path) + "): ";
    if (path.empty())
        throw FatalRunError(what + "no device for this port");
    // Four data bits and one and a half stop bits have no termios setting, so they are refused
    // before the device is touched.
    if (FDataBits == 0)
        throw FatalRunError(what + "4 data bits are not supported");
    if (FStopBits == 1)
        throw FatalRunError(what + "1.5 stop bits are not supported");
    // O_NONBLOCK makes read and write return at once with EAGAIN, which the byte loops below turn
    // into poll waits.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw FatalRunError(what + std::strerror(errno));
    // errno is saved before close can overwrite it, and the descriptor is closed so a failed
    // configuration never leaves it open.
    auto fail = [&](const char* step) {
        const int err = errno;
        ::close(fd);
        throw FatalRunError(what + step + ": " + std::strerror(err));
    };
    // TIOCEXCL makes further opens of the device fail while this descriptor holds it.
    if (::ioctl(fd, TIOCEXCL) != 0)
        fail("exclusive use");
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        fail("settings");
    // Raw: no line editing, no translation, no signals.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | INPCK | IGNPAR);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // Both the output speed bits and the input speed bits shifted by IBSHIFT are cleared so the
    // speed set below replaces whatever the device had.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= CREAD | CLOCAL;
    // Indexed by FDataBits, so 1..4 give CS5..CS8; any value outside that range gives CS8.
    static const tcflag_t sizes[] = {CS5, CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[FDataBits >= 1 && FDataBits <= 4 ? FDataBits : 4];
    switch (FParity) {
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
    // Mark parity is odd parity with CMSPAR and space parity is even parity with CMSPAR.
    case 3: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 4: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (FStopBits == 2)
        t.c_cflag |= CSTOPB;
    if (FHandShake & (hsCtsFlow | hsRtsHandshake))
        t.c_cflag |= CRTSCTS;
    if (FHandShake & hsXonXoffOut)
        t.c_iflag |= IXON;
    if (FHandShake & hsXonXoffIn)
        t.c_iflag |= IXOFF;
    if (FHandShake & hsParityCheck)
        t.c_iflag |= INPCK;
    else
        t.c_iflag |= IGNPAR;
    const int rate = BaudRateOf(FBaudRate);
    // Rates with a Bxxx constant use it; others such as 14400 or 128000 use BOTHER, where the
    // kernel takes the numeric c_ispeed and c_ospeed instead.
    if (const speed_t s = StandardSpeed(rate)) {
        t.c_cflag |= s | (s << IBSHIFT);
        t.c_ispeed = t.c_ospeed = static_cast<speed_t>(rate);
    } else {
        t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
        t.c_ispeed = t.c_ospeed = static_cast<speed_t>(rate);
    }
    // VMIN 0 and VTIME 0 make read return at once with whatever is there, even nothing.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::ioctl(fd, TCSETS2, &t) != 0)
        fail("settings");
    // Modem lines: DTR and RTS as the handshake asks (a pseudo-terminal has none).
    int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    ::ioctl(fd, (FHandShake & (hsDtrEnabled | hsDtrHandshake)) ? TIOCMBIS : TIOCMBIC, &dtr);
    if (!(FHandShake & hsRtsHandshake))
        ::ioctl(fd, (FHandShake & hsRtsEnabled) ? TIOCMBIS : TIOCMBIC, &rts);
    ::ioctl(fd, TCFLSH, TCIOFLUSH);
    // FHandle is set only once every step has succeeded, and a stale AbortWait from an earlier
    // session is cleared.
    FHandle = fd;
    AbortWait = false;
}

std::uint8_t TCommPort::ReadChar(const std::function<void()>& WaitStep)
{
    if (FHandle < 0)
        throw FatalRunError("Read Error.");
    for (;;) {
        if (AbortWait)
            return 0;
        std::uint8_t c = 0;
        const ssize_t n = ::read(FHandle, &c, 1);
        if (n == 1)
            return c;
        // Zero bytes, EAGAIN, EINTR and EIO all count as no data yet and lead to a poll wait.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != EIO)
            throw FatalRunError("Read Error.");
        pollfd p{FHandle, POLLIN, 0};
        const int r = ::poll(&p, 1, 100);
        if (r < 0 && errno != EINTR)
            throw FatalRunError("Read Error.");
        // WaitStep runs on a timeout or when the line reports hangup or error, but not when data
        // has arrived.
        if (r == 0 || (p.revents & (POLLHUP | POLLERR)))
            WaitStep();
        if (p.revents & POLLHUP)
            ::usleep(100000);  // no peer at the other end: keep the 100 ms step
    }
}

void TCommPort::WriteChar(std::uint8_t C, const std::function<void()>& WaitStep)
{
    if (FHandle < 0)
        throw FatalRunError("Write Error.");
    for (;;) {
        const ssize_t n = ::write(FHandle, &C, 1);
        if (n == 1)
            return;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            throw FatalRunError("Write Error.");
        pollfd p{FHandle, POLLOUT, 0};
        // A timeout, a poll failure, or hangup or error calls WaitStep; AbortWait is checked only
        // afterwards, so an aborted write returns without sending the byte.
        if (::poll(&p, 1, 100) <= 0 || (p.revents & (POLLHUP | POLLERR)))
            WaitStep();
        if (AbortWait)
            return;
    }
}

int TCommPort::GetInputCount() const
{
    if (FHandle < 0)
        return 0;
    int n = 0;
    // A failing FIONREAD reports 0 rather than an error.
    if (::ioctl(FHandle, FIONREAD, &n) != 0)
        return 0;
    return n;
}

} // namespace atov

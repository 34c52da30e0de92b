/*
 * Tests the serial port intrinsics against a pseudo-terminal whose slave side is named to the
 * library through the ATOV_COM1 environment variable. Each test starts a run, drives the port by
 * intrinsic name (SetParams, GetParams, OpenO, OpenI, ChOut, ChIn, Close) and checks the result
 * through the slave's termios settings, the bytes on the master side, or the library's TCommPort
 * fields. The fixture resets the port settings before and after every test, so one test's subtypes
 * never carry into the next.
 */
#include "library/tests/IntrinsicFixture.h"

#include "library/serial/CommPort.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace atov;
using namespace atov::test;

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Sleeps for real and reports a stop once stopAfter seconds have passed since start; the default
// of 1e9 seconds keeps it from stopping until a test lowers it.
class StopAfterPump : public EventPump {
public:
    void processEvents() override {}
    void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    bool stopRequested() const override { return Since(start) >= stopAfter; }
    Clock::time_point start = Clock::now();
    double stopAfter = 1e9;
};

// COM1 is the slave side of a pseudo-terminal.
class SerialTest : public IntrinsicFixture {
protected:
    void SetUp() override
    {
        IntrinsicFixture::SetUp();
        // Starts each test from default port settings, since the library's port object outlives a
        // single test.
        lib().ComPort.CopySettings(TCommPort{});
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ::setenv("ATOV_COM1", ::ttyname(slave), 1);
    }
    void TearDown() override
    {
        // The port is closed before the pty descriptors below, and the settings hook is cleared so
        // a later test never meets a lambda from this one.
        lib().ComPort.SetPortStatus(false);
        lib().ComPort.CopySettings(TCommPort{});
        libraryHostHooks().serialSetup = nullptr;
        ::unsetenv("ATOV_COM1");
        ::close(master);
        ::close(slave);
        IntrinsicFixture::TearDown();
    }
    int master = -1, slave = -1;
};

} // namespace

TEST_F(SerialTest, ParametersBySubtype)
{
    Start();
    // Subtype 4 selects the port; with default settings it reads back NoPort, and subtypes 0, 1
    // and 5 have the defaults 6, 4 and 2048.
    EXPECT_EQ(CallI("GetParams", {0, 4}), NoPort);
    EXPECT_EQ(CallI("GetParams", {0, 0}), 6);
    EXPECT_EQ(CallI("GetParams", {0, 1}), 4);
    EXPECT_EQ(CallI("GetParams", {0, 5}), 2048);
    struct Case {
        int sub, value;
    } cases[] = {{0, 12}, {1, 3}, {2, 2}, {3, 1}, {4, 2}, {5, 512}};
    for (const Case& c : cases) {
        Call("SetParams", {0, c.sub, c.value});
        EXPECT_EQ(CallI("GetParams", {0, c.sub}), c.value) << c.sub;
    }
    // Subtype 5 is stored as the write buffer size.
    EXPECT_EQ(lib().ComPort.FWriteBufferSize, 512);
    Call("SetParams", {0, 4, 256});
    // Both 256 and -3 are rejected as ports, and the port reads back NoPort.
    EXPECT_EQ(CallI("GetParams", {0, 4}), NoPort);
    Call("SetParams", {0, 4, -3});
    EXPECT_EQ(CallI("GetParams", {0, 4}), NoPort);
    // Other main types and subtypes: nothing.
    Call("SetParams", {1, 0, 3});
    // Main type 1 changes nothing: subtype 0 of main type 0 still holds 12, and unknown main types
    // or subtypes read as 0.
    EXPECT_EQ(CallI("GetParams", {0, 0}), 12);
    EXPECT_EQ(CallI("GetParams", {1, 0}), 0);
    EXPECT_EQ(CallI("GetParams", {0, 7}), 0);
    // The test expects index 7 to give 14400 and index 25, outside the table, to give 9600.
    EXPECT_EQ(BaudRateOf(7), 14400);
    EXPECT_EQ(BaudRateOf(25), 9600);
}

TEST_F(SerialTest, BytesBothWaysThroughThePort)
{
    Start();
    Call("SetParams", {0, 4, 0});   // COM1
    Call("SetParams", {0, 0, 12});  // 115200
    Call("OpenO", {4});
    ASSERT_TRUE(lib().ComPort.Connected());
    termios t{};
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B115200));
    // Checks eight data bits, no parity, one stop bit and raw input without echo.
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);

    Call("ChOut", {4, 'A'});
    char c = 0;
    pollfd p{master, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    ASSERT_EQ(::read(master, &c, 1), 1);
    EXPECT_EQ(c, 'A');

    ASSERT_EQ(::write(master, "Z\x80", 2), 2);
    // Subtype 6 reports bytes waiting; polling at most 200 times for 5 ms gives the reader up to a
    // second to collect both bytes.
    for (int i = 0; i < 200 && CallI("GetParams", {0, 6}) < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(CallI("GetParams", {0, 6}), 2);
    EXPECT_EQ(CallI("ChIn", {4}), 'Z');
    // Byte 0x80 comes back as 128, not as a negative char.
    EXPECT_EQ(CallI("ChIn", {4}), 0x80);
    Call("Close", {4});
    EXPECT_FALSE(lib().ComPort.Connected());

    // A rate without its own constant (14400) goes through the other-rate
    // form; two stop bits with it (a pseudo-terminal drops parity itself).
    Call("SetParams", {0, 0, 7});
    Call("SetParams", {0, 3, 2});
    Call("SetParams", {0, 2, 2});
    Call("OpenO", {4});
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    EXPECT_EQ(t.c_cflag & CBAUD, static_cast<tcflag_t>(0010000));  // the kernel's BOTHER
    EXPECT_EQ(t.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
}

TEST_F(SerialTest, AStopEndsABlockedRead)
{
    StopAfterPump stopping;
    ScopedPump scoped(stopping);
    Start();
    Call("SetParams", {0, 4, 0});
    Call("OpenO", {4});
    // The clock restarts after the open, so the 0.2 seconds count only from the blocked ChIn.
    stopping.start = Clock::now();
    stopping.stopAfter = 0.2;
    const auto t = Clock::now();
    EXPECT_THROW(Call("ChIn", {4}), StopRequest);
    EXPECT_LT(Since(t), 1.0);
    // Ending the run closes the port.
    Finish();
    EXPECT_FALSE(lib().ComPort.Connected());
}

TEST_F(SerialTest, OpenFailuresNameThePort)
{
    Start();
    struct Case {
        const char* env;
        int port, dataBits, stopBits;
        const char* start;
    } cases[] = {
        {"/nonexistent/tty", 0, 4, 0, "Could not open COM1 (/nonexistent/tty): No such file"},
        {nullptr, 0, 0, 0, "Could not open COM1 ("},  // four data bits
        {nullptr, 0, 4, 1, "Could not open COM1 ("},  // one and a half stop bits
        {nullptr, 2, 4, 0, "Could not open COM3 (/dev/ttyS2): "},
    };
    for (const Case& c : cases) {
        if (c.env)
            ::setenv("ATOV_COM1", c.env, 1);
        else
            ::setenv("ATOV_COM1", ::ttyname(slave), 1);
        // The fields are set directly, skipping SetParams, so that invalid data and stop bit
        // values reach the open.
        lib().ComPort.FPort = c.port;
        lib().ComPort.FDataBits = c.dataBits;
        lib().ComPort.FStopBits = c.stopBits;
        try {
            Call("OpenO", {4});
            // COM3 opens /dev/ttyS2 rather than the environment path; when that device exists the
            // open succeeds, so the port is closed and the case skipped.
            if (c.port == 2 && lib().ComPort.Connected()) {  // a machine with a real first UART
                lib().ComPort.SetPortStatus(false);
                continue;
            }
            ADD_FAILURE() << c.start;
        } catch (const FatalRunError& e) {
            // rfind at position 0 checks that the message starts with the expected text.
            EXPECT_EQ(std::string(e.what()).rfind(c.start, 0), 0u) << e.what();
        }
    }
    // The test expects 40 and 70 to name USB and ACM devices and 100 to give an empty path.
    EXPECT_EQ(TCommPort::DevicePath(40), "/dev/ttyUSB8");
    EXPECT_EQ(TCommPort::DevicePath(70), "/dev/ttyACM6");
    EXPECT_EQ(TCommPort::DevicePath(100), "");
}

TEST_F(SerialTest, SettingsDialogHookRunsOnInitInput)
{
    Start();
    // The hook runs on OpenI and may change the settings before the port opens; returning true
    // keeps them.
    libraryHostHooks().serialSetup = [](TCommPort& p) {
        p.FBaudRate = 3;
        return true;
    };
    Call("OpenI", {4});
    EXPECT_EQ(CallI("GetParams", {0, 0}), 3);
    // Cancel keeps the settings and is no error.
    libraryHostHooks().serialSetup = [](TCommPort&) { return false; };
    // A first value of -1 from Trapped means no error was trapped.
    EXPECT_EQ(Trapped([&] { Call("OpenI", {4}); }).first, -1);
    EXPECT_EQ(CallI("GetParams", {0, 0}), 3);
}

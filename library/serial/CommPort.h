#pragma once
// TCommPort: a serial port (device 4 of a machine) over termios, no thread.
// Each machine has its own (library/Library.h).
//
// COMn (FPort n-1) is the path in the environment variable ATOV_COMn when it
// is set, else COM1..32 = /dev/ttyS0..31, COM33..64 = /dev/ttyUSB0..31,
// COM65..96 = /dev/ttyACM0..31; other numbers have no device. The port is
// opened without becoming the controlling terminal, non-blocking, raw, with
// CLOCAL and exclusive use. Settings changed while a port is open apply at
// the next open.
#include <cstdint>
#include <functional>
#include <string>

namespace atov {

// Handshake bits (as programs store them).
enum : std::uint32_t {
    hsBinary = 1, hsParityCheck = 2, hsCtsFlow = 4, hsDsrFlow = 8, hsDtrEnabled = 16, hsDtrHandshake = 32,
    hsDsrSensitivity = 64, hsXoffContinue = 128, hsXonXoffOut = 256, hsXonXoffIn = 512, hsErrorChar = 1024,
    hsNullStrip = 2048, hsRtsEnabled = 4096, hsRtsHandshake = 8192,
};

constexpr int NoPort = 256;
constexpr int BaudRateCount = 25;
// The rate of a baud-rate enumeration value (any other value: 9600).
int BaudRateOf(int Value);

class TCommPort {
public:
    TCommPort() = default;
    ~TCommPort();
    TCommPort(const TCommPort&) = delete;
    TCommPort& operator=(const TCommPort&) = delete;

    int FPort = NoPort;       // 0 = COM1 .. 255 = COM256, 256 = none
    int FBaudRate = 6;        // enumeration, 6 = 9600
    int FParity = 0;          // none, odd, even, mark, space
    int FDataBits = 4;        // 0 four .. 4 eight
    int FStopBits = 0;        // 0 one, 1 one and a half, 2 two
    std::uint32_t FHandShake = hsBinary | hsDtrEnabled;
    int FReadTimeout = 0, FWriteTimeout = 0;
    int FReadBufferSize = 2048;
    int FWriteBufferSize = 2048;
    std::uint32_t FEventMask = 0;
    int FHandle = -1;
    bool AbortWait = false;

    // Copies the settings (not the open state) of another port.
    void CopySettings(const TCommPort& From);

    bool Connected() const { return FHandle >= 0; }
    // Opens (true) or closes (false) the port; nothing when already so.
    // Opening with no port selected does nothing. Failure: FatalRunError
    // "Could not open COMn (path): reason".
    void SetPortStatus(bool Open);
    // Waits for one byte, polling in 100 ms steps and calling WaitStep
    // between them (it may throw to end the wait); 0 when AbortWait is set.
    // "Read Error." when the port is not open or the read fails.
    std::uint8_t ReadChar(const std::function<void()>& WaitStep);
    // Sends one byte (waiting while the output is full); "Write Error.".
    void WriteChar(std::uint8_t C, const std::function<void()>& WaitStep);
    // Received bytes waiting (0 when closed).
    int GetInputCount() const;

    // "COM3"; the device path of a port number ("" when it has none).
    static std::string PortName(int Port);
    static std::string DevicePath(int Port);
    // The device exists and is readable and writable (a ttyS only when the
    // kernel reports a UART behind it). Never opens the device.
    static bool PortAvailable(int Port);
};

} // namespace atov

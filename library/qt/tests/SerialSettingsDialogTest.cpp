/*
 * Tests the serial settings dialog without touching real devices by swapping in a fake
 * availability function, then checks the lists, the defaults, the port warning and what ApplyTo
 * writes back. Both tests share one QApplication created on first use.
 */
#include "library/qt/SerialSettingsDialog.h"

#include <QApplication>
#include <QComboBox>
#include <gtest/gtest.h>

using namespace atov;

namespace {

// Widgets need a QApplication; the static object is created once and reused by every test in the
// process, with argc and argv kept alive as statics for its lifetime.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "library_qt_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// While one of these exists, only port number 2 (COM3) reports as available; the destructor puts
// back the real device check so later tests see it.
struct Availability {
    Availability() { SerialSettingsDialog::PortAvailable = [](int p) { return p == 2; }; }
    ~Availability() { SerialSettingsDialog::PortAvailable = [](int p) { return TCommPort::PortAvailable(p); }; }
};

} // namespace

TEST(SerialSettingsDialog, ListsShowThePortAndOkCopiesTheChoice)
{
    App();
    Availability only3;
    TCommPort port;  // no port, 9600 8N1
    SerialSettingsDialog d(port);
    EXPECT_EQ(d.windowTitle(), "Serial Port Settings");
    // 256 port items followed by "None".
    EXPECT_EQ(d.PortBox()->count(), 257);
    EXPECT_EQ(d.PortBox()->itemText(0), "COM1");
    EXPECT_EQ(d.PortBox()->itemText(256), "None");
    EXPECT_EQ(d.PortBox()->currentText(), "None");
    EXPECT_EQ(d.Warning(), "Warning! No Port Selected!");
    EXPECT_EQ(d.BaudBox()->count(), 13);
    EXPECT_EQ(d.BaudBox()->itemText(0), "110");
    EXPECT_EQ(d.BaudBox()->itemText(12), "115200");
    EXPECT_EQ(d.BaudBox()->currentText(), "9600");
    EXPECT_EQ(d.ParityBox()->currentText(), "None");
    EXPECT_EQ(d.DataBitsBox()->currentText(), "Eight");
    EXPECT_EQ(d.StopBitsBox()->itemText(1), "One Point Five");

    // Index 0 is COM1, which the fake reports unavailable, while index 2 is COM3 and clears the
    // warning.
    d.PortBox()->setCurrentIndex(0);
    EXPECT_EQ(d.Warning(), "Warning! Selected Port Unavailable !");
    d.PortBox()->setCurrentIndex(2);
    EXPECT_EQ(d.Warning(), "");
    d.BaudBox()->setCurrentIndex(12);
    d.ParityBox()->setCurrentIndex(2);
    d.DataBitsBox()->setCurrentIndex(3);
    d.StopBitsBox()->setCurrentIndex(2);
    d.ApplyTo(port);
    EXPECT_EQ(port.FPort, 2);
    EXPECT_EQ(port.FBaudRate, 12);
    EXPECT_EQ(port.FParity, 2);
    EXPECT_EQ(port.FDataBits, 3);
    EXPECT_EQ(port.FStopBits, 2);
}

TEST(SerialSettingsDialog, ARateBeyondTheListIsKept)
{
    App();
    Availability only3;
    TCommPort port;
    // Rate index 19 is past the 13 listed rates, so the dialog must add it as an extra item and
    // return it unchanged.
    port.FBaudRate = 19;  // 921600
    port.FPort = 2;
    SerialSettingsDialog d(port);
    EXPECT_EQ(d.BaudBox()->currentText(), "921600");
    d.ApplyTo(port);
    EXPECT_EQ(port.FBaudRate, 19);
    EXPECT_EQ(port.FPort, 2);
}

#pragma once
// The "Serial Port Settings" dialog (Init Input of device 4) and the
// desktop's side of the run-time: InstallRuntimeGuiHooks() makes device 4
// show the dialog and GetSysMetrics read the screen and the style.
#include "library/serial/CommPort.h"

#include <QDialog>

#include <vector>

class QComboBox;
class QLabel;

namespace atov {

class SerialSettingsDialog : public QDialog {
public:
    // Scans the ports (never opening one) and shows Port's settings.
    explicit SerialSettingsDialog(const TCommPort& Port, QWidget* parent = nullptr);
    // Copies the chosen settings into Port (what OK does).
    void ApplyTo(TCommPort& Port) const;

    QComboBox* PortBox() const { return port_; }
    QComboBox* BaudBox() const { return baud_; }
    QComboBox* ParityBox() const { return parity_; }
    QComboBox* DataBitsBox() const { return dataBits_; }
    QComboBox* StopBitsBox() const { return stopBits_; }
    QString Warning() const;

    // Availability by port number; tests replace it.
    static std::function<bool(int)> PortAvailable;

private:
    void UpdateWarning();
    QComboBox* port_;
    QComboBox* baud_;
    QComboBox* parity_;
    QComboBox* dataBits_;
    QComboBox* stopBits_;
    QLabel* warning_;
    std::vector<bool> available_;
    int extraBaud_ = -1;  // a rate beyond the list, kept when not changed
};

// Shows the dialog for Port; true when OK copied the settings.
bool RunSerialSettingsDialog(TCommPort& Port);

// Device 4's dialog and the desktop metrics for GetSysMetrics.
void InstallRuntimeGuiHooks();

} // namespace atov

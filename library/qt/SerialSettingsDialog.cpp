/*
 * Builds a modal form of five combo boxes from a TCommPort's settings and writes the choices back
 * only through ApplyTo. The constructor first scans every port number through the replaceable
 * PortAvailable function and caches the results in available_, so changing the port selection
 * updates the red warning label from the cache without probing devices again.
 * RunSerialSettingsDialog wraps construction, exec and ApplyTo, and InstallRuntimeGuiHooks
 * registers it, together with a screen and style metrics function, in the library's host hooks.
 */
#include "library/qt/SerialSettingsDialog.h"

#include "library/ConsoleIntrinsics.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QProgressDialog>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace atov {

std::function<bool(int)> SerialSettingsDialog::PortAvailable = [](int p) { return TCommPort::PortAvailable(p); };

namespace {
constexpr int ListedRates = 13;  // 110 .. 115200
}

SerialSettingsDialog::SerialSettingsDialog(const TCommPort& Port, QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Serial Port Settings");
    auto* form = new QFormLayout;
    port_ = new QComboBox(this);
    baud_ = new QComboBox(this);
    parity_ = new QComboBox(this);
    dataBits_ = new QComboBox(this);
    stopBits_ = new QComboBox(this);

    // Availability of every port; the scan only looks at device files.
    {
        // The progress dialog has no cancel button and appears only if the scan takes over 400 ms;
        // updating it every 32 ports keeps the cost of progress updates small next to the 256
        // probes.
        QProgressDialog progress("Scanning Ports", QString(), 0, NoPort, parent);
        progress.setWindowTitle("Serial Port Settings");
        progress.setMinimumDuration(400);
        available_.resize(NoPort);
        for (int p = 0; p < NoPort; ++p) {
            available_[static_cast<std::size_t>(p)] = PortAvailable(p);
            if (p % 32 == 0)
                progress.setValue(p);
        }
    }
    for (int p = 0; p < NoPort; ++p)
        port_->addItem(QString::fromStdString(TCommPort::PortName(p)), p);
    port_->addItem("None", NoPort);
    // Port item i carries data i and sits at index i, so a stored port maps straight to its index;
    // any value outside 0..255 selects index 256, the "None" item, whose data is NoPort.
    port_->setCurrentIndex(Port.FPort >= 0 && Port.FPort < NoPort ? Port.FPort : NoPort);

    for (int i = 0; i < ListedRates; ++i)
        baud_->addItem(QString::number(BaudRateOf(i)), i);
    // A stored rate index from 13 to 24 gets its own fourteenth item whose data is that index, so
    // ApplyTo hands it back unchanged; for example 19 shows "921600" and is stored again as 19.
    if (Port.FBaudRate >= ListedRates && Port.FBaudRate < BaudRateCount) {
        extraBaud_ = Port.FBaudRate;
        baud_->addItem(QString::number(BaudRateOf(Port.FBaudRate)), Port.FBaudRate);
        baud_->setCurrentIndex(ListedRates);
    } else {
        // Negative or otherwise invalid rate indexes fall back to index 6, which is 9600.
        baud_->setCurrentIndex(Port.FBaudRate >= 0 && Port.FBaudRate < ListedRates ? Port.FBaudRate : 6);
    }
    parity_->addItems({"None", "Odd", "Even", "Mark", "Space"});
    // Item order matches the stored numbering, so ApplyTo can read currentIndex back directly;
    // clamping makes an out-of-range stored value select the nearest end of the list.
    parity_->setCurrentIndex(std::clamp(Port.FParity, 0, 4));
    dataBits_->addItems({"Four", "Five", "Six", "Seven", "Eight"});
    dataBits_->setCurrentIndex(std::clamp(Port.FDataBits, 0, 4));
    stopBits_->addItems({"One", "One Point Five", "Two"});
    stopBits_->setCurrentIndex(std::clamp(Port.FStopBits, 0, 2));

    form->addRow("&Port:", port_);
    form->addRow("&Baud Rate:", baud_);
    form->addRow("P&arity:", parity_);
    form->addRow("&Data Bits:", dataBits_);
    form->addRow("&Stop Bits:", stopBits_);
    warning_ = new QLabel(this);
    warning_->setStyleSheet("color: #b00000");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* box = new QVBoxLayout(this);
    box->addLayout(form);
    box->addWidget(warning_);
    box->addWidget(buttons);
    // The connection is made after the initial setCurrentIndex calls, so the explicit
    // UpdateWarning call that follows sets the label for the starting selection.
    connect(port_, &QComboBox::currentIndexChanged, this, [this] { UpdateWarning(); });
    UpdateWarning();
}

QString SerialSettingsDialog::Warning() const { return warning_->text(); }

void SerialSettingsDialog::UpdateWarning()
{
    // The item's data is read rather than its index, so "None" yields NoPort and triggers the
    // first warning; any other value indexes available_, which holds NoPort entries.
    const int p = port_->currentData().toInt();
    if (p >= NoPort)
        warning_->setText("Warning! No Port Selected!");
    else if (!available_[static_cast<std::size_t>(p)])
        warning_->setText("Warning! Selected Port Unavailable !");
    else
        warning_->clear();
}

void SerialSettingsDialog::ApplyTo(TCommPort& Port) const
{
    Port.FPort = port_->currentData().toInt();
    // Baud uses item data rather than the index because the appended fourteenth item stands for an
    // index beyond 13.
    Port.FBaudRate = baud_->currentData().toInt();
    Port.FParity = parity_->currentIndex();
    Port.FDataBits = dataBits_->currentIndex();
    Port.FStopBits = stopBits_->currentIndex();
}

bool RunSerialSettingsDialog(TCommPort& Port)
{
    // The dialog lives on the stack and exec blocks until OK or Cancel; on Cancel Port is left
    // exactly as it was.
    SerialSettingsDialog d(Port, QApplication::activeWindow());
    if (d.exec() != QDialog::Accepted)
        return false;
    d.ApplyTo(Port);
    return true;
}

void InstallRuntimeGuiHooks()
{
    LibraryHostHooks& hooks = libraryHostHooks();
    hooks.serialSetup = [](TCommPort& p) { return RunSerialSettingsDialog(p); };
    // Types 0 and 1 give the primary screen's width and height, 2 and 3 the style's frame width
    // and title bar height, and 4 the height of a one-menu menu bar; the fixed numbers are used
    // only when there is no screen or style, and unknown types give 0.
    hooks.sysMetrics = [](int type) -> int {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QStyle* style = QApplication::style();
        switch (type) {
        case 0: return screen ? screen->geometry().width() : 1024;
        case 1: return screen ? screen->geometry().height() : 768;
        case 2: return style ? style->pixelMetric(QStyle::PM_DefaultFrameWidth) : 4;
        case 3: return style ? style->pixelMetric(QStyle::PM_TitleBarHeight) : 23;
        case 4: {
            // A temporary menu bar with one menu is measured for its size hint and destroyed when
            // this case returns.
            QMenuBar bar;
            bar.addMenu("File");
            return bar.sizeHint().height();
        }
        default: return 0;
        }
    };
}

} // namespace atov

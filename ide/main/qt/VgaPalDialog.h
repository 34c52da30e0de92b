#pragma once
// "VGA Palette": the video modes and their palettes (Tools > "VGA
// Modes/Palettes..."). Modeless and on top; a thin shell over
// TVgaPaletteModel, whose cells are computed on demand, so a 24-bit palette
// of 4,194,304 rows opens at once.
#include "ide/main/model/VgaPalette.h"

#include <functional>

#include <QDialog>

class QAbstractTableModel;
class QCheckBox;
class QPushButton;
class QTabWidget;
class QTableView;

namespace atov {
class TVGAWindow;
}

namespace atov::ide {

class TVGAPalDlg : public QDialog {
public:
    explicit TVGAPalDlg(QWidget* parent = nullptr);

    // The console screen "Use Current Console Mode" reads (nullptr: none).
    std::function<const TVGAWindow*()> CurrentScreen;
    // The Help button.
    std::function<void()> OnHelp;

    TVgaPaletteModel& model() { return model_; }
    // Show the palette of a mode row on page "VGA Palette".
    void ShowModeRow(int Row);
    void UseCurrentConsoleMode();

    QTabWidget* Pages = nullptr;
    QTableView* ModesGrid = nullptr;
    QTableView* PaletteGrid = nullptr;
    QCheckBox* ShowRGBChk = nullptr;
    QPushButton* CurrentBtn = nullptr;
    QPushButton* CloseBtn = nullptr;
    QPushButton* HelpBtn = nullptr;

private:
    void paletteChanged();
    TVgaPaletteModel model_;
    QAbstractTableModel* modesModel_ = nullptr;
    QAbstractTableModel* paletteModel_ = nullptr;
};

} // namespace atov::ide

#pragma once
// The Debug Console's "Memory/Heap Analysis" tab: typed memory cells the
// user keeps, with the address spins (decimal and hexadecimal, linked), the
// data type, "Indirect", the speed buttons and the grid.
#include "debugger/HeapInfo.h"

#include <QWidget>

#include <functional>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QSpinBox;
class QTableView;

namespace atov {

class THeapGridModel;

class THeapPanel : public QWidget {
public:
    THeapPanel(THeapList& List, QWidget* parent = nullptr);

    // The program's memory (null when none is loaded) and its string form.
    std::function<const TCodeArray*()> Image;
    std::function<bool()> MSBStrings;

    // Repaints the grid (after every run or step and every edit); the
    // spins range over the image.
    void ShowHeapData();
    // Sets both address spins (the memory pop-up and the display vector).
    void SetAddress(std::int32_t Address);
    // The speed buttons.
    void EnterNewWatch();
    void DeleteWatch();
    void ClearAllWatches(); // asks "About to delete all times?" first
    void MoveSurvey(bool Down);

    QTableView* Grid() const { return grid_; }
    QSpinBox* DecSpin() const { return dec_; }
    QSpinBox* HexSpin() const { return hex_; }
    QCheckBox* IndirectBox() const { return indirect_; }
    QButtonGroup* TypeGroup() const { return types_; }
    // The entry of the selected row, or -1.
    int SelectedEntry() const;
    void SelectEntry(int Index);

private:
    void rowSelected();
    void spinChanged(std::int32_t Value);

    THeapList& list_;
    THeapGridModel* model_;
    QTableView* grid_;
    QSpinBox *dec_, *hex_;
    QButtonGroup* types_;
    QCheckBox* indirect_;
};

} // namespace atov

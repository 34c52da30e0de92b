#pragma once
// "System Resources" (TSystemDlg): the console and video mode, the bitmaps,
// the memory areas and segments, and the program's open files, each page
// with what the run-time holds now. Updates itself only while visible.
#include "debugger/SystemTexts.h"

#include <QDialog>
#include <QFrame>

#include <functional>
#include <map>

class QFormLayout;
class QLabel;
class QTabWidget;
class QTableView;

namespace atov {

class Machine;
class TConsoleWindow;
class TRowsModel;

// A colour field: the colour as background, its bytes as text.
void ShowColorBox(QLabel* Label, const TColorBox& Box);

// "Graphics Attributes" of one canvas.
class TCanvasAttribFrm : public QFrame {
public:
    explicit TCanvasAttribFrm(QWidget* parent = nullptr);
    void Show(const TCanvasState& Canvas);
    QString Field(const QString& Name) const;

private:
    std::map<QString, QLabel*> fields_;
};

class TSystemDlg : public QDialog {
public:
    static constexpr const char* Name = "SystemDlg";
    // The resources of the program on Machine, shown on Console.
    TSystemDlg(Machine& Machine, TConsoleWindow* Console, QWidget* parent = nullptr);
    // Shows the window (its show event updates it).
    void ShowSystemDlg();
    // When visible: updates all four pages.
    void UpdateSystemDisplay();
    // "Palette": the VGA palette window.
    std::function<void()> OnPalette;

    QTabWidget* Pages() const { return pages_; }
    // The text of a labelled field of a page ("Attribute", "Heap Start", ...).
    QString Field(const QString& Name) const;
    TCanvasAttribFrm* ConsoleAttributes() const { return consoleAttr_; }
    QTableView* BitmapGrid() const { return bitmapGrid_; }
    QTableView* FileGrid() const { return fileGrid_; }
    QTableView* SegmentGrid() const { return segGrid_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    QLabel* field(QWidget* parent, QFormLayout* form, const QString& name);
    void selectBitmap(int Row);
    void selectFile(int Row);

    TConsoleWindow* console_;
    Machine& machine_;
    QTabWidget* pages_;
    std::map<QString, QLabel*> fields_;
    TCanvasAttribFrm* consoleAttr_;
    TCanvasAttribFrm* bitmapAttr_;
    QLabel* bitmapImage_;
    TRowsModel *bitmapModel_, *segModel_, *fileModel_;
    QTableView *bitmapGrid_, *segGrid_, *fileGrid_;
    int bitmapCount_ = 0, segCount_ = 0, fileCount_ = 0;
};

} // namespace atov

#pragma once
// The run-time inspection windows: "Stack Dump", "PC-Line Number" and the
// bitmap viewer ("Bitmap"), and the plain rows model their grids use. They
// read the one program store and the last compile's code map; each updates
// itself only while visible.
#include "debugger/StackDump.h"
#include "debugger/SystemTexts.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QImage>

#include <functional>
#include <vector>

class QLabel;
class QScrollArea;
class QTableView;

namespace atov {

class Machine;
class TBitmapManager;
class PixelBuffer;

// A copy of a pixel buffer as an image.
QImage PixelImage(const PixelBuffer& Pixels);

// Rows of texts under a header; cells may carry colours.
class TRowsModel : public QAbstractTableModel {
public:
    TRowsModel(TGridRow Header, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void SetRows(std::vector<TGridRow> Rows);
    const std::vector<TGridRow>& Rows() const { return rows_; }
    // Optional colours of a cell (background, text); invalid: the default.
    std::function<std::pair<QColor, QColor>(int Row, int Column)> CellColors;

private:
    TGridRow header_;
    std::vector<TGridRow> rows_;
};

// A read-only grid with row selection, as the inspection windows use it.
QTableView* InspectGrid(QAbstractItemModel* Model, QWidget* Parent);

// "Stack Dump": the program counter and the return addresses.
class TStackDumpDlg : public QDialog {
public:
    static constexpr const char* Name = "StackDumpDlg";
    // The stack dump of the program on Machine; Map: the code map of its
    // compile, owned by the caller.
    TStackDumpDlg(Machine& Machine, const CodeMap& Map, QWidget* parent = nullptr);
    // Rebuilds the dump when visible.
    void UpdateStackDump();
    // Shows the window, then UpdateStackDump.
    void ShowStackDump();
    // A double-clicked row's source position.
    std::function<void(const TSourceInfo&)> OnGoto;
    QTableView* Grid() const { return grid_; }
    QString CountText() const;
    const std::vector<TStackEntry>& Entries() const { return entries_; }

private:
    Machine& machine_;
    TRowsModel* model_;
    QTableView* grid_;
    QLabel* count_;
    const CodeMap& map_;
    std::vector<TStackEntry> entries_;
};

// "PC-Line Number": every code address of the last compile with its line.
class TLineNumberDlg : public QDialog {
public:
    static constexpr const char* Name = "LineNumberDlg";
    // Map: the code map of the program's compile, owned by the caller.
    explicit TLineNumberDlg(const CodeMap& Map, QWidget* parent = nullptr);
    // Fills the list from the last compile (code at image index Base).
    void Fill(std::int32_t Base);
    // "Copy": the list as text on the clipboard.
    void CopyClick();
    std::function<void(const TSourceInfo&)> OnGoto;
    QTableView* Grid() const { return grid_; }

private:
    TRowsModel* model_;
    QTableView* grid_;
    const CodeMap& map_;
    std::vector<TLineNumberRow> rows_;
};

// "Bitmap": the bitmap whose handle a variable holds.
class TBitmapDlg : public QDialog {
public:
    static constexpr const char* Name = "BitmapDlg";
    explicit TBitmapDlg(TBitmapManager* Bitmaps, QWidget* parent = nullptr);
    // Where the variable lives now (the watch engine's address computation
    // by default): an address status and the image index.
    std::function<int(const TVariableInfo&, std::int64_t& Address)> AddressOf;
    // The program's memory (null when none runs).
    std::function<const TCodeArray*()> Image;

    // Stores the variable, shows the window, updates it.
    void ShowBitmap(const TVariableInfo& Var);
    // When visible: shows the stored variable's bitmap.
    void UpdateBitmapDisplay();
    void UpdateBitmapDisplay(const TVariableInfo& Var);
    const TBitmapView& View() const { return view_; }
    QString SizeText() const;
    QString MouseText() const;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    TBitmapManager* bitmaps_;
    TVariableInfo var_;
    TBitmapView view_;
    QLabel* image_;
    QLabel* size_;
    QLabel* mouse_;
    QScrollArea* scroll_;
};

} // namespace atov

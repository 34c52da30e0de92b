#pragma once
// The Debug Console's grids as item models over the debugger's texts: the
// break grid, the stack, the display vector, the memory (with byte editing)
// and the FPU flags. The models read the machine through accessors, so they
// show whatever the debugger holds at each repaint; Refresh() after a step.
#include "debugger/Breakpoints.h"
#include "debugger/DebugTexts.h"

#include <QAbstractTableModel>

#include <array>
#include <functional>
#include <vector>

namespace atov {

// A model whose header row and cells come from the debugger's text rows.
class TTextGridModel : public QAbstractTableModel {
public:
    TTextGridModel(TGridRow header, QObject* parent);
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Re-reads everything (rows may have come or gone).
    void Refresh();

protected:
    // Data row r (0-based), one text per column.
    virtual TGridRow Row(int r) const = 0;

private:
    TGridRow header_;
};

// "Break Points": at least 30 rows, one per breakpoint and a free one. A
// breakpoint's condition and hit limit are edited in place (an empty cell
// drops them; a hit limit is a whole number from 0).
class TBreakGridModel : public TTextGridModel {
public:
    static constexpr int ConditionColumn = 4, HitsColumn = 5, HitLimitColumn = 6;
    TBreakGridModel(TBreakList& Breaks, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

protected:
    TGridRow Row(int r) const override;

private:
    TBreakList& breaks_;
};

// "Stack": row 0 is the top of the stack.
class TStackGridModel : public TTextGridModel {
public:
    TStackGridModel(std::function<std::vector<std::int32_t>()> Stack, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    void Refresh();

protected:
    TGridRow Row(int r) const override;

private:
    std::function<std::vector<std::int32_t>()> source_;
    std::vector<std::int32_t> stack_;
};

// "Display Vector": the eight entries.
class TVectorGridModel : public TTextGridModel {
public:
    TVectorGridModel(std::function<std::array<std::int32_t, 8>()> Display, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;

protected:
    TGridRow Row(int r) const override;

private:
    std::function<std::array<std::int32_t, 8>()> display_;
};

// "FPU": the 14 labels and the flags of the last instruction.
class TFpuGridModel : public TTextGridModel {
public:
    TFpuGridModel(std::function<TFpuFlags()> Flags, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;

protected:
    TGridRow Row(int r) const override;

private:
    std::function<TFpuFlags()> flags_;
};

// "Memory": 16 bytes a row, the byte cells editable with one or two hex
// digits. The image accessor gives nullptr once the program has finished
// and its image was released: then every cell shows "-" and refuses edits.
class TMemoryGridModel : public TTextGridModel {
public:
    TMemoryGridModel(std::function<TCodeArray*()> Image, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // The image index a byte cell shows (-1 for the address and ASCII columns).
    static std::int64_t IndexOf(const QModelIndex& index);
    // The cell of an image index.
    QModelIndex CellOf(std::int64_t Address) const;
    // The status strip for the selected cell.
    std::string StatusText(const QModelIndex& index) const;

protected:
    TGridRow Row(int r) const override;

private:
    std::function<TCodeArray*()> image_;
};

} // namespace atov

/*
 * Builds the Runtime Parameters dialog, a fixed grid of numbered argument rows with a tick box,
 * and turns its rows into the argument list of a run. The constructor fills the editable column
 * from the given rows. Rows and UseArguments read the grid and the box back. RunCommandLine
 * combines them with the IDE's path and its own arguments.
 */
#include "ide/main/qt/RuntimeDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace atov::ide {

TRuntimeDlg::TRuntimeDlg(QWidget* parent, const std::vector<std::string>& rows, bool use) : QDialog(parent)
{
    setWindowTitle("Runtime Parameters");
    auto* lay = new QVBoxLayout(this);
    Grid = new QTableWidget(RowCount, 2, this);
    Grid->setHorizontalHeaderLabels({"#", "Command Line Arguments"});
    Grid->verticalHeader()->hide();
    Grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    Grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // Column 0 holds the row's number and can't be edited, because its only flag is enabled.
    // Column 1 takes rows[i], or an empty text past the end of rows. With 3 given rows, rows 4 to
    // 10 start blank; rows beyond RowCount are dropped.
    for (int i = 0; i < RowCount; ++i) {
        auto* n = new QTableWidgetItem(QString::number(i + 1));
        n->setFlags(Qt::ItemIsEnabled);
        Grid->setItem(i, 0, n);
        const std::string text = i < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(i)] : std::string();
        Grid->setItem(i, 1, new QTableWidgetItem(QString::fromStdString(text)));
    }
    lay->addWidget(Grid);
    auto* row = new QHBoxLayout;
    UseChk = new QCheckBox("Use These Arguments");
    UseChk->setChecked(use);
    ClearBtn = new QPushButton("Clear");
    CloseBtn = new QPushButton("Close");
    CloseBtn->setDefault(true);
    row->addWidget(UseChk);
    row->addStretch(1);
    row->addWidget(ClearBtn);
    row->addWidget(CloseBtn);
    lay->addLayout(row);
    resize(440, 340);

    connect(UseChk, &QCheckBox::toggled, this, [this] {
        if (OnUseChanged)
            OnUseChanged();
    });
    // Clear empties only the argument column; the tick box stays as it is and OnUseChanged is not
    // called.
    connect(ClearBtn, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < RowCount; ++i)
            Grid->item(i, 1)->setText(QString());
    });
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
}

std::vector<std::string> TRuntimeDlg::Rows() const
{
    std::vector<std::string> out;
    for (int i = 0; i < RowCount; ++i)
        out.push_back(Grid->item(i, 1)->text().toStdString());
    return out;
}

bool TRuntimeDlg::UseArguments() const { return UseChk->isChecked(); }

std::vector<std::string> RunCommandLine(const std::string& idePath, const std::vector<std::string>& ownArgs,
                                        const std::vector<std::string>& rows, bool use)
{
    // Entry 0 is always idePath. Without use, the grid's rows are ignored even when some are
    // filled.
    std::vector<std::string> args{idePath};
    if (!use) {
        args.insert(args.end(), ownArgs.begin(), ownArgs.end());
        return args;
    }
    for (const std::string& r : rows) {
        if (r.empty())
            continue;
        // "> out.txt": the blanks between a redirection and its file go.
        std::size_t op = r.find_first_not_of(' ');
        // Example: "  >>  log.txt" gives op 2, opLen 2 and target 6, so the entry becomes
        // ">>log.txt"; "| more" becomes "|more". A row of only blanks has no op and is passed on
        // unchanged.
        std::size_t opLen = r.compare(op == std::string::npos ? 0 : op, 2, ">>") == 0 ? 2 : 1;
        if (op != std::string::npos && (r[op] == '>' || r[op] == '<' || r[op] == '|')) {
            std::size_t target = r.find_first_not_of(' ', op + opLen);
            args.push_back(r.substr(op, opLen) + (target == std::string::npos ? std::string() : r.substr(target)));
        } else {
            args.push_back(r);
        }
    }
    return args;
}

} // namespace atov::ide

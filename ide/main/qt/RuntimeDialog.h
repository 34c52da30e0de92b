#pragma once
// TRuntimeDlg: "Runtime Parameters", the command line a program run in the
// IDE sees. Ten rows of arguments, used when "Use These Arguments" is ticked.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QPushButton;
class QTableWidget;

namespace atov::ide {

class TRuntimeDlg : public QDialog {
public:
    static constexpr int RowCount = 10;
    TRuntimeDlg(QWidget* parent, const std::vector<std::string>& rows, bool use);

    std::vector<std::string> Rows() const; // always RowCount entries
    bool UseArguments() const;

    // The box was ticked or unticked: the arguments apply at once.
    std::function<void()> OnUseChanged;

    QTableWidget* Grid = nullptr;
    QCheckBox* UseChk = nullptr;
    QPushButton* ClearBtn = nullptr;
    QPushButton* CloseBtn = nullptr;
};

// The command line of a run: entry 0 the IDE's own path; with `use` the
// non-empty rows follow (a redirection row "> out.txt" becomes ">out.txt"),
// otherwise the IDE's own arguments.
std::vector<std::string> RunCommandLine(const std::string& idePath, const std::vector<std::string>& ownArgs,
                                        const std::vector<std::string>& rows, bool use);

} // namespace atov::ide

#pragma once
// TDetailsDlg: "File Details" of an editor's file (always on top).
#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

namespace atov::ide {

class TDetailsDlg : public QDialog {
public:
    explicit TDetailsDlg(QWidget* parent);
    // Shows the file's details; a missing file shows its name and empty fields.
    void ShowFile(const std::string& name);

    QLabel* NameLabel = nullptr;
    QLabel* CreateLabel = nullptr;
    QLabel* AccessLabel = nullptr;
    QLabel* WriteLabel = nullptr;
    QLabel* SizeLabel = nullptr;
    QPushButton* CloseBtn = nullptr;
};

} // namespace atov::ide

/*
 * Declares the Find All dialog, whose Result snapshot is read with result() after the dialog is
 * accepted, and the Search progress window, which reports Abort through its onAbort callback.
 */
#pragma once
// "Find All" (global search) and its progress window "Search".
#include <functional>
#include <string>
#include <vector>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;

namespace atov::ide {

class FindAllDialog : public QDialog {
public:
    // Defaults match the dialog's initial state: open files only, case-insensitive, subdirectories
    // included.
    struct Result {
        std::string text;
        bool caseSensitive = false;
        bool wholeWords = false;
        bool inFolders = false;
        std::string path;
        bool subdirs = true;
    };
    FindAllDialog(QWidget* parent, const std::vector<std::string>& targets, const std::vector<std::string>& masks,
                  const std::string& initial);
    Result result() const;
    void accept() override;

    QComboBox* TextCombo = nullptr;
    QComboBox* PathCombo = nullptr;
    QCheckBox *CaseChk = nullptr, *WholeChk = nullptr, *SubdirsChk = nullptr;
    QRadioButton *OpenFilesRb = nullptr, *DirsRb = nullptr;
    QGroupBox* DirOptions = nullptr;
};

class SearchProgress : public QDialog {
public:
    explicit SearchProgress(QWidget* parent);
    void update(const std::string& folder, const std::string& name, int files, int found);
    // Called when Abort is clicked; it may be left empty.
    std::function<void()> onAbort;

private:
    QLabel *path_, *file_, *count_, *found_;
};

} // namespace atov::ide

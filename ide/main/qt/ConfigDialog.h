#pragma once
// TConfigDlg: the "Configuration" dialog. It edits a copy of the IDE
// settings; the window applies and stores them only on OK.
#include "ide/main/model/IdeSettings.h"

#include <QDialog>
#include <QList>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;

namespace atov::ide {

class TConfigDlg : public QDialog {
public:
    TConfigDlg(QWidget* parent, const IdeSettings& settings);

    // The settings as the dialog shows them now.
    IdeSettings Result() const;

    // "Use Current Size": the window stores its size at once.
    std::function<void()> OnUseCurrentSize;
    // F1: the dialog's help page.
    std::function<void()> OnHelp;
    // "Examine Itiem" and a double click: open a library file in an auxiliary tab.
    std::function<void(const std::string&)> OnExamine;

    QTabWidget* Pages = nullptr;
    QSpinBox* MaxErrorsSpin = nullptr;
    QCheckBox* AutoIntrinsicsChk = nullptr;
    QCheckBox* PrototypesChk = nullptr;
    QPushButton* UseCurrentSizeBtn = nullptr;
    QSpinBox* HintSizeSpin = nullptr;
    QRadioButton* ClassicKeysBtn = nullptr;
    QRadioButton* StandardKeysBtn = nullptr;
    QListWidget* WarningList = nullptr;
    QLineEdit* EditorPathEdit = nullptr;
    QPushButton* BrowseBtn = nullptr;
    QListWidget* ColorList = nullptr;   // "Text", "Screen", "Highlight", "Control Chars", "Shadow Line", "Search Highlight"
    QPushButton *EditColorBtn = nullptr, *SetFontBtn = nullptr;
    QList<QLabel*> PreviewLines;  // the six sample lines
    QCheckBox* SyntaxColouringChk = nullptr;  // colours by token
    QCheckBox* CheckWhileTypingChk = nullptr; // underline errors while typing
    QCheckBox* UndoByWordChk = nullptr;       // standard keys: undo typing by word
    QTableWidget* LibraryGrid = nullptr;
    QPushButton *AddFileBtn = nullptr, *AddPathBtn = nullptr, *ExamineBtn = nullptr, *EditBtn = nullptr;
    QPushButton *UpBtn = nullptr, *DownBtn = nullptr, *DeleteBtn = nullptr;
    static constexpr int MinLibraryRows = 25;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void browseEditor();
    QWidget* buildLibraryPage();
    QWidget* buildColorsPage();
    std::uint32_t& colorOf(int index);
    void refreshColors();
    void fillLibrary(int select);
    int currentEntry() const; // -1 when the selected row holds no entry
    void examine(int entry);
    void editEntry(int entry);
    void moveEntry(int entry, int by);
    void deleteEntry(int entry);
    std::vector<TLibEntry> library_;
    TEditorDefaults editor_;
    IdeSettings base_; // what the dialog does not edit passes through unchanged
};

} // namespace atov::ide

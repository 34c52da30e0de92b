#include "ide/main/qt/ConfigDialog.h"

#include "ide/main/model/IdeText.h"
#include "platform/UiServices.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace atov::ide {

TConfigDlg::TConfigDlg(QWidget* parent, const IdeSettings& s) : QDialog(parent), base_(s)
{
    setWindowTitle("Configuration");
    auto* lay = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    lay->addWidget(Pages);

    // General
    auto* general = new QWidget;
    auto* g = new QVBoxLayout(general);
    auto* errRow = new QHBoxLayout;
    auto* errLabel = new QLabel("Max Compile Errors");
    MaxErrorsSpin = new QSpinBox;
    MaxErrorsSpin->setRange(1, 1000);
    MaxErrorsSpin->setValue(IdeSettings::ClampMaxErrors(s.MaxErrors));
    errLabel->setBuddy(MaxErrorsSpin);
    errRow->addWidget(errLabel);
    errRow->addWidget(MaxErrorsSpin);
    errRow->addStretch(1);
    g->addLayout(errRow);
    auto* intr = new QGroupBox("Intrinsics");
    auto* il = new QVBoxLayout(intr);
    AutoIntrinsicsChk = new QCheckBox("Auto Include Intrinsics");
    AutoIntrinsicsChk->setChecked(s.AutoIntrinsics);
    PrototypesChk = new QCheckBox("Use Intrinsic Prototypes");
    PrototypesChk->setChecked(s.PrototypeIntrinsics);
    il->addWidget(AutoIntrinsicsChk);
    il->addWidget(PrototypesChk);
    g->addWidget(intr);
    auto* size = new QGroupBox("Default Screen Size");
    auto* sl = new QHBoxLayout(size);
    UseCurrentSizeBtn = new QPushButton("Use Current Size");
    sl->addWidget(UseCurrentSizeBtn);
    sl->addStretch(1);
    g->addWidget(size);
    auto* hints = new QGroupBox("Hints");
    auto* hl = new QHBoxLayout(hints);
    auto* hintLabel = new QLabel(" Hint Size");
    HintSizeSpin = new QSpinBox;
    HintSizeSpin->setRange(7, 100);
    HintSizeSpin->setValue(std::clamp(s.HintFontSize, 7, 100));
    hintLabel->setBuddy(HintSizeSpin);
    hl->addWidget(hintLabel);
    hl->addWidget(HintSizeSpin);
    hl->addStretch(1);
    g->addWidget(hints);
    auto* keys = new QGroupBox("Key mapping");
    auto* kl = new QVBoxLayout(keys);
    ClassicKeysBtn = new QRadioButton("Classic (the editor's control-key set)");
    StandardKeysBtn = new QRadioButton("Standard (Ctrl+Z/Y/X/C/V/A, Home/End on the line)");
    (s.StandardKeys ? StandardKeysBtn : ClassicKeysBtn)->setChecked(true);
    kl->addWidget(ClassicKeysBtn);
    kl->addWidget(StandardKeysBtn);
    g->addWidget(keys);
    g->addStretch(1);
    Pages->addTab(general, "General");

    // Compiler Messages
    auto* messages = new QWidget;
    auto* ml = new QVBoxLayout(messages);
    auto* warn = new QGroupBox("Warning Messages");
    auto* wl = new QVBoxLayout(warn);
    WarningList = new QListWidget;
    for (int i = 0; i < WarningCount; ++i) {
        auto* item = new QListWidgetItem(QString::fromLatin1(WarningTexts[static_cast<std::size_t>(i)]).trimmed(),
                                         WarningList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(s.Warnings[static_cast<std::size_t>(i)] ? Qt::Checked : Qt::Unchecked);
    }
    wl->addWidget(WarningList);
    ml->addWidget(warn);
    Pages->addTab(messages, "Compiler Messages");

    // Tools
    auto* tools = new QWidget;
    auto* tl = new QVBoxLayout(tools);
    auto* dirs = new QGroupBox("Program Directories");
    auto* dl = new QVBoxLayout(dirs);
    auto* pathLabel = new QLabel("Editor Path/Name");
    auto* pathRow = new QHBoxLayout;
    EditorPathEdit = new QLineEdit(QString::fromStdString(s.EditorPath));
    pathLabel->setBuddy(EditorPathEdit);
    BrowseBtn = new QPushButton("Browse");
    pathRow->addWidget(EditorPathEdit, 1);
    pathRow->addWidget(BrowseBtn);
    dl->addWidget(pathLabel);
    dl->addLayout(pathRow);
    tl->addWidget(dirs);
    tl->addStretch(1);
    Pages->addTab(tools, "Tools");

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    OkBtn = new QPushButton("OK");
    OkBtn->setDefault(true); // Enter is OK, Esc cancels
    CancelBtn = new QPushButton("Cancel");
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    lay->addLayout(buttons);

    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(UseCurrentSizeBtn, &QPushButton::clicked, this, [this] {
        if (OnUseCurrentSize)
            OnUseCurrentSize();
    });
    connect(BrowseBtn, &QPushButton::clicked, this, [this] { browseEditor(); });
}

void TConfigDlg::browseEditor()
{
    FileDialogOptions o;
    o.title = "Locate Editor";
    const std::string current = EditorPathEdit->text().toStdString();
    o.folder = current.empty() ? std::string() : FolderOf(current);
    o.filter = "All Files (*)|*|Executables (*.EXE)|*.EXE";
    if (auto name = uiServices().chooseOpenFile(o))
        EditorPathEdit->setText(QString::fromStdString(*name));
}

IdeSettings TConfigDlg::Result() const
{
    IdeSettings s = base_;
    s.MaxErrors = MaxErrorsSpin->value();
    s.AutoIntrinsics = AutoIntrinsicsChk->isChecked();
    s.PrototypeIntrinsics = PrototypesChk->isChecked();
    s.HintFontSize = HintSizeSpin->value();
    s.StandardKeys = StandardKeysBtn->isChecked();
    for (int i = 0; i < WarningCount; ++i)
        s.Warnings[static_cast<std::size_t>(i)] = WarningList->item(i)->checkState() == Qt::Checked;
    s.EditorPath = EditorPathEdit->text().trimmed().toStdString();
    return s;
}

void TConfigDlg::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F1 && e->modifiers() == Qt::NoModifier && OnHelp) {
        OnHelp();
        return;
    }
    QDialog::keyPressEvent(e);
}

} // namespace atov::ide

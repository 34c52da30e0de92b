/*
 * Builds the Find All dialog, which collects the search text, options and scope, and the Search
 * progress window shown while a search runs. The dialog's widgets are public, and result() copies
 * their state into a plain Result. The progress window only displays numbers it is given through
 * update and reports its Abort button through the onAbort callback.
 */
#include "ide/main/qt/FindAllDialog.h"

#include "ide/main/model/IdeText.h"
#include "platform/UiServices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QAbstractItemView>
#include <QScrollBar>

#include <algorithm>

namespace atov::ide {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
} // namespace

FindAllDialog::FindAllDialog(QWidget* parent, const std::vector<std::string>& targets,
                             const std::vector<std::string>& masks, const std::string& initial)
    : QDialog(parent)
{
    setWindowTitle("Find All");
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    TextCombo = new QComboBox;
    TextCombo->setEditable(true);
    for (const auto& t : targets)
        TextCombo->addItem(q(t));
    // The text starts as initial when given, else as the first earlier target, else empty.
    TextCombo->setCurrentText(initial.empty() ? (targets.empty() ? QString() : q(targets.front())) : q(initial));
    TextCombo->setMinimumWidth(320);
    form->addRow("Text to find: ", TextCombo);
    lay->addLayout(form);

    auto* options = new QGroupBox("Options");
    auto* ol = new QVBoxLayout(options);
    CaseChk = new QCheckBox("&Case sensitve");
    WholeChk = new QCheckBox("&Whole words only");
    ol->addWidget(CaseChk);
    ol->addWidget(WholeChk);
    auto* where = new QGroupBox("Where");
    auto* wl = new QVBoxLayout(where);
    OpenFilesRb = new QRadioButton("Search all &open files");
    DirsRb = new QRadioButton("Search in &directories");
    // Open files are the default scope. The directory options stay disabled until the directories
    // button is checked, through the toggled connection below.
    OpenFilesRb->setChecked(true);
    wl->addWidget(OpenFilesRb);
    wl->addWidget(DirsRb);
    auto* row = new QHBoxLayout;
    row->addWidget(options);
    row->addWidget(where);
    lay->addLayout(row);

    DirOptions = new QGroupBox("Search Directory Options");
    auto* dl = new QVBoxLayout(DirOptions);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel("Path"));
    PathCombo = new QComboBox;
    PathCombo->setEditable(true);
    for (const auto& m : masks)
        PathCombo->addItem(q(m));
    if (!masks.empty())
        PathCombo->setCurrentIndex(0);
    PathCombo->setToolTip(PathCombo->currentText());
    // The drop-down list is wide enough for the widest path.
    int widest = 0;
    for (int i = 0; i < PathCombo->count(); ++i)
        widest = std::max(widest, PathCombo->fontMetrics().horizontalAdvance(PathCombo->itemText(i)));
    // Example: a widest path of 300 pixels and a 16-pixel scroll bar give a 321-pixel drop-down
    // list; the combo itself keeps its own width.
    PathCombo->view()->setMinimumWidth(widest + 5 + PathCombo->view()->verticalScrollBar()->sizeHint().width());
    // The tool tip follows the current path, so a long one can be read in full.
    connect(PathCombo, &QComboBox::currentTextChanged, PathCombo, [this](const QString& t) { PathCombo->setToolTip(t); });
    pathRow->addWidget(PathCombo, 1);
    auto* browse = new QPushButton("&Browse");
    pathRow->addWidget(browse);
    dl->addLayout(pathRow);
    SubdirsChk = new QCheckBox("Include &subdirectories");
    // Subdirectories are searched by default, matching Result's default.
    SubdirsChk->setChecked(true);
    dl->addWidget(SubdirsChk);
    DirOptions->setEnabled(false);
    lay->addWidget(DirOptions);
    connect(DirsRb, &QRadioButton::toggled, DirOptions, &QWidget::setEnabled);
    connect(browse, &QPushButton::clicked, this, [this] {
        // Browsing starts from the folder part of the current path, or the working folder when
        // that is empty. The chosen folder gets a trailing '/' and goes to the top of the list,
        // selected.
        std::string start = FolderOf(PathCombo->currentText().toStdString());
        if (auto folder = uiServices().chooseFolder("Select A Directory", start.empty() ? "." : start)) {
            QString p = q(*folder);
            if (!p.endsWith('/'))
                p += '/';
            PathCombo->insertItem(0, p);
            PathCombo->setCurrentIndex(0);
        }
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lay->addWidget(buttons);
}

FindAllDialog::Result FindAllDialog::result() const
{
    Result r;
    r.text = TextCombo->currentText().toStdString();
    r.caseSensitive = CaseChk->isChecked();
    r.wholeWords = WholeChk->isChecked();
    r.inFolders = DirsRb->isChecked();
    r.path = PathCombo->currentText().toStdString();
    r.subdirs = SubdirsChk->isChecked();
    return r;
}

// Refuses an empty search text with an error and leaves the dialog open; any other text closes it
// as accepted.
void FindAllDialog::accept()
{
    if (TextCombo->currentText().isEmpty()) {
        uiServices().messageBox(MsgBlankSearch, "Error", MsgKind::Error, MsgButtons::Ok);
        return;
    }
    QDialog::accept();
}

SearchProgress::SearchProgress(QWidget* parent) : QDialog(parent, Qt::WindowStaysOnTopHint)
{
    setWindowTitle("Search");
    auto* form = new QFormLayout(this);
    path_ = new QLabel;
    file_ = new QLabel;
    // Both counts show 0 until the first update.
    count_ = new QLabel("0");
    found_ = new QLabel("0");
    form->addRow(" Path:", path_);
    form->addRow(" File:", file_);
    form->addRow(" File Count:", count_);
    form->addRow(" Found Count:", found_);
    auto* abort = new QPushButton("Abort");
    form->addRow(abort);
    // Abort does nothing unless onAbort has been set; the window does not close itself.
    connect(abort, &QPushButton::clicked, this, [this] {
        if (onAbort)
            onAbort();
    });
}

// Shows the current folder and file and the running counts of files and matches.
void SearchProgress::update(const std::string& folder, const std::string& name, int files, int found)
{
    path_->setText(q(folder));
    file_->setText(q(name));
    count_->setText(QString::number(files));
    found_->setText(QString::number(found));
}

} // namespace atov::ide

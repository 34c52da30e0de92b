/*
 * Builds the Find dialog and exposes its widgets as public fields, so an owner can preset or read
 * them. Pressing Find Next reads the widgets at that moment and converts the typed text from UTF-8
 * to code page 437. It then passes that text, the Down button and the two check boxes to OnFind.
 * The dialog never searches by itself, so with no OnFind handler Find Next does nothing. Cancel
 * only closes it.
 */
#pragma once
// The "Find" dialog of the editors and the Debug Console.
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/CodePage.h"

#include <functional>
#include <string>

namespace atov {

// Text, direction, whole word and case; Find Next calls OnFind.
class TFindDialog : public QDialog {
public:
    explicit TFindDialog(QWidget* owner) : QDialog(owner)
    {
        setWindowTitle(QStringLiteral("Find"));
        auto* layout = new QVBoxLayout(this);
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(QStringLiteral("Fi&nd what:"), this);
        row->addWidget(label);
        text = new QLineEdit(this);
        label->setBuddy(text); // Alt+N goes to the text; the "&" is not shown
        row->addWidget(text);
        layout->addLayout(row);
        auto* options = new QHBoxLayout;
        auto* checks = new QVBoxLayout;
        wholeWord = new QCheckBox(QStringLiteral("Match &whole word only"), this);
        matchCase = new QCheckBox(QStringLiteral("Match &case"), this);
        checks->addWidget(wholeWord);
        checks->addWidget(matchCase);
        options->addLayout(checks);
        auto* dir = new QGroupBox(QStringLiteral("Direction"), this);
        auto* dirLayout = new QHBoxLayout(dir);
        up = new QRadioButton(QStringLiteral("&Up"), dir);
        down = new QRadioButton(QStringLiteral("&Down"), dir);
        // Down is checked at the start, so a new dialog searches forward. Up and Down share the
        // group box, so checking one clears the other.
        down->setChecked(true);
        dirLayout->addWidget(up);
        dirLayout->addWidget(down);
        options->addWidget(dir);
        layout->addLayout(options);
        auto* buttons = new QHBoxLayout;
        auto* next = new QPushButton(QStringLiteral("&Find Next"), this);
        // As the default button, Find Next is what Enter presses while the text field has focus.
        next->setDefault(true);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
        buttons->addStretch();
        buttons->addWidget(next);
        buttons->addWidget(cancel);
        layout->addLayout(buttons);
        // Nothing here closes the dialog, so it stays open between searches and later edits to its
        // fields count at the next click.
        QObject::connect(next, &QPushButton::clicked, this, [this] {
            if (OnFind)
                OnFind(utf8ToCp437(text->text().toStdString()), down->isChecked(), wholeWord->isChecked(),
                       matchCase->isChecked());
        });
        // Closes the dialog without calling OnFind.
        QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    }
    QLineEdit* text;
    QCheckBox* wholeWord;
    QCheckBox* matchCase;
    QRadioButton* up;
    QRadioButton* down;
    // Find Next: the text (code page 437), Down, Whole Word, Match Case.
    std::function<void(const std::string&, bool, bool, bool)> OnFind;
};

} // namespace atov

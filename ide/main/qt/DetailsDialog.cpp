/*
 * Shows a file's name, three dates and size in a dialog that stays on top, with five selectable
 * labels and a Close button. The constructor builds the labels once. ShowFile reads the details
 * through ReadFileDetails and rewrites every label, so the same dialog can show another file
 * later.
 */
#include "ide/main/qt/DetailsDialog.h"

#include "ide/main/model/FileDetails.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace atov::ide {

TDetailsDlg::TDetailsDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setWindowTitle("File Details");
    auto* lay = new QVBoxLayout(this);
    // Each call appends a label to the layout, so the labels appear top to bottom in the order of
    // the calls below.
    auto label = [&] {
        auto* l = new QLabel;
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lay->addWidget(l);
        return l;
    };
    NameLabel = label();
    CreateLabel = label();
    AccessLabel = label();
    WriteLabel = label();
    SizeLabel = label();
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    CloseBtn = new QPushButton("Close");
    // As the default button, Close also answers the Enter key.
    CloseBtn->setDefault(true);
    row->addWidget(CloseBtn);
    lay->addLayout(row);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::close);
    setMinimumWidth(360);
}

void TDetailsDlg::ShowFile(const std::string& name)
{
    const TFileDetails d = ReadFileDetails(name);
    // A date that is absent gives an empty string, so that line shows only its prefix.
    auto date = [](const std::optional<std::int64_t>& t) { return t ? DetailsDate(*t) : std::string(); };
    NameLabel->setText(QString::fromStdString(d.FullName));
    CreateLabel->setText(QString::fromStdString(" Create Date: " + date(d.Created)));
    AccessLabel->setText(QString::fromStdString(" Access Date: " + date(d.Accessed)));
    WriteLabel->setText(QString::fromStdString(" Write Date: " + date(d.Written)));
    // The size is shown only for an existing file; otherwise the line ends after its prefix.
    SizeLabel->setText(QString::fromStdString(" File Size " + (d.Exists ? ThousandsSeparated(d.Size) : std::string())));
}

} // namespace atov::ide

/*
 * Draws the "Errors" list. The QListWidget holds one item per TMessageList entry so that the view
 * has rows. A private delegate paints each row from the model itself: a colored arrow marker
 * chosen by message type, then the text in up to three runs, with a search hit in bold. Selection
 * flows from the widget into the model through currentRowChanged. refresh rebuilds the rows from
 * the model with signals blocked, so the rebuild does not write a selection back.
 */
#include "ide/main/qt/MessageView.h"

#include "platform/CodePage.h"

#include <QApplication>
#include <QPainter>
#include <QStyledItemDelegate>

namespace atov::ide {

namespace {

// Width of the marker column to the left of the text. sizeHint adds it to the width, and paint
// moves the text area right by it.
constexpr int kImageWidth = 16;

class MessageDelegate : public QStyledItemDelegate {
public:
    MessageDelegate(TMessageList& model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(opt, index);
        // Every row is 16 pixels high whatever the font, which suits setUniformItemSizes in the
        // view.
        return QSize(s.width() + kImageWidth, 16);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override
    {
        const int row = index.row();
        // A row the model does not have is left unpainted.
        if (row < 0 || row >= model_.count())
            return;
        const TMessageItem& m = model_.at(row);
        const bool selected = opt.state & QStyle::State_Selected;
        p->save();
        p->fillRect(opt.rect, opt.palette.base());
        // The marker column keeps the base background; only the text area takes the highlight or
        // white.
        QRect textRect = opt.rect.adjusted(kImageWidth, 0, 0, 0);
        p->fillRect(textRect, selected ? opt.palette.highlight().color() : QColor(Qt::white));

        // The row's marker: a small arrow, filled when selected.
        QColor mark;
        switch (m.Info.MessageType) {
        case xmError: mark = QColor(200, 0, 0); break;
        case xmRuntime: mark = QColor(200, 0, 200); break;
        case xmWarning: mark = QColor(210, 140, 0); break;
        case xmSearch: mark = QColor(0, 120, 0); break;
        // Any message type not listed above gets dark blue.
        default: mark = QColor(0, 0, 160); break;
        }
        const int cy = opt.rect.center().y();
        QPolygon arrow;
        arrow << QPoint(opt.rect.left() + 4, cy - 4) << QPoint(opt.rect.left() + 11, cy)
              << QPoint(opt.rect.left() + 4, cy + 4);
        p->setPen(mark);
        p->setBrush(selected ? QBrush(mark) : QBrush(Qt::NoBrush));
        p->drawPolygon(arrow);

        // Text in three runs: normal, bold (SearchCol1 .. SearchCol2-1), normal.
        QString text = QString::fromStdString(cp437ToUtf8(m.Text)).replace(QLatin1Char('\t'), QLatin1String("        "));
        int c1 = m.Info.SearchCol1, c2 = m.Info.SearchCol2;
        QString a = text, b, c;
        // SearchCol1 and SearchCol2 are 1-based, and SearchCol2 is exclusive: for "abcdefgh" with
        // 3 and 6 this gives "ab", "cde" and "fgh". Without a valid pair (SearchCol1 of 0 or less,
        // or SearchCol2 not above it), the whole text is one normal run.
        if (c1 > 0 && c2 > c1) {
            a = text.left(c1 - 1);
            b = text.mid(c1 - 1, c2 - c1);
            c = text.mid(c2 - 1);
        }
        p->setPen(selected ? opt.palette.highlightedText().color() : opt.palette.text().color());
        QFont normal = opt.font, bold = opt.font;
        bold.setBold(true);
        int x = textRect.left() + 2;
        // Each run starts at x and moves x on by its width in its own font, so the bold run begins
        // where the normal run ended. Empty runs draw nothing.
        auto run = [&](const QString& s, const QFont& f) {
            if (s.isEmpty())
                return;
            p->setFont(f);
            QRect r(x, textRect.top(), textRect.right() - x, textRect.height());
            p->drawText(r, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, s);
            x += QFontMetrics(f).horizontalAdvance(s);
        };
        run(a, normal);
        run(b, bold);
        run(c, normal);
        // A focused row gets dotted frames around both the whole row and the text area.
        if (opt.state & QStyle::State_HasFocus) {
            p->setPen(QPen(opt.palette.text().color(), 1, Qt::DotLine));
            p->setBrush(Qt::NoBrush);
            p->drawRect(opt.rect.adjusted(0, 0, -1, -1));
            p->drawRect(textRect.adjusted(0, 0, -1, -1));
        }
        p->restore();
    }

private:
    TMessageList& model_;
};

} // namespace

MessageView::MessageView(TMessageList& model, QWidget* parent) : QListWidget(parent), model_(model)
{
    setItemDelegate(new MessageDelegate(model_, this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // A row the user picks becomes the model's selection. Any other route that changes the current
    // row must block signals, as refresh does.
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) { model_.select(row); });
}

void MessageView::refresh()
{
    // Without the blocker, clear and setCurrentRow would emit currentRowChanged and pass the
    // rebuilt rows back into model_.select.
    const QSignalBlocker block(this);
    clear();
    for (const auto& m : model_.items())
        addItem(QString::fromStdString(cp437ToUtf8(m.Text)));
    if (model_.selected() >= 0) {
        setCurrentRow(model_.selected());
        scrollToItem(item(model_.selected()));
    }
    // Repaints every row, so the delegate redraws from the model even where the item texts did not
    // change.
    viewport()->update();
}

} // namespace atov::ide

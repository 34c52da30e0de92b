#pragma once
// Small pieces of the window's strips: sunken captions, fixed labels and
// buttons as wide as their captions.
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace atov::ide {

// Buttons in the narrow strips of the Console page take the width of their
// caption, so that every caption fits at the window's default size.
inline void compact(QPushButton* b)
{
    b->ensurePolished();
    const int w = b->fontMetrics().horizontalAdvance(b->text()) + 14;
    b->setMinimumWidth(w);
    b->setMaximumWidth(w + 24);
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

inline QLabel* fixedLabel(const QString& text)
{
    auto* l = new QLabel(text);
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return l;
}

inline QLabel* sunken(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setMinimumWidth(80);
    return l;
}

} // namespace atov::ide

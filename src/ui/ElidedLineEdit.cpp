/*
 * Keeps the full text in a read-only line edit but paints a middle-elided copy when it does not
 * fit, while the tooltip follows the full text. TextArea gives the width used both for eliding and
 * for drawing, so the two agree.
 */
#include "ui/ElidedLineEdit.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

ElidedLineEdit::ElidedLineEdit(QWidget* parent) : QLineEdit(parent)
{
    setReadOnly(true);
    // Every text change, setText included, refreshes the tooltip with the whole text.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { setToolTip(text); });
}

QRect ElidedLineEdit::TextArea() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QMargins margins = textMargins();
    area = area.marginsRemoved(margins);
    // The edit's own inner margin on each side.
    constexpr int kInnerMargin = 2;
    // For example, a 200-pixel contents rect with no text margins leaves 196 pixels for the text.
    return area.adjusted(kInnerMargin, 0, -kInnerMargin, 0);
}

QString ElidedLineEdit::DisplayedText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, TextArea().width());
}

void ElidedLineEdit::paintEvent(QPaintEvent* event)
{
    const QString shown = DisplayedText();
    if (shown == text() || hasFocus()) {
        // Whole, or being read with the cursor: the edit as it is.
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter p(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &p, this);
    // The text colour comes from the disabled palette group when the edit is disabled, otherwise
    // from the active group.
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    p.drawText(TextArea(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

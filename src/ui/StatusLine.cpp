// SPDX-License-Identifier: Apache-2.0
#include "ui/StatusLine.h"

#include <QPainter>
#include <QTextOption>

#include <cmath>

namespace ui {

// Measures and paints the text from one cached line layout, so the height reported for a width
// matches what is drawn at it. Both paths call laidOut before reading m_laidOutHeight, which that
// call refreshes.
StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {}

const QTextLayout& StatusLine::laidOut(qreal width) const
{
    // The vertical part is dropped: paintEvent centres the lines itself.
    const Qt::Alignment alignment = this->alignment() & Qt::AlignHorizontal_Mask;
    if (m_laidOut && m_layout.text() == text() && m_laidOutWidth == width &&
        m_laidOutFont == font() && m_laidOutAlignment == alignment) {
        return m_layout;
    }
    m_layout.setText(text());
    m_layout.setFont(font());
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layout.setTextOption(option);
    const qreal leading = fontMetrics().leading();
    qreal height = 0;
    m_layout.beginLayout();
    for (QTextLine line = m_layout.createLine(); line.isValid(); line = m_layout.createLine()) {
        line.setLineWidth(width);
        // Leading goes above each line, the first included: with leading 2 and line height 14, two
        // lines start at 2 and 18 and total 32.
        height += leading;
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    m_layout.endLayout();
    m_laidOut = true;
    m_laidOutHeight = height;
    m_laidOutWidth = width;
    m_laidOutFont = font();
    m_laidOutAlignment = alignment;
    return m_layout;
}

int StatusLine::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    laidOut(width - margins.left() - margins.right());
    // Rounded up so that a fractional height does not cut the last line.
    return static_cast<int>(std::ceil(m_laidOutHeight)) + margins.top() + margins.bottom();
}

void StatusLine::paintEvent(QPaintEvent*)
{
    const QRect room = contentsRect();
    const QTextLayout& layout = laidOut(room.width());
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    // Text taller than the room starts at its top instead of above it.
    const qreal top = room.top() + std::max<qreal>(0, (room.height() - m_laidOutHeight) / 2);
    layout.draw(&painter, QPointF(room.left(), top));
}

} // namespace ui

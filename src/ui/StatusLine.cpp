#include "ui/StatusLine.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>

namespace ui {

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {}

qreal StatusLine::layOut(QTextLayout& layout, qreal width) const
{
    layout.setText(text());
    layout.setFont(font());
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const qreal leading = fontMetrics().leading();
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += leading;
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int StatusLine::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    QTextLayout layout;
    const qreal height = layOut(layout, width - margins.left() - margins.right());
    return static_cast<int>(std::ceil(height)) + margins.top() + margins.bottom();
}

void StatusLine::paintEvent(QPaintEvent*)
{
    const QRect room = contentsRect();
    QTextLayout layout;
    const qreal height = layOut(layout, room.width());
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const qreal top = room.top() + std::max<qreal>(0, (room.height() - height) / 2);
    layout.draw(&painter, QPointF(room.left(), top));
}

} // namespace ui

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QFont>
#include <QLabel>
#include <QTextLayout>

namespace ui {

// The status line: a label whose text wraps onto as many lines as it needs, at word boundaries
// where it can and inside a word (a long path) where it must, so that no part of a message is
// cut off. A text that fits one line stands vertically centred, as in a one-line label.
class StatusLine final : public QLabel {
    Q_OBJECT

public:
    explicit StatusLine(QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    // The height of the text's lines at width, in pixels.
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // text() broken into lines of width, and the lines' height in m_laidOutHeight. The lines
    // are kept until the text, the font, the alignment or the width changes: a run changes
    // the text a hundred times but paints the line far more often (the progress bar below it
    // overlaps it), and breaking it anew each time was most of the cost of those paints.
    const QTextLayout& laidOut(qreal width) const;

    mutable QTextLayout m_layout;
    mutable qreal m_laidOutHeight = 0;
    mutable bool m_laidOut = false;
    mutable qreal m_laidOutWidth = 0;
    mutable QFont m_laidOutFont;
    mutable Qt::Alignment m_laidOutAlignment;
};

} // namespace ui

#pragma once

#include <QLabel>

class QTextLayout;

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
    // Breaks text() into lines of width; returns their height.
    qreal layOut(QTextLayout& layout, qreal width) const;
};

} // namespace ui

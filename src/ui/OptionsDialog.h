// SPDX-License-Identifier: Apache-2.0
#pragma once

// The "Options…" dialog: how page numbers read (format, start, total), the size, colour and font
// of every operation's text, whether page numbers are drawn into the page, and how the main link
// goes to its page, with a preview of the first page's text as it is typed. Shown through
// Prompts::runOptions; the dialog itself has no modal loop of its own, so that tests fill it in.

#include "batch/RunInputs.h"

#include <QColor>
#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;
class QSpinBox;

namespace ui {

class OptionsDialog : public QDialog {
    Q_OBJECT

public:
    // The first page's text under a set of options, for the preview.
    using Preview = std::function<QString(const batch::RunOptions&)>;

    OptionsDialog(const batch::RunOptions& current, Preview preview, QWidget* parent = nullptr);

    // The options as the dialog holds them; nullopt while the format cannot be read (the OK
    // button is then disabled and the preview says why).
    std::optional<batch::RunOptions> options() const;
    // Puts the design's defaults back in every control.
    void reset();
    // The text colour the dialog holds; an invalid colour stands for the default, black.
    void setColour(const QColor& colour);

private:
    void fill(const batch::RunOptions& options);
    void refresh();
    void chooseColour();

    Preview m_preview;
    QLineEdit* m_format = nullptr;
    QLabel* m_previewText = nullptr;
    QLineEdit* m_start = nullptr;
    QLineEdit* m_total = nullptr;
    QCheckBox* m_across = nullptr;
    QSpinBox* m_size = nullptr;
    QPushButton* m_colourButton = nullptr;
    QComboBox* m_font = nullptr; // the default first, then the families; item data the family
    QCheckBox* m_flatten = nullptr;
    QComboBox* m_linkAction = nullptr;
    QColor m_colour; // invalid: black, the default
    QDialogButtonBox* m_buttons = nullptr;
};

// The options kept in settings under "options/" (format, start, total, size, colour, font,
// flatten, link action), so that they last from one start of the program to the next; the
// defaults for what is missing or cannot be read.
batch::RunOptions loadRunOptions(QSettings& settings);
void saveRunOptions(QSettings& settings, const batch::RunOptions& options);

} // namespace ui

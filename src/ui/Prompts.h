// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "batch/RunInputs.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace ui {

// Every modal prompt the window shows goes through this interface, so that tests can drive the
// real window with the answers queued in advance. Each call blocks until the user has answered;
// Escape answers as Cancel does (No for a question, "" for an input box).
class Prompts {
public:
    Prompts() = default;
    virtual ~Prompts() = default;
    Prompts(const Prompts&) = delete;
    Prompts& operator=(const Prompts&) = delete;

    // The full path of an existing file chosen by the user, offered with the given filter
    // ("Acrobat Files (*.pdf)"); nullopt when the user cancels.
    virtual std::optional<QString> openFileName(QWidget* parent, const QString& filter) = 0;
    // The full path to save to, as chosen by the user; nullopt when the user cancels. The dialog
    // starts in the folder of suggested with its file name filled in ("" suggests nothing). The
    // window saves to pdfSaveName of the path; a question about replacing an existing file is
    // asked about that name.
    virtual std::optional<QString> saveFileName(QWidget* parent, const QString& filter,
                                                const QString& suggested) = 0;
    // A question with the buttons Yes and No; true for Yes.
    virtual bool askYesNo(QWidget* parent, const QString& title, const QString& text) = 0;
    // A line of text typed by the user, starting from initial; "" when the user cancels.
    virtual QString inputBox(QWidget* parent, const QString& prompt, const QString& title,
                             const QString& initial) = 0;
    // A message with a single OK button.
    virtual void message(QWidget* parent, const QString& text) = 0;
    // The "Options…" dialog, starting from current; preview gives the first page's text under
    // the options as the user edits them. The options chosen, or nullopt when the user cancels.
    virtual std::optional<batch::RunOptions>
    runOptions(QWidget* parent, const batch::RunOptions& current,
                const std::function<QString(const batch::RunOptions&)>& preview) = 0;
};

// The file a path chosen in the save dialog is saved as: the path with ".pdf" added unless it
// already ends in ".pdf", in any case ("report.v2" is saved as "report.v2.pdf"). A folder is
// left as it is, for the save to say why it cannot write there.
QString pdfSaveName(const QString& chosen);

} // namespace ui

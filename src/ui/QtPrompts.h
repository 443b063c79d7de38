// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ui/Prompts.h"

namespace ui {

// The prompts as the user sees them: Qt's file dialogs, message boxes and input dialog.
class QtPrompts final : public Prompts {
public:
    QtPrompts() = default;

    std::optional<QString> openFileName(QWidget* parent, const QString& filter) override;
    std::optional<QString> saveFileName(QWidget* parent, const QString& filter,
                                        const QString& suggested) override;
    bool askYesNo(QWidget* parent, const QString& title, const QString& text) override;
    QString inputBox(QWidget* parent, const QString& prompt, const QString& title,
                     const QString& initial) override;
    void message(QWidget* parent, const QString& text) override;
    std::optional<batch::RunOptions>
    runOptions(QWidget* parent, const batch::RunOptions& current,
                const std::function<QString(const batch::RunOptions&)>& preview) override;
};

} // namespace ui

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ui/Prompts.h"

#include <QList>
#include <QQueue>
#include <QString>

#include <functional>
#include <optional>

// Prompts answered from queues filled by the test before it acts. Every prompt shown is recorded
// in order. A prompt with no answer queued for its kind fails the running test (and is answered
// as if cancelled: no file, No, "" or OK), and answers still queued when the object is destroyed
// fail it again, so a test notices both a prompt too many and a prompt that never came.
class ScriptedPrompts final : public ui::Prompts {
public:
    enum class Kind { OpenFileName, SaveFileName, YesNo, Input, Message, Options };

    // One prompt as shown: title and text where the kind has them, the file filter of the file
    // dialogs, the initial text of an input box or the path the save dialog suggests.
    struct Shown {
        Kind kind;
        QString title;
        QString text;
        QString filter;
        QString initial;
    };

    ScriptedPrompts() = default;
    ~ScriptedPrompts() override;

    // nullopt answers the dialog with Cancel.
    void setNextOpenFileName(std::optional<QString> path);
    void setNextSaveFileName(std::optional<QString> path);
    void setNextYesNo(bool yes);
    // "" answers the input box as Cancel does.
    void setNextInput(QString text);
    // whileShown, when given, runs while the message is up: the test looks at the window as the
    // user sees it behind the message.
    void expectMessage(std::function<void()> whileShown = {});
    // The options dialog's answer (nullopt: Cancel). The preview it was given is kept: what it
    // showed for the options it started from is in shown()'s text.
    void setNextOptions(std::optional<batch::RunOptions> options);

    // Every prompt shown so far, in order.
    const QList<Shown>& shown() const { return m_shown; }
    // The number of answers still queued, all kinds together.
    qsizetype pending() const;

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

private:
    void unscripted(const char* kind, const QString& text);

    QQueue<std::optional<QString>> m_openFileNames;
    QQueue<std::optional<QString>> m_saveFileNames;
    QQueue<bool> m_yesNo;
    QQueue<QString> m_inputs;
    QQueue<std::function<void()>> m_messages;
    QQueue<std::optional<batch::RunOptions>> m_options;
    QList<Shown> m_shown;
};

// SPDX-License-Identifier: Apache-2.0
#include "ScriptedPrompts.h"

#include <QTest>

// Six first-in, first-out queues, one per kind of prompt, stand in for the user. The setNext
// functions and expectMessage add to a queue. Each prompt function appends an entry to m_shown,
// then takes the oldest answer from its own queue, or reports through unscripted and returns what
// a cancelled dialog would. As the queues are independent, answers must be queued in the right
// order only within a kind; the order between kinds shows in m_shown alone.
ScriptedPrompts::~ScriptedPrompts()
{
    if (pending() != 0) {
        const QByteArray text = QStringLiteral("%1 scripted prompt answer(s) were never asked for")
                                    .arg(pending())
                                    .toUtf8();
        // qFail marks the running test as failed and returns, unlike the QFAIL macro, which would
        // also leave the function.
        QTest::qFail(text.constData(), __FILE__, __LINE__);
    }
}

void ScriptedPrompts::setNextOpenFileName(std::optional<QString> path)
{
    m_openFileNames.enqueue(std::move(path));
}

void ScriptedPrompts::setNextSaveFileName(std::optional<QString> path)
{
    m_saveFileNames.enqueue(std::move(path));
}

void ScriptedPrompts::setNextYesNo(bool yes)
{
    m_yesNo.enqueue(yes);
}

void ScriptedPrompts::setNextInput(QString text)
{
    m_inputs.enqueue(std::move(text));
}

void ScriptedPrompts::expectMessage(std::function<void()> whileShown)
{
    m_messages.enqueue(std::move(whileShown));
}

void ScriptedPrompts::setNextOptions(std::optional<batch::RunOptions> options)
{
    m_options.enqueue(std::move(options));
}

qsizetype ScriptedPrompts::pending() const
{
    return m_openFileNames.size() + m_saveFileNames.size() + m_yesNo.size() + m_inputs.size() +
           m_messages.size() + m_options.size();
}

std::optional<QString> ScriptedPrompts::openFileName(QWidget*, const QString& filter)
{
    // Recorded before the queue is looked at, so that shown() also holds a prompt that had no
    // answer.
    m_shown.append({Kind::OpenFileName, {}, {}, filter, {}});
    if (m_openFileNames.isEmpty()) {
        unscripted("open dialog", filter);
        return std::nullopt;
    }
    return m_openFileNames.dequeue();
}

std::optional<QString> ScriptedPrompts::saveFileName(QWidget*, const QString& filter,
                                                     const QString& suggested)
{
    m_shown.append({Kind::SaveFileName, {}, {}, filter, suggested});
    if (m_saveFileNames.isEmpty()) {
        unscripted("save dialog", filter);
        return std::nullopt;
    }
    return m_saveFileNames.dequeue();
}

bool ScriptedPrompts::askYesNo(QWidget*, const QString& title, const QString& text)
{
    m_shown.append({Kind::YesNo, title, text, {}, {}});
    if (m_yesNo.isEmpty()) {
        unscripted("yes/no question", text);
        return false;
    }
    return m_yesNo.dequeue();
}

QString ScriptedPrompts::inputBox(QWidget*, const QString& prompt, const QString& title,
                                  const QString& initial)
{
    m_shown.append({Kind::Input, title, prompt, {}, initial});
    if (m_inputs.isEmpty()) {
        unscripted("input box", prompt);
        return QString();
    }
    return m_inputs.dequeue();
}

void ScriptedPrompts::message(QWidget*, const QString& text)
{
    m_shown.append({Kind::Message, {}, text, {}, {}});
    if (m_messages.isEmpty()) {
        unscripted("message", text);
        return;
    }
    // The entry leaves the queue before it runs, so whileShown may itself queue or raise another
    // message. expectMessage() without an argument queues an empty function, and calling that
    // would throw.
    if (const std::function<void()> whileShown = m_messages.dequeue()) {
        whileShown();
    }
}

std::optional<batch::RunOptions>
ScriptedPrompts::runOptions(QWidget*, const batch::RunOptions& current,
                             const std::function<QString(const batch::RunOptions&)>& preview)
{
    // The preview is worked out here even if no answer is queued; without a preview function the
    // recorded text is empty.
    m_shown.append({Kind::Options, {}, preview ? preview(current) : QString(), {}, {}});
    if (m_options.isEmpty()) {
        unscripted("options dialog", QString());
        return std::nullopt;
    }
    return m_options.dequeue();
}

void ScriptedPrompts::unscripted(const char* kind, const QString& text)
{
    const QByteArray failure =
        QStringLiteral("unscripted %1: \"%2\"").arg(QLatin1String(kind), text).toUtf8();
    QTest::qFail(failure.constData(), __FILE__, __LINE__);
}

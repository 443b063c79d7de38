// SPDX-License-Identifier: Apache-2.0
#pragma once

// The view and the questions of a run for the batch tests: owns the run's progress model,
// records every status text and bar the run shows, answers the questions from a queue (failing
// the test when one is asked unscripted, or answers are left over) and records the messages.

#include "batch/Progress.h"
#include "batch/RunQuestions.h"
#include "batch/Session.h"

#include <QStringList>
#include <QTest>

#include <deque>
#include <string>
#include <vector>

class RecordingRun : public batch::ProgressView, public batch::RunQuestions {
public:
    // The bar as the run finds it; the status line starts empty.
    explicit RecordingRun(float minimum = 0, float maximum = 100, float value = 0)
        : progress(*this, "", minimum, maximum, value)
    {
    }
    ~RecordingRun() override
    {
        if (!answers.empty() || !goOn.empty()) {
            QTest::qFail("answers were left over", __FILE__, __LINE__);
        }
    }

    batch::RunOutcome run(batch::Session& session, const batch::RunInputs& inputs)
    {
        return session.run(inputs, progress, *this);
    }

    void showStatus(const std::string& text) override { statuses << QString::fromStdString(text); }
    void showProgress(float minimum, float maximum, float value) override
    {
        bars << bar(minimum, maximum, value);
    }
    std::string tocPage() override { return answer("tocPage"); }
    std::string linkText() override { return answer("linkText"); }
    bool proceedDespite(const std::string& warning) override
    {
        asked << "proceedDespite";
        warnings << QString::fromStdString(warning);
        if (goOn.empty()) {
            QTest::qFail("a warning was asked about that nobody scripted", __FILE__, __LINE__);
            return false;
        }
        const bool next = goOn.front();
        goOn.pop_front();
        return next;
    }
    void message(const std::string& text) override { messages << QString::fromStdString(text); }

    // A bar as bars lists it: "0-4 2" is the value 2 in the range 0 to 4.
    static QString bar(float minimum, float maximum, float value)
    {
        return QString::number(minimum) + "-" + QString::number(maximum) + " " +
               QString::number(value);
    }

    // The percentages the status line showed, in order ("25", "", "100").
    QStringList percentages() const
    {
        QStringList shown;
        for (const QString& status : statuses) {
            if (status.endsWith("% Completed")) {
                shown << status.mid(8, status.size() - 8 - 11);
            }
        }
        return shown;
    }

    batch::Progress progress;
    QStringList statuses;
    QStringList bars;
    QStringList asked; // "tocPage", "linkText", "proceedDespite", in the order asked
    QStringList messages;
    QStringList warnings; // what proceedDespite was asked about
    std::deque<std::string> answers;
    std::deque<bool> goOn; // the answers to proceedDespite

private:
    std::string answer(const char* question)
    {
        asked << question;
        if (answers.empty()) {
            QTest::qFail("a question was asked that nobody scripted", __FILE__, __LINE__);
            return "";
        }
        std::string next = answers.front();
        answers.pop_front();
        return next;
    }
};

inline QStringList toQt(const std::vector<std::string>& lines)
{
    QStringList list;
    for (const std::string& line : lines) {
        list << QString::fromStdString(line);
    }
    return list;
}

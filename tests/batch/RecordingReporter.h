#pragma once

// A reporter for the batch tests: keeps the progress bar as a plain model, records every status
// text and progress value it is given, answers the input boxes from a queue (failing the test
// when one is asked unscripted) and records the messages shown.

#include "batch/RunReporter.h"

#include <QStringList>
#include <QTest>

#include <deque>
#include <string>

class RecordingReporter : public batch::RunReporter {
public:
    ~RecordingReporter() override
    {
        if (!answers.empty()) {
            QTest::qFail("input box answers were left over", __FILE__, __LINE__);
        }
    }

    void setStatus(const std::string& text) override { statuses << QString::fromStdString(text); }
    void setProgressRange(float low, float high) override
    {
        minimum = low;
        maximum = high;
        ranges << QString::number(low) + "-" + QString::number(high);
    }
    void setProgressValue(float v) override
    {
        value = v;
        values << v;
    }
    float progressMinimum() const override { return minimum; }
    float progressMaximum() const override { return maximum; }
    float progressValue() const override { return value; }
    std::string inputBox(const std::string& prompt, const std::string& title,
                         const std::string& initial) override
    {
        prompts << QString::fromStdString(prompt + " | " + title + " | " + initial);
        if (answers.empty()) {
            QTest::qFail("an input box was asked that nobody scripted", __FILE__, __LINE__);
            return "";
        }
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void message(const std::string& text) override { messages << QString::fromStdString(text); }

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

    float minimum = 0;
    float maximum = 100;
    float value = 0;
    QStringList statuses;
    QStringList ranges;
    QList<float> values;
    QStringList prompts;
    QStringList messages;
    std::deque<std::string> answers;
};

inline QStringList toQt(const std::vector<std::string>& lines)
{
    QStringList list;
    for (const std::string& line : lines) {
        list << QString::fromStdString(line);
    }
    return list;
}

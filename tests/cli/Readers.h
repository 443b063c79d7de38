// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs the readers that check the command line's output independently (pdf.js and pypdf through
// the scripts in readers/, poppler's and MuPDF's tools) and reads what they print.

#include "BatchProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

namespace cli_test {

// Runs a reader and waits up to two minutes; its output as UTF-8, or the exit code -1 when it
// could not run.
inline Result runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return {-1, {}, program + " did not run: " + process.errorString()};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// What a reader printed as JSON; fails the test (and gives null) when it failed.
inline QJsonDocument readerJson(const QString& program, const QStringList& arguments)
{
    const Result result = runTool(program, arguments);
    if (result.exitCode != 0) {
        QTest::qFail(qPrintable(program + " failed: " + result.err), __FILE__, __LINE__);
        return {};
    }
    return QJsonDocument::fromJson(result.out.toUtf8());
}

// What a reader says each field holds: the "values" of its JSON; {} (and a failed test) when it
// failed.
inline QJsonObject readerValues(const QString& program, const QStringList& arguments)
{
    return readerJson(program, arguments).object()["values"].toObject();
}

} // namespace cli_test

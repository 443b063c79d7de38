#pragma once

// Runs the built tessarn-batch (its path comes from the build as TESSARN_BATCH) and reads files
// back, for the command line's end-to-end tests.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace cli_test {

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs tessarn-batch with arguments and waits up to two minutes. A crash or a hang leaves the
// exit code at -1, which fails every comparison.
inline Result runBatch(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(TESSARN_BATCH), arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return {-1, {}, QString::fromUtf8(process.readAllStandardError())};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// The bytes of the file at path; empty when it cannot be read.
inline QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace cli_test

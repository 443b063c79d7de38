#pragma once

// Runs the built tessarn-batch (its path comes from the build as TESSARN_BATCH) and reads files
// back, for the command line's end-to-end tests.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace cli_test {

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// How runBatch starts tessarn-batch: what it reads on stdin, and as whom.
struct Start {
    QByteArray standardInput; // written to its stdin, which is then closed
    bool asNobody = false;    // run as user nobody (the tests then run as root)
};

// Runs tessarn-batch with arguments and waits up to two minutes. A crash or a hang leaves the
// exit code at -1, which fails every comparison. stdout is kept as bytes in outBytes too, for a
// PDF written there.
struct Run : Result {
    QByteArray outBytes;
};

inline Run runBatch(const QStringList& arguments, const Start& start = {})
{
    QProcess process;
    if (start.asNobody) {
        process.setChildProcessModifier([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(127);
            }
        });
    }
    process.start(QStringLiteral(TESSARN_BATCH), arguments);
    process.write(start.standardInput);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return {{-1, {}, QString::fromUtf8(process.readAllStandardError())}, {}};
    }
    const QByteArray out = process.readAllStandardOutput();
    return {{process.exitCode(), QString::fromUtf8(out),
             QString::fromUtf8(process.readAllStandardError())},
            out};
}

// The bytes of the file at path; empty when it cannot be read.
inline QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes bytes to path; a fixture that cannot be written ends the test program, as nothing
// after it would mean anything.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
}

} // namespace cli_test

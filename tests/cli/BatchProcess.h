// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs the built tessarn-batch (its path comes from the build as TESSARN_BATCH) and reads files
// back, for the command line's end-to-end tests.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

#include <vector>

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
    QString appendOutputTo;   // stdout appended to this file (>>) instead of read
    rlim_t fileSizeLimit = 0; // ulimit -f in bytes; 0 for none
    QStringList environment;  // NAME=value set for it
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
    process.setChildProcessModifier([asNobody = start.asNobody, limit = start.fileSizeLimit] {
        if (limit != 0) {
            rlimit fileSize{};
            ::getrlimit(RLIMIT_FSIZE, &fileSize);
            fileSize.rlim_cur = limit;
            ::setrlimit(RLIMIT_FSIZE, &fileSize);
        }
        if (asNobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(127);
        }
    });
    if (!start.appendOutputTo.isEmpty()) {
        process.setStandardOutputFile(start.appendOutputTo, QIODevice::Append);
    }
    if (!start.environment.isEmpty()) {
        process.setEnvironment(QProcess::systemEnvironment() + start.environment);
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

// The processes whose parent is pid, as /proc lists them.
inline std::vector<pid_t> childrenOf(qint64 pid)
{
    std::vector<pid_t> children;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t candidate = entry.toInt(&number);
        QFile stat("/proc/" + entry + "/stat");
        if (!number || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (name) state ppid ...": the name may hold anything, so fields count from its end.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == pid) {
            children.push_back(candidate);
        }
    }
    return children;
}

// The state letter of process pid ('T' stopped, 'Z' a zombie), '-' once it is gone.
inline char processState(qint64 pid)
{
    QFile stat("/proc/" + QString::number(pid) + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) {
        return '-';
    }
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && end + 2 < line.size() ? line[end + 2] : '-';
}

// Waits up to two minutes for process pid to be in one of states ('-' for gone); whether it
// came to be.
inline bool waitForState(qint64 pid, const QByteArray& states)
{
    for (int i = 0; i < 12000; ++i) {
        if (states.contains(processState(pid))) {
            return true;
        }
        QThread::msleep(10);
    }
    return false;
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

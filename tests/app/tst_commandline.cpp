// SPDX-License-Identifier: Apache-2.0
// The window's command line, from outside the program: --help and --version print and end the
// program without a display, as desktop programs do; an option the program does not know is
// refused before any window is shown.

#include "tessarn/Version.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

class tst_CommandLine : public QObject {
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
};

void tst_CommandLine::answers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display"); // started where Qt finds a platform to show windows on
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // how standard output starts
    QTest::addColumn<QString>("err"); // what standard error holds

    const QString program = QStringLiteral(TESSARN_PROGRAM);
    const QString usage = "Usage: " + program + " [options] [FILE]\n";
    const QString version = QStringLiteral("tessarn %1\n").arg(tessarn::kVersion);
    QTest::newRow("--help") << QStringList{"--help"} << false << 0 << usage << "";
    QTest::newRow("-h") << QStringList{"-h"} << false << 0 << usage << "";
    QTest::newRow("--help after Qt's options")
        << QStringList{"-platform", "offscreen", "--help"} << false << 0 << usage << "";
    QTest::newRow("--help with a file")
        << QStringList{"report.pdf", "--help"} << false << 0 << usage << "";
    QTest::newRow("--version") << QStringList{"--version"} << false << 0 << version << "";
    QTest::newRow("-v") << QStringList{"-v"} << false << 0 << version << "";
    QTest::newRow("an unknown option") << QStringList{"--pages", "report.pdf"} << true << 1 << ""
                                       << "Unknown option 'pages'.";
}

void tst_CommandLine::answers()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    if (display) {
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    } else {
        environment.remove("QT_QPA_PLATFORM");
    }
    QProcess tessarn;
    tessarn.setProcessEnvironment(environment);
    tessarn.start(QStringLiteral(TESSARN_PROGRAM), arguments);
    QVERIFY(tessarn.waitForFinished(30000));
    const QString stdOut = QString::fromLocal8Bit(tessarn.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(tessarn.readAllStandardError());

    QCOMPARE(tessarn.exitStatus(), QProcess::NormalExit);
    QVERIFY2(tessarn.exitCode() == status, qPrintable(stdOut + stdErr));
    if (out.isEmpty()) {
        QCOMPARE(stdOut, QString());
    } else {
        QVERIFY2(stdOut.startsWith(out), qPrintable(stdOut));
    }
    if (err.isEmpty()) {
        QCOMPARE(stdErr, QString());
    } else {
        QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
    }
    if (out.startsWith("Usage")) {
        // Every option and the file are described.
        for (const char* part : {"-h, --help", "-v, --version", "FILE"}) {
            QVERIFY2(stdOut.contains(QLatin1String(part)), part);
        }
    }
}

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"

// SPDX-License-Identifier: Apache-2.0
// The real dialogs behind the prompts, answered from the keyboard as a user answers them: the key
// goes to whatever has the focus once the dialog is up, so a dialog that does not take the focus
// fails here too.

#include "ui/QtPrompts.h"

#include "FakeAutomation.h"
#include "ui/frmMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Runs act on the next modal dialog as soon as it is shown and has the focus.
void whenDialogShown(std::function<void(QWidget*)> act)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act = std::move(act)] {
        QWidget* dialog = QApplication::activeModalWidget();
        QWidget* focus = QApplication::focusWidget();
        if (dialog == nullptr || focus == nullptr || focus->window() != dialog) {
            return;
        }
        timer->deleteLater();
        timer->stop();
        act(dialog);
    });
    timer->start(10);
}

// A key pressed where the focus is, as the keyboard delivers it.
void pressKey(Qt::Key key)
{
    QTest::keyClick(QApplication::focusWidget(), key);
}

} // namespace

class tst_QtPrompts : public QObject {
    Q_OBJECT

private slots:
    void keys_data();
    void keys();
    void saveDialogStartsAtTheDocument();
    void saveDialogAddsPdf_data();
    void saveDialogAddsPdf();
    void escapeOnTheWindowsQuestion();
};

void tst_QtPrompts::keys_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("answer");

    QTest::newRow("open dialog, Escape") << "open" << int(Qt::Key_Escape) << "cancelled";
    QTest::newRow("save dialog, Escape") << "save" << int(Qt::Key_Escape) << "cancelled";
    QTest::newRow("question, Escape") << "question" << int(Qt::Key_Escape) << "no";
    QTest::newRow("question, Enter") << "question" << int(Qt::Key_Return) << "yes";
    QTest::newRow("input box, Escape") << "input" << int(Qt::Key_Escape) << "";
    QTest::newRow("input box, Enter") << "input" << int(Qt::Key_Return) << "Main";
    QTest::newRow("message, Escape") << "message" << int(Qt::Key_Escape) << "closed";
    QTest::newRow("message, Enter") << "message" << int(Qt::Key_Return) << "closed";
}

void tst_QtPrompts::keys()
{
    QFETCH(QString, prompt);
    QFETCH(int, key);
    QFETCH(QString, answer);

    ui::QtPrompts prompts;
    const QString filter = QStringLiteral("Acrobat Files (*.pdf)");
    whenDialogShown([key](QWidget*) { pressKey(static_cast<Qt::Key>(key)); });
    const auto path = [](const std::optional<QString>& chosen) {
        return chosen ? *chosen : QStringLiteral("cancelled");
    };
    QString got;
    if (prompt == "open") {
        got = path(prompts.openFileName(nullptr, filter));
    } else if (prompt == "save") {
        got = path(prompts.saveFileName(nullptr, filter, QDir::temp().filePath("report.pdf")));
    } else if (prompt == "question") {
        got = prompts.askYesNo(nullptr, "Save PDF?", "Do you wish to save?") ? "yes" : "no";
    } else if (prompt == "input") {
        got = prompts.inputBox(nullptr, "What text?", "TOC Page?", "Main");
    } else {
        prompts.message(nullptr, "Done");
        got = "closed";
    }
    QCOMPARE(got, answer);
}

void tst_QtPrompts::saveDialogStartsAtTheDocument()
{
    // The dialog opens in the document's folder with its name; a name typed without an
    // extension is saved as a PDF.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString document = dir.filePath("report.pdf");
    QString startFolder;
    QString startName;
    whenDialogShown([&](QWidget* shown) {
        auto* dialog = qobject_cast<QFileDialog*>(shown);
        if (dialog == nullptr) {
            return;
        }
        startFolder = dialog->directory().absolutePath();
        if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) {
            startName = name->text();
            name->setText("copy");
        }
        static_cast<QDialog*>(dialog)->accept(); // what the Save button does
    });
    ui::QtPrompts prompts;
    const auto chosen = prompts.saveFileName(nullptr, "Acrobat Files (*.pdf)", document);
    QCOMPARE(startFolder, QDir(dir.path()).absolutePath());
    QCOMPARE(startName, QStringLiteral("report.pdf"));
    QCOMPARE(chosen, std::optional<QString>(dir.filePath("copy.pdf")));
}

void tst_QtPrompts::saveDialogAddsPdf_data()
{
    QTest::addColumn<QString>("existing"); // a file already in the folder, "" for none
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("replace"); // the answer to "already exists", "" when not asked
    QTest::addColumn<QString>("chosen");  // "" when the save is cancelled

    QTest::newRow("another extension") << ""
                                       << "report.v2"
                                       << ""
                                       << "report.v2.pdf";
    QTest::newRow(".PDF") << ""
                          << "report.PDF"
                          << ""
                          << "report.PDF";
    // The question is about the file that will be written, not the name as typed.
    QTest::newRow("the name typed exists") << "report.v2"
                                           << "report.v2"
                                           << ""
                                           << "report.v2.pdf";
    QTest::newRow("replaced") << "report.v2.pdf"
                              << "report.v2"
                              << "Yes"
                              << "report.v2.pdf";
    QTest::newRow("not replaced, then cancelled") << "report.v2.pdf"
                                                  << "report.v2"
                                                  << "No"
                                                  << "";
}

void tst_QtPrompts::saveDialogAddsPdf()
{
    QFETCH(QString, existing);
    QFETCH(QString, typed);
    QFETCH(QString, replace);
    QFETCH(QString, chosen);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!existing.isEmpty()) {
        QFile file(dir.filePath(existing));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    QString asked;
    bool askedAgain = false;
    whenDialogShown([&](QWidget* shown) {
        if (auto* name = shown->findChild<QLineEdit*>("fileNameEdit")) {
            name->setText(typed);
        }
        if (!replace.isEmpty()) {
            whenDialogShown([&](QWidget* question) {
                auto* box = qobject_cast<QMessageBox*>(question);
                QVERIFY(box != nullptr);
                asked = box->text();
                if (replace == "No") {
                    // Back to the dialog, which the user then cancels.
                    whenDialogShown([&](QWidget*) {
                        askedAgain = true;
                        pressKey(Qt::Key_Escape);
                    });
                }
                box->button(replace == "Yes" ? QMessageBox::Yes : QMessageBox::No)->click();
            });
        }
        static_cast<QDialog*>(shown)->accept(); // what the Save button does
    });
    ui::QtPrompts prompts;
    const auto path = prompts.saveFileName(nullptr, "Acrobat Files (*.pdf)", dir.filePath("a.pdf"));

    QCOMPARE(path, chosen.isEmpty() ? std::nullopt : std::optional<QString>(dir.filePath(chosen)));
    QCOMPARE(asked, replace.isEmpty() ? QString()
                                      : typed + ".pdf already exists.\nDo you want to replace it?");
    QCOMPARE(askedAgain, replace == "No");
    if (!existing.isEmpty()) {
        QFile file(dir.filePath(existing));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kept"));
    }
}

void tst_QtPrompts::escapeOnTheWindowsQuestion()
{
    // "Close PDF" on the real window with the real prompts: Escape on "Do you wish to save?"
    // closes the document without the save dialog.
    fakes::FakeObjectFactory factory;
    ui::QtPrompts prompts;
    ui::frmMain window(prompts, &factory);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.openDocument("/docs/report.pdf");
    auto* button = window.findChild<QPushButton*>("cmdOpen");
    QCOMPARE(button->text(), QStringLiteral("Close PDF"));
    factory.state().takeLog();

    QString asked;
    whenDialogShown([&asked](QWidget* dialog) {
        asked = dialog->windowTitle();
        pressKey(Qt::Key_Escape);
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(asked, QStringLiteral("Save PDF?"));
    QCOMPARE(button->text(), QStringLiteral("Open PDF"));
    const std::vector<std::string> log = factory.state().takeLog();
    QCOMPARE(log.front(), std::string("Close"));
    QVERIFY(std::none_of(log.begin(), log.end(),
                         [](const std::string& call) { return call.rfind("Save", 0) == 0; }));
}

QTEST_MAIN(tst_QtPrompts)
#include "tst_qtprompts.moc"

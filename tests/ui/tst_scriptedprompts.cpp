// SPDX-License-Identifier: Apache-2.0
#include "ScriptedPrompts.h"

#include <QTest>

// The window's tests rely on ScriptedPrompts to notice a prompt too many or too few; these
// check that it does.
class tst_ScriptedPrompts : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the slots in this order and builds a new ScriptedPrompts inside each, so no
    // queued answer carries over from one to the next.
    void answersInOrderAndRecords();
    void unscriptedPromptFails();
    void leftOverAnswerFails();
};

void tst_ScriptedPrompts::answersInOrderAndRecords()
{
    using Kind = ScriptedPrompts::Kind;
    ScriptedPrompts prompts;
    prompts.setNextOpenFileName(QStringLiteral("/docs/a.pdf"));
    // An absent name is an answer in its own right: it counts towards pending() and comes back as
    // an empty optional from the second openFileName() call.
    prompts.setNextOpenFileName(std::nullopt);
    prompts.setNextSaveFileName(QStringLiteral("/docs/b.pdf"));
    prompts.setNextYesNo(true);
    prompts.setNextYesNo(false);
    prompts.setNextInput(QStringLiteral("12"));
    bool messageUp = false;
    prompts.expectMessage([&messageUp] { messageUp = true; });
    // Two names to open, one to save, two yes/no answers, one input and one expected message make
    // 7; a message counts although it returns nothing.
    QCOMPARE(prompts.pending(), 7);

    const QString filter = QStringLiteral("Acrobat Files (*.pdf)");
    QCOMPARE(prompts.openFileName(nullptr, filter), std::optional<QString>("/docs/a.pdf"));
    QCOMPARE(prompts.openFileName(nullptr, filter), std::nullopt);
    QCOMPARE(prompts.askYesNo(nullptr, QStringLiteral("Save PDF?"), QStringLiteral("Save?")), true);
    // The save name was queued before both yes/no answers yet is asked for between them. Order
    // therefore holds within one kind of prompt, not across kinds.
    QCOMPARE(prompts.saveFileName(nullptr, filter, QStringLiteral("/docs/a.pdf")),
             std::optional<QString>("/docs/b.pdf"));
    QCOMPARE(prompts.askYesNo(nullptr, QStringLiteral("T"), QStringLiteral("Again?")), false);
    QCOMPARE(prompts.inputBox(nullptr, QStringLiteral("Page?"), QStringLiteral("TOC Page?"),
                              QStringLiteral("0")),
             QStringLiteral("12"));
    // The callback must wait for message() itself; running it already in expectMessage() would
    // fail here.
    QVERIFY(!messageUp);
    prompts.message(nullptr, QStringLiteral("Done"));
    QVERIFY(messageUp);
    QCOMPARE(prompts.pending(), 0);

    const QList<ScriptedPrompts::Shown>& shown = prompts.shown();
    // A failed QCOMPARE leaves the function, so this size check also keeps the indexing below
    // within range.
    QCOMPARE(shown.size(), 7);
    const QList<Kind> kinds = {Kind::OpenFileName, Kind::OpenFileName, Kind::YesNo,
                               Kind::SaveFileName, Kind::YesNo,        Kind::Input,
                               Kind::Message};
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QCOMPARE(shown[i].kind, kinds[i]);
    }
    QCOMPARE(shown[0].filter, filter);
    QCOMPARE(shown[2].title, QStringLiteral("Save PDF?"));
    QCOMPARE(shown[2].text, QStringLiteral("Save?"));
    QCOMPARE(shown[3].initial, QStringLiteral("/docs/a.pdf"));
    // inputBox() takes the text before the title, while askYesNo() takes the title first; these
    // two lines catch a swap in the record.
    QCOMPARE(shown[5].text, QStringLiteral("Page?"));
    QCOMPARE(shown[5].title, QStringLiteral("TOC Page?"));
    QCOMPARE(shown[5].initial, QStringLiteral("0"));
    QCOMPARE(shown[6].text, QStringLiteral("Done"));
}

void tst_ScriptedPrompts::unscriptedPromptFails()
{
    ScriptedPrompts prompts;
    prompts.setNextYesNo(true);
    // The expected failure has to come from a check inside inputBox(). Without one, the QCOMPARE
    // below would pass while a failure is expected and be reported as XPASS.
    QEXPECT_FAIL("", "a prompt nobody scripted fails the test", Continue);
    // The one answer queued is for a question, not for an input box.
    QCOMPARE(prompts.inputBox(nullptr, QStringLiteral("Text?"), QStringLiteral("T"),
                              QStringLiteral("Main")),
             QString());
    // The unscripted prompt is still recorded, and it must leave the yes/no answer queued. The
    // next line collects that answer, so nothing is left over for the destructor to report.
    QCOMPARE(prompts.shown().size(), 1);
    QVERIFY(prompts.askYesNo(nullptr, QStringLiteral("T"), QStringLiteral("Sure?")));
}

void tst_ScriptedPrompts::leftOverAnswerFails()
{
    // Held by pointer so that reset() can run the destructor inside this function, after the
    // expectation is set.
    auto prompts = std::make_unique<ScriptedPrompts>();
    prompts->setNextSaveFileName(QStringLiteral("/docs/never.pdf"));
    QEXPECT_FAIL("", "an answer never asked for fails the test", Continue);
    prompts.reset();
    // Passes once the destructor's failure has used up the expectation, and reports XPASS,
    // a failure, if the destructor let the answer go unnoticed.
    QVERIFY(true);
}

QTEST_GUILESS_MAIN(tst_ScriptedPrompts)
#include "tst_scriptedprompts.moc"

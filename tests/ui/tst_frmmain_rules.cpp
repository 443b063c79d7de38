// SPDX-License-Identifier: Apache-2.0
// The window on documents that set rules, over the real engine: a warning about a promise of the
// document (a PDF/A claim, an XFA form) is asked as a Yes/No question before the run, Yes adding
// the fields and No leaving the document as it was; a document that refuses the fields says why
// in the message box without asking anything else.

#include "PdfFixtures.h"
#include "RuleFixtures.h"
#include "ScriptedPrompts.h"
#include "WindowDriver.h"
#include "batch/BatchRun.h"
#include "batch/Operation.h"
#include "engine/qpdf/QpdfObjectFactory.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <string>

namespace {

using batch::BatchOperation;

using Maker = std::function<std::string(const std::string& dir, const std::string& plain)>;

QList<ScriptedPrompts::Shown> shownOf(const ScriptedPrompts& prompts, ScriptedPrompts::Kind kind)
{
    QList<ScriptedPrompts::Shown> result;
    for (const auto& prompt : prompts.shown()) {
        if (prompt.kind == kind) {
            result.append(prompt);
        }
    }
    return result;
}

} // namespace

Q_DECLARE_METATYPE(Maker)
Q_DECLARE_METATYPE(BatchOperation)

class tst_frmMainRules : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void warnings_data();
    void warnings();
    void refusal();
    void lockOnLastPage();

private:
    QTemporaryDir m_dir;
    std::string m_plain;
};

void tst_frmMainRules::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_plain = fixtures::rules::plain(m_dir.path().toStdString());
}

void tst_frmMainRules::warnings_data()
{
    QTest::addColumn<Maker>("fixture");
    QTest::addColumn<BatchOperation>("operation");
    QTest::addColumn<QString>("warning"); // after the file name; "" when nothing is asked
    QTest::addColumn<bool>("yes");

    using namespace fixtures::rules;
    const Maker pdfa = [](const std::string& dir, const std::string& plain) {
        return claimingPdfA(dir, plain, 3, "U");
    };
    // Links bring JavaScript and Helvetica captions; page numbers are drawn in an embedded font.
    const QString pdfaWarning = " claims PDF/A-3U conformance, which forbids JavaScript actions "
                                "and fonts that are not embedded: with the new fields that claim "
                                "would be false.";
    const Maker xfa = [](const std::string& dir, const std::string& plain) {
        return withXfa(dir, plain, XfaForm::Array);
    };
    const QString xfaWarning = " holds an XFA form: viewers that show the XFA form do not show "
                               "the new fields. The XFA form is kept as it is.";
    const auto links = BatchOperation::InsertPrintLink;
    const auto numbers = BatchOperation::InsertPageNumbers;
    QTest::newRow("PDF/A, links, Yes") << pdfa << links << pdfaWarning << true;
    QTest::newRow("PDF/A, links, No") << pdfa << links << pdfaWarning << false;
    QTest::newRow("PDF/A, page numbers: nothing asked") << pdfa << numbers << QString() << true;
    QTest::newRow("XFA, No") << xfa << numbers << xfaWarning << false;
}

void tst_frmMainRules::warnings()
{
    QFETCH(Maker, fixture);
    QFETCH(BatchOperation, operation);
    QFETCH(QString, warning);
    QFETCH(bool, yes);

    const QString input = QString::fromStdString(fixture(m_dir.path().toStdString(), m_plain));
    engine::QpdfObjectFactory factory;
    WindowDriver job(&factory);
    job.open(input);
    job.placement(".25", "inches", "left", ".25", "inches", "bottom");
    if (!warning.isEmpty()) {
        job.prompts.setNextYesNo(yes);
    }
    job.run(operation, "1", "3");

    const auto asked = shownOf(job.prompts, ScriptedPrompts::Kind::YesNo);
    QCOMPARE(asked.size(), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty()) {
        QCOMPARE(asked.at(0).title, QString(batch::kWarningTitle));
        QCOMPARE(asked.at(0).text,
                 QFileInfo(input).fileName() + warning + "\n\nAdd the fields anyway?");
    }
    QCOMPARE(job.status(),
             yes ? QString("Status: 100% Completed") : QString(batch::kDeclinedStatus));

    // Saved, the document holds the fields after Yes and none after No.
    const QString output =
        m_dir.filePath(QString(QTest::currentDataTag()).replace('/', '-') + ".pdf");
    job.closeAndSave(output);
    QCOMPARE(fixtures::listFields(output.toStdString()).size(), yes ? std::size_t(3) : 0);
}

void tst_frmMainRules::refusal()
{
    // A certified document that also claims PDF/A: the refusal comes first and alone.
    const std::string dir = m_dir.path().toStdString();
    const auto signer = fixtures::rules::makeSigner(dir);
    const QString input = QString::fromStdString(fixtures::rules::certified(
        signer, dir, fixtures::rules::claimingPdfA(dir, m_plain, 2, "B"), 2));
    engine::QpdfObjectFactory factory;
    WindowDriver job(&factory);
    job.open(input);
    job.placement(".25", "inches", "left", ".25", "inches", "bottom");
    job.prompts.expectMessage();
    job.run(BatchOperation::InsertPageNumbers, "1", "3");

    const QString refusal = "Err: " + QFileInfo(input).fileName() +
                            " is certified by its author: adding fields would invalidate the "
                            "certification, so it was left unchanged.";
    QCOMPARE(job.status(), "Status: " + refusal);
    QCOMPARE(shownOf(job.prompts, ScriptedPrompts::Kind::Message).size(), 1);
    QCOMPARE(shownOf(job.prompts, ScriptedPrompts::Kind::Message).at(0).text, refusal);
    QVERIFY(shownOf(job.prompts, ScriptedPrompts::Kind::YesNo).isEmpty());

    job.prompts.setNextYesNo(false); // not saved
    job.click("cmdOpen");
}

void tst_frmMainRules::lockOnLastPage()
{
    // A signature locks the field the last page's number would replace, and no group above it:
    // the run is refused before its first field, so the window holds none of the run's fields
    // and the saved document only those it had.
    const std::string dir = m_dir.filePath("lock").toStdString();
    QVERIFY(QDir().mkpath(QString::fromStdString(dir)));
    const auto signer = fixtures::rules::makeSigner(dir);
    const QString input = QString::fromStdString(fixtures::rules::locked(
        signer, dir, fixtures::rules::withFieldNamed(dir, m_plain, "Page.2", 2),
        {"Include", {"Page.2"}}));
    engine::QpdfObjectFactory factory;
    WindowDriver job(&factory);
    job.open(input);
    job.placement(".25", "inches", "left", ".25", "inches", "bottom");
    job.prompts.expectMessage();
    job.run(BatchOperation::InsertPageNumbers, "1", "3");

    const QString refusal = "Err: " + QFileInfo(input).fileName() +
                            " has the field \"Page.2\" locked by the signature in \"Approval\": "
                            "changing it would invalidate the signature, so the document was "
                            "left unchanged. Choose pages or an operation whose fields have other "
                            "names.";
    QCOMPARE(job.status(), "Status: " + refusal);
    QCOMPARE(shownOf(job.prompts, ScriptedPrompts::Kind::Message).size(), 1);
    QCOMPARE(shownOf(job.prompts, ScriptedPrompts::Kind::Message).at(0).text, refusal);

    const QString output = m_dir.filePath("lock-on-last-page.pdf");
    job.closeAndSave(output);
    QStringList names;
    for (const auto& field : fixtures::listFields(output.toStdString())) {
        names << QString::fromStdString(field.name);
    }
    QCOMPARE(names, (QStringList{"Page.2", "Approval"}));
}

QTEST_MAIN(tst_frmMainRules)
#include "tst_frmmain_rules.moc"

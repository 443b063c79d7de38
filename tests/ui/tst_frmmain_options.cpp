// SPDX-License-Identifier: Apache-2.0
// The "Options…" dialog and what it does to a run in the window: its controls, preview and
// refusals, the options reaching the saved fields, and the options kept from one start to the
// next.

#include "WindowDriver.h"

#include "PdfFixtures.h"
#include "engine/qpdf/QpdfObjectFactory.h"
#include "ui/OptionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

std::string str(const QString& s)
{
    return s.toStdString();
}

QStringList values(const QString& path)
{
    QStringList out;
    for (const fixtures::Field& field : fixtures::listFields(str(path))) {
        out << QString::fromStdString(field.name + "=" + field.value + " " + field.da);
    }
    return out;
}

QString previewOf(const batch::RunOptions& options)
{
    return QString::fromStdString(
        options.numbering.format.text(options.numbering.numberOf(0, 1), 3, "1"));
}

} // namespace

class tst_frmMainOptions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void dialog();
    void runWithOptions();
    void runWithFont();
    void keptBetweenStarts();
    void drawnIntoThePage();

private:
    QString path(const QString& name) const { return m_dir.path() + "/" + name; }
    QTemporaryDir m_dir;
};

void tst_frmMainOptions::initTestCase()
{
    QVERIFY(m_dir.isValid());
    fixtures::Document doc;
    doc.pages.assign(3, fixtures::page(612, 792));
    fixtures::write(str(path("input.pdf")), doc);
}

void tst_frmMainOptions::dialog()
{
    ui::OptionsDialog dialog(batch::RunOptions{}, previewOf);
    auto* format = dialog.findChild<QLineEdit*>("txtFormat");
    auto* preview = dialog.findChild<QLabel*>("lblPreview");
    auto* start = dialog.findChild<QLineEdit*>("txtStart");
    auto* size = dialog.findChild<QSpinBox*>("spnTextSize");
    QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    QVERIFY(format && preview && start && size && ok);

    // It opens with the design's run, whose first page reads as ever.
    QCOMPARE(format->text(), QString("Page {n} of {N}"));
    QCOMPARE(preview->text(), QString("Page 1 of 3"));

    // The preview follows the typing; a format that cannot be read says why and cannot be taken.
    format->setText("ACME-{n:06}");
    start->setText("41");
    QCOMPARE(preview->text(), QString("ACME-000041"));
    format->setText("ACME-{n:06");
    QVERIFY(!ok->isEnabled());
    QVERIFY(preview->text().contains("not closed"));
    QVERIFY(!dialog.options());
    format->setText("{n}");
    start->setText("-2");
    QVERIFY(!ok->isEnabled());
    QCOMPARE(preview->text(), QString("the start must be a whole number from 0"));
    start->setText("7");
    size->setValue(14);
    dialog.setColour(QColor("#336699"));
    QVERIFY(ok->isEnabled());
    const auto chosen = dialog.options();
    QVERIFY(chosen);
    QCOMPARE(chosen->numbering.start, std::optional<long long>(7));
    QCOMPARE(chosen->textSize, std::optional<int>(14));
    QVERIFY(chosen->textColour);
    QCOMPARE(qRound((*chosen->textColour)[2] * 255), 0x99);

    // The output kinds.
    auto* flatten = dialog.findChild<QCheckBox*>("chkFlatten");
    auto* linkAction = dialog.findChild<QComboBox*>("cmbLinkAction");
    QVERIFY(flatten && linkAction);
    flatten->setChecked(true);
    linkAction->setCurrentIndex(1);
    QVERIFY(dialog.options()->flatten);
    QCOMPARE(dialog.options()->linkAction, batch::LinkAction::GoTo);

    // The font: the default first, then the installed families an embedded font can carry.
    auto* font = dialog.findChild<QComboBox*>("cmbFont");
    QVERIFY(font);
    QCOMPARE(font->currentText(), QString("Helvetica, or a font that has the text"));
    QCOMPARE(dialog.options()->textFont, std::string());
    QStringList families;
    for (int row = 1; row < font->count(); ++row) {
        families << font->itemText(row);
    }
    QVERIFY(families.contains("DejaVu Sans Mono") && families.contains("WenQuanYi Micro Hei"));
    QVERIFY(!families.contains("Nimbus Sans")); // PostScript outlines only, where installed
    font->setCurrentIndex(font->findText("DejaVu Sans Mono"));
    QCOMPARE(dialog.options()->textFont, std::string("DejaVu Sans Mono"));

    // Reset gives the design's defaults back.
    dialog.reset();
    QVERIFY(dialog.options() && dialog.options()->numbering.isDefault());
    QVERIFY(!dialog.options()->textSize && !dialog.options()->textColour);
    QCOMPARE(dialog.options()->textFont, std::string());
    QVERIFY(!dialog.options()->flatten);
    QCOMPARE(dialog.options()->linkAction, batch::LinkAction::JavaScript);
    QCOMPARE(preview->text(), QString("Page 1 of 3"));
}

void tst_frmMainOptions::runWithOptions()
{
    engine::QpdfObjectFactory factory;
    WindowDriver window(&factory);
    window.open(path("input.pdf"));

    batch::RunOptions options;
    options.numbering.format = batch::NumberFormat("B{n:04} of {N}");
    options.numbering.start = 100;
    options.textColour = batch::RgbColour{1, 0, 0};
    window.prompts.setNextOptions(options);
    window.click("cmdOptions");
    // The dialog was shown the run's first page under the options it started from.
    QCOMPARE(window.prompts.shown().last().text, QString("Page 1 of 3"));

    window.placement(".25", "inches", "left", ".25", "inches", "bottom");
    window.run(batch::BatchOperation::InsertPageNumbers, "1", "3");
    QTRY_COMPARE(window.status(), QString("Status: 100% Completed"));
    window.closeAndSave(path("options.pdf"));
    QCOMPARE(values(path("options.pdf")),
             (QStringList{"Page.0=B0100 of 3 /Helv 10 Tf 1 0 0 rg",
                          "Page.1=B0101 of 3 /Helv 10 Tf 1 0 0 rg",
                          "Page.2=B0102 of 3 /Helv 10 Tf 1 0 0 rg"}));

    // Cancelling the dialog keeps what was chosen before.
    window.open(path("input.pdf"));
    window.prompts.setNextOptions(std::nullopt);
    window.click("cmdOptions");
    QCOMPARE(window.prompts.shown().last().text, QString("B0100 of 3"));
}

void tst_frmMainOptions::runWithFont()
{
    // A dialog opened on a family, in any case, shows it; one no longer installed too, so that
    // the run says it is missing.
    for (const char* family : {"dejavu sans mono", "Gone Sans"}) {
        batch::RunOptions chosen;
        chosen.textFont = family;
        ui::OptionsDialog dialog(chosen, previewOf);
        const auto* font = dialog.findChild<QComboBox*>("cmbFont");
        QCOMPARE(font->currentText().toLower(), QString(family).toLower());
        QCOMPARE(QString::fromStdString(dialog.options()->textFont).toLower(),
                 QString(family).toLower());
    }

    engine::QpdfObjectFactory factory;
    WindowDriver window(&factory);
    window.open(path("input.pdf"));
    batch::RunOptions options;
    options.textFont = "DejaVu Sans Mono";
    window.prompts.setNextOptions(options);
    window.click("cmdOptions");
    window.placement(".25", "inches", "left", ".25", "inches", "bottom");
    window.run(batch::BatchOperation::InsertPageNumbers, "1", "3");
    QTRY_COMPARE(window.status(), QString("Status: 100% Completed"));

    // Back to the default, a second run on the same document replaces pages 2 and 3 in
    // Helvetica; page 1 keeps the family.
    window.prompts.setNextOptions(batch::RunOptions{});
    window.click("cmdOptions");
    window.run(batch::BatchOperation::InsertPageNumbers, "2", "3");
    QTRY_COMPARE(window.status(), QString("Status: 100% Completed"));
    window.closeAndSave(path("font.pdf"));
    QCOMPARE(values(path("font.pdf")), (QStringList{"Page.0=Page 1 of 3 /DejaVuSansMono 10 Tf 0 g",
                                                    "Page.1=Page 2 of 3 /Helv 10 Tf 0 g",
                                                    "Page.2=Page 3 of 3 /Helv 10 Tf 0 g"}));

    // A family that is not installed fails the checks, the document as it was.
    window.open(path("input.pdf"));
    options.textFont = "Gone Sans";
    window.prompts.setNextOptions(options);
    window.click("cmdOptions");
    window.placement(".25", "inches", "left", ".25", "inches", "bottom");
    window.run(batch::BatchOperation::InsertPageNumbers, "1", "3");
    QTRY_COMPARE(window.status(),
                 QString("Status: Err: The font family \"Gone Sans\" is not installed; fc-list : "
                         "family lists the installed families"));
    window.closeAndSave(path("refused.pdf"));
    QVERIFY(fixtures::listFields(str(path("refused.pdf"))).empty());
}

void tst_frmMainOptions::keptBetweenStarts()
{
    QSettings settings(path("tessarn.conf"), QSettings::IniFormat);
    batch::RunOptions options;
    options.numbering.format = batch::NumberFormat("Seite {n} von {N}");
    options.textSize = 12;
    options.textFont = "DejaVu Serif";
    {
        WindowDriver window;
        window.window.setSettings(&settings);
        window.prompts.setNextOptions(options);
        window.click("cmdOptions");
    }
    settings.sync();

    // The next start reads them back: the dialog opens with them.
    QSettings again(path("tessarn.conf"), QSettings::IniFormat);
    engine::QpdfObjectFactory factory;
    WindowDriver window(&factory);
    window.window.setSettings(&again);
    window.open(path("input.pdf"));
    window.placement(".25", "inches", "left", ".25", "inches", "bottom");
    window.run(batch::BatchOperation::InsertPageNumbers, "1", "1");
    QTRY_COMPARE(window.status(), QString("Status: 100% Completed"));
    window.closeAndSave(path("kept.pdf"));
    QCOMPARE(values(path("kept.pdf")), QStringList{"Page.0=Seite 1 von 3 /DejaVuSerif 12 Tf 0 g"});
}

void tst_frmMainOptions::drawnIntoThePage()
{
    engine::QpdfObjectFactory factory;
    WindowDriver window(&factory);
    window.open(path("input.pdf"));
    batch::RunOptions options;
    options.flatten = true;
    window.prompts.setNextOptions(options);
    window.click("cmdOptions");
    window.placement(".25", "inches", "left", ".25", "inches", "bottom");
    window.run(batch::BatchOperation::InsertPageNumbers, "1", "3");
    QTRY_COMPARE(window.status(), QString("Status: 100% Completed"));
    window.closeAndSave(path("drawn.pdf"));
    // No field: the numbers are the pages' own text.
    QVERIFY(fixtures::listFields(str(path("drawn.pdf"))).empty());
    QCOMPARE(fixtures::annotationCounts(str(path("drawn.pdf"))), (std::vector<int>{0, 0, 0}));
}

QTEST_MAIN(tst_frmMainOptions)
#include "tst_frmmain_options.moc"

// SPDX-License-Identifier: Apache-2.0
#include "ui/OptionsDialog.h"

#include "ui/FontFamilies.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace ui {

namespace {

// A whole number from 0 as typed in a box; nullopt for an empty box, and for anything else.
std::optional<long long> wholeIn(const QString& text, bool& bad)
{
    // The flag bad is only ever raised here, never cleared, so a caller can pass one flag through
    // several boxes and test it once, or clear it between boxes to learn which one failed. A box
    // holding only spaces counts as empty and does not raise it.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    const long long value = trimmed.toLongLong(&ok);
    // At most twelve digits are accepted. "12" gives 12, while "-1", "12a" and "1000000000000"
    // each raise bad; a number too long for long long clears ok and ends here too.
    if (!ok || value < 0 || value > 999999999999LL) {
        bad = true;
        return std::nullopt;
    }
    return value;
}

// An invalid colour stands for no choice and gets words of its own; a valid one reads as
// "#rrggbb", so a deliberately chosen black shows as "#000000" and stays distinct from the
// default.
QString colourName(const QColor& colour)
{
    return colour.isValid() ? colour.name() : QStringLiteral("black (default)");
}

} // namespace

// Builds the controls, then lays them out, then connects them, and fills them last. The order
// matters: fill() sets off refresh(), which reads the controls and the OK button through their
// pointers, so all of them must exist by then. The preview function may therefore be called
// several times before the constructor returns.
OptionsDialog::OptionsDialog(const batch::RunOptions& current, Preview preview, QWidget* parent)
    : QDialog(parent), m_preview(std::move(preview))
{
    setWindowTitle(QStringLiteral("Options"));
    setObjectName(QStringLiteral("OptionsDialog"));

    m_format = new QLineEdit(this);
    m_format->setObjectName(QStringLiteral("txtFormat"));
    m_format->setToolTip(QStringLiteral(
        "{n} the page's number, {n:06} zero-padded to 6 digits, {N} the total, {label} the "
        "page's label; {{ and }} for braces"));
    m_previewText = new QLabel(this);
    m_previewText->setObjectName(QStringLiteral("lblPreview"));
    // The label shows text built from what the user types; as plain text, a format containing
    // "<b>" is shown as typed and not taken for markup.
    m_previewText->setTextFormat(Qt::PlainText);
    m_start = new QLineEdit(this);
    m_start->setObjectName(QStringLiteral("txtStart"));
    m_start->setPlaceholderText(QStringLiteral("each page its own number"));
    m_total = new QLineEdit(this);
    m_total->setObjectName(QStringLiteral("txtTotal"));
    m_total->setPlaceholderText(QStringLiteral("the page count"));
    m_across = new QCheckBox(QStringLiteral("Number across documents"), this);
    m_across->setObjectName(QStringLiteral("chkAcross"));
    m_across->setEnabled(false);
    m_across->setToolTip(
        QStringLiteral("The window numbers one document; tessarn-batch --across-documents numbers "
                       "a whole batch"));
    m_size = new QSpinBox(this);
    m_size->setObjectName(QStringLiteral("spnTextSize"));
    // The range starts one below the smallest real size. A spin box shows its special text at its
    // minimum, so that extra value means "no size chosen", and options() leaves textSize unset for
    // it.
    m_size->setRange(batch::kLeastTextSize - 1, batch::kMostTextSize);
    m_size->setSpecialValueText(QStringLiteral("the operation's size"));
    m_size->setSuffix(QStringLiteral(" pt"));
    m_colourButton = new QPushButton(this);
    m_colourButton->setObjectName(QStringLiteral("cmdColour"));
    m_font = new QComboBox(this);
    m_font->setObjectName(QStringLiteral("cmbFont"));
    // The first row carries an empty family as its data, which is how options() and fill() express
    // the default font; the visible text is only a description.
    m_font->addItem(QStringLiteral("Helvetica, or a font that has the text"), QString());
    for (const QString& family : embeddableFontFamilies()) {
        m_font->addItem(family, family);
    }
    m_font->setToolTip(QStringLiteral(
        "Every text in this family, embedded; characters it lacks come from other installed "
        "fonts"));
    m_flatten =
        new QCheckBox(QStringLiteral("Draw page numbers into the page (no form field)"), this);
    m_flatten->setObjectName(QStringLiteral("chkFlatten"));
    m_flatten->setToolTip(QStringLiteral(
        "The text becomes part of the page: no form filler can edit or remove it. Running again "
        "draws it again."));
    m_linkAction = new QComboBox(this);
    m_linkAction->setObjectName(QStringLiteral("cmbLinkAction"));
    // Each row carries its enum value as data, and both reading and selecting go through that
    // data, so rows can be reordered or reworded without changing what a choice means.
    m_linkAction->addItem(QStringLiteral("JavaScript (Acrobat, Firefox)"),
                          static_cast<int>(batch::LinkAction::JavaScript));
    m_linkAction->addItem(QStringLiteral("A standard link (every viewer)"),
                          static_cast<int>(batch::LinkAction::GoTo));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Page number format:"), m_format);
    form->addRow(QStringLiteral("First page reads:"), m_previewText);
    form->addRow(QStringLiteral("Start at:"), m_start);
    form->addRow(QStringLiteral("Total ({N}):"), m_total);
    form->addRow(QString(), m_across);
    form->addRow(QStringLiteral("Text size:"), m_size);
    form->addRow(QStringLiteral("Text colour:"), m_colourButton);
    form->addRow(QStringLiteral("Font:"), m_font);
    form->addRow(QString(), m_flatten);
    form->addRow(QStringLiteral("Main link goes to its page by:"), m_linkAction);

    m_buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Reset, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_buttons);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Reset neither accepts nor rejects the dialog, so the box's two signals above do not report
    // it and its click needs a connection of its own.
    connect(m_buttons->button(QDialogButtonBox::Reset), &QPushButton::clicked, this,
            &OptionsDialog::reset);
    connect(m_colourButton, &QPushButton::clicked, this, &OptionsDialog::chooseColour);
    for (QLineEdit* edit : {m_format, m_start, m_total}) {
        connect(edit, &QLineEdit::textChanged, this, &OptionsDialog::refresh);
    }
    connect(m_size, &QSpinBox::valueChanged, this, &OptionsDialog::refresh);
    connect(m_flatten, &QCheckBox::toggled, this, &OptionsDialog::refresh);

    fill(current);
}

// Used for the options given at the start and for a reset. Changing a connected control runs
// refresh() at once, with some controls still holding their earlier values; the call at the end
// settles the preview and the OK button.
void OptionsDialog::fill(const batch::RunOptions& options)
{
    m_format->setText(QString::fromStdString(options.numbering.format.source()));
    m_start->setText(options.numbering.start ? QString::number(*options.numbering.start)
                                             : QString());
    m_total->setText(options.numbering.total ? QString::number(*options.numbering.total)
                                             : QString());
    // With no size set, the minimum selects the special text.
    m_size->setValue(options.textSize.value_or(m_size->minimum()));
    QColor colour;
    if (options.textColour) {
        const batch::RgbColour& c = *options.textColour;
        colour = QColor::fromRgbF(c[0], c[1], c[2]);
    }
    setColour(colour);
    // A family no longer installed stays shown as chosen: the run says it is missing.
    const QString family = QString::fromStdString(options.textFont);
    // The fixed-string match ignores case, so "dejavu sans" finds the row "DejaVu Sans", and
    // options() then returns the spelling of the list. An empty family matches the first row.
    int row = m_font->findData(family, Qt::UserRole, Qt::MatchFixedString);
    if (row < 0) {
        m_font->addItem(family, family);
        row = m_font->count() - 1;
    }
    m_font->setCurrentIndex(row);
    m_flatten->setChecked(options.flatten);
    m_linkAction->setCurrentIndex(m_linkAction->findData(static_cast<int>(options.linkAction)));
    // Needed even though most setters already led here: a control set to the value it already has
    // emits no change signal, and the font and link rows are not connected to refresh().
    refresh();
}

// Only the controls change: the dialog stays open, so the user can still cancel and keep the
// earlier options.
void OptionsDialog::reset()
{
    fill(batch::RunOptions{});
}

// The colour lives in a member and not in an input widget, so no change signal follows; the
// button's text and the preview are brought up to date by hand.
void OptionsDialog::setColour(const QColor& colour)
{
    m_colour = colour;
    m_colourButton->setText(colourName(colour));
    refresh();
}

void OptionsDialog::chooseColour()
{
    // The picker needs a valid starting colour, hence black when none is set. It returns an
    // invalid colour when cancelled, which must not reach setColour(), where it would discard the
    // current choice in favour of the default.
    const QColor chosen = QColorDialog::getColor(m_colour.isValid() ? m_colour : QColor(Qt::black),
                                                 this, QStringLiteral("Text colour"));
    if (chosen.isValid()) {
        setColour(chosen);
    }
}

// Reads the controls afresh on each call, and refresh() relies on it to decide whether OK is
// enabled. It yields nothing for an unreadable format or a bad number, but does not say which;
// refresh() works out the reason.
std::optional<batch::RunOptions> OptionsDialog::options() const
{
    batch::RunOptions options;
    try {
        options.numbering.format = batch::NumberFormat(m_format->text().toStdString());
    } catch (const batch::FormatError&) {
        return std::nullopt;
    }
    // One flag serves both boxes, as either failing spoils the result. An empty box leaves its
    // value unset without raising the flag.
    bool bad = false;
    options.numbering.start = wholeIn(m_start->text(), bad);
    options.numbering.total = wholeIn(m_total->text(), bad);
    if (bad) {
        return std::nullopt;
    }
    if (m_size->value() >= batch::kLeastTextSize) {
        options.textSize = m_size->value();
    }
    if (m_colour.isValid()) {
        options.textColour = batch::RgbColour{static_cast<float>(m_colour.redF()),
                                              static_cast<float>(m_colour.greenF()),
                                              static_cast<float>(m_colour.blueF())};
    }
    // The row's data is read, not its text, because the first row's text is a description and no
    // family name.
    options.textFont = m_font->currentData().toString().toStdString();
    options.flatten = m_flatten->isChecked();
    options.linkAction = static_cast<batch::LinkAction>(m_linkAction->currentData().toInt());
    return options;
}

// Repeats the checks of options() one by one to find a reason to show. The first failure wins, in
// the order format, start, total: with both "x" as start and "-1" as total, only the start is
// reported.
void OptionsDialog::refresh()
{
    QString why;
    try {
        batch::NumberFormat parsed(m_format->text().toStdString());
    } catch (const batch::FormatError& e) {
        why = QString::fromStdString(e.what());
    }
    bool bad = false;
    wholeIn(m_start->text(), bad);
    if (bad && why.isEmpty()) {
        why = QStringLiteral("the start must be a whole number from 0");
    }
    // Cleared so that the flag now speaks for the total alone.
    bad = false;
    wholeIn(m_total->text(), bad);
    if (bad && why.isEmpty()) {
        why = QStringLiteral("the total must be a whole number from 0");
    }
    const std::optional<batch::RunOptions> current = options();
    // The preview function is called only with options that passed every check, and only if one
    // was given; without one, valid options leave the label empty.
    m_previewText->setText(current && m_preview ? m_preview(*current) : why);
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(current.has_value());
}

// Starts from the defaults and replaces each value only when its stored form can be used, so one
// damaged entry does not cost the others.
batch::RunOptions loadRunOptions(QSettings& settings)
{
    batch::RunOptions options;
    try {
        options.numbering.format = batch::NumberFormat(
            settings.value(QStringLiteral("options/format"), QString::fromUtf8(batch::kDefaultNumberFormat.data(), static_cast<qsizetype>(batch::kDefaultNumberFormat.size())))
                .toString()
                .toStdString());
    } catch (const batch::FormatError&) {
        // A format edited by hand into one that cannot be read: the design's instead.
    }
    // wholeIn() needs the flag, but the answer is not consulted: a number that cannot be read
    // comes back unset, just like a missing one, which is the default wanted here.
    bool bad = false;
    options.numbering.start = wholeIn(settings.value(QStringLiteral("options/start")).toString(), bad);
    options.numbering.total = wholeIn(settings.value(QStringLiteral("options/total")).toString(), bad);
    // A missing entry and a text that is no number both read as 0, which is also what
    // saveRunOptions() writes for an unset size. The range check keeps out a stored size that the
    // spin box could not show.
    const int size = settings.value(QStringLiteral("options/textSize"), 0).toInt();
    if (size >= batch::kLeastTextSize && size <= batch::kMostTextSize) {
        options.textSize = size;
    }
    const QColor colour(settings.value(QStringLiteral("options/textColour")).toString());
    if (colour.isValid()) {
        options.textColour = batch::RgbColour{static_cast<float>(colour.redF()),
                                              static_cast<float>(colour.greenF()),
                                              static_cast<float>(colour.blueF())};
    }
    options.textFont = settings.value(QStringLiteral("options/font")).toString().toStdString();
    options.flatten = settings.value(QStringLiteral("options/flatten"), false).toBool();
    // Only the exact word "goto" selects the standard link; a missing or unknown word falls back
    // to JavaScript.
    options.linkAction = settings.value(QStringLiteral("options/linkAction")).toString() ==
                                 QStringLiteral("goto")
                             ? batch::LinkAction::GoTo
                             : batch::LinkAction::JavaScript;
    return options;
}

// Writes every key, including those of unset options, so that a value saved earlier does not
// survive once the user has gone back to the default. Empty text or 0 marks an unset option, in
// the form loadRunOptions() reads back.
void saveRunOptions(QSettings& settings, const batch::RunOptions& options)
{
    settings.setValue(QStringLiteral("options/format"),
                      QString::fromStdString(options.numbering.format.source()));
    const auto number = [](const std::optional<long long>& value) {
        return value ? QString::number(*value) : QString();
    };
    settings.setValue(QStringLiteral("options/start"), number(options.numbering.start));
    settings.setValue(QStringLiteral("options/total"), number(options.numbering.total));
    settings.setValue(QStringLiteral("options/textSize"), options.textSize.value_or(0));
    QString colour;
    if (options.textColour) {
        const batch::RgbColour& c = *options.textColour;
        // The name keeps eight bits a channel, so a colour can shift slightly on its way through
        // the settings: 0.5 is stored as "80" (128 of 255) and comes back as about 0.502.
        colour = QColor::fromRgbF(c[0], c[1], c[2]).name();
    }
    settings.setValue(QStringLiteral("options/textColour"), colour);
    settings.setValue(QStringLiteral("options/font"), QString::fromStdString(options.textFont));
    settings.setValue(QStringLiteral("options/flatten"), options.flatten);
    // Stored as a word and not as the enum's number, so the saved choice keeps its meaning if the
    // enum's values change.
    settings.setValue(QStringLiteral("options/linkAction"),
                      options.linkAction == batch::LinkAction::GoTo ? QStringLiteral("goto")
                                                                    : QStringLiteral("javascript"));
}

} // namespace ui

#include "ui/QtPrompts.h"

#include "ui/OptionsDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace ui {

std::optional<QString> QtPrompts::openFileName(QWidget* parent, const QString& filter)
{
    const QString path = QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

std::optional<QString> QtPrompts::saveFileName(QWidget* parent, const QString& filter,
                                               const QString& suggested)
{
    QFileDialog dialog(parent, QString(), QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets ".pdf" here already, so that the question about
    // replacing an existing file is asked about the file that will be written.
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    if (!suggested.isEmpty()) {
        const QFileInfo file(suggested);
        dialog.setDirectory(file.absolutePath());
        dialog.selectFile(file.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

bool QtPrompts::askYesNo(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::Yes);
    // Escape, or closing the box, answers No: the question has no Cancel of its own.
    box.setEscapeButton(QMessageBox::No);
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

QString QtPrompts::inputBox(QWidget* parent, const QString& prompt, const QString& title,
                            const QString& initial)
{
    bool accepted = false;
    const QString text =
        QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, initial, &accepted);
    return accepted ? text : QString();
}

void QtPrompts::message(QWidget* parent, const QString& text)
{
    // A plain box without an icon, titled with the application's name.
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, parent);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

std::optional<batch::TextOptions>
QtPrompts::textOptions(QWidget* parent, const batch::TextOptions& current,
                       const std::function<QString(const batch::TextOptions&)>& preview)
{
    OptionsDialog dialog(current, preview, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.options();
}

} // namespace ui

// SPDX-License-Identifier: Apache-2.0
#include "ui/QtPrompts.h"

#include "ui/OptionsDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace ui {

namespace {

// Whether the file named name is to be replaced, asked as the save dialog asks it: No unless
// the user says Yes, Enter and Escape included.
bool confirmReplace(QWidget* dialog, const QString& name)
{
    QMessageBox box(QMessageBox::Warning, dialog->windowTitle(),
                    QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(name),
                    QMessageBox::Yes | QMessageBox::No, dialog);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

} // namespace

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
    // The dialog would ask about replacing the name as typed, "report.v2", while the window
    // writes "report.v2.pdf": the question is asked below, about the file that will be written.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!suggested.isEmpty()) {
        const QFileInfo file(suggested);
        dialog.setDirectory(file.absolutePath());
        dialog.selectFile(file.fileName());
    }
    while (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        const QString path = pdfSaveName(dialog.selectedFiles().constFirst());
        const QFileInfo target(path);
        if (!target.exists() || target.isDir() || confirmReplace(&dialog, target.fileName())) {
            return path;
        }
        // No: back to the dialog, at the name that was not to be replaced.
        dialog.selectFile(target.fileName());
    }
    return std::nullopt;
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

std::optional<batch::RunOptions>
QtPrompts::runOptions(QWidget* parent, const batch::RunOptions& current,
                       const std::function<QString(const batch::RunOptions&)>& preview)
{
    OptionsDialog dialog(current, preview, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.options();
}

} // namespace ui

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ScriptedPrompts.h"
#include "automation/ObjectFactory.h"
#include "batch/Operation.h"
#include "batch/RunInputs.h"
#include "ui/frmMain.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The real main window with scripted prompts, shown and active, driven the way a user drives
// it: controls found by name, buttons clicked, list rows picked from the opened list. Lookups
// that find nothing throw, which fails the running test.
class WindowDriver {
public:
    // How the driver starts: with the window shown and active, or not yet shown (the test shows
    // it, as the program does at its start).
    enum class Start { Active, NotShown };

    // factory makes the automation objects and must outlive the driver; without one the window
    // only lays out its controls.
    explicit WindowDriver(automation::ObjectFactory* factory = nullptr, Start start = Start::Active)
        : window(prompts, factory)
    {
        if (start == Start::NotShown) {
            return;
        }
        window.show();
        // Without a window manager (a bare X server) nobody else activates the window.
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window)) {
            throw std::runtime_error("the window did not become active");
        }
    }

    template <typename T> T* find(const QString& name)
    {
        auto* control = window.findChild<T*>(name);
        if (control == nullptr) {
            throw std::runtime_error("no control named " + name.toStdString());
        }
        return control;
    }

    QLineEdit* from() { return find<QLineEdit>("txtPages0"); }
    QLineEdit* to() { return find<QLineEdit>("txtPages1"); }
    QLineEdit* pageList() { return find<QLineEdit>("txtPages2"); }
    QRadioButton* option(int index)
    {
        return find<QRadioButton>("optPage" + QString::number(index));
    }
    QProgressBar* bar() { return find<QProgressBar>("pBar1"); }
    QString status() { return find<QLabel>("lblStatus")->text(); }
    QString openCaption() { return find<QPushButton>("cmdOpen")->text(); }

    void click(const QString& button)
    {
        QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton);
    }
    // Selects a page option the way the user does, with a click on it.
    void chooseOption(int index) { QTest::mouseClick(option(index), Qt::LeftButton); }
    void type(const QString& field, const QString& text) { find<QLineEdit>(field)->setText(text); }

    // Picks a row of a list as the user does: opens its list and clicks the row.
    void pick(const QString& listName, int row)
    {
        auto* list = find<QComboBox>(listName);
        list->showPopup();
        QAbstractItemView* rows = list->view();
        if (!QTest::qWaitForWindowExposed(rows->window())) {
            throw std::runtime_error("the list of " + listName.toStdString() + " did not open");
        }
        const QPoint centre = rows->visualRect(rows->model()->index(row, 0)).center();
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, centre);
    }
    void pick(batch::BatchOperation operation)
    {
        pick("cmbBatchProcess", batch::operation(operation).row());
    }

    // The open dialog answered with path, after a click on "Open PDF".
    void open(const QString& path)
    {
        prompts.setNextOpenFileName(path);
        click("cmdOpen");
    }
    // Types the amounts and picks the units and directions by name, as the command line takes
    // them ("inches", "left", "bottom").
    void placement(const QString& xAmount, std::string_view xUnits, std::string_view xFrom,
                   const QString& yAmount, std::string_view yUnits, std::string_view yFrom)
    {
        type("txtXAmount", xAmount);
        pick("cmbXUnits", rowOf(batch::unitChoice(xUnits), xUnits));
        pick("cmbXDirection", rowOf(batch::xDirectionChoice(xFrom), xFrom));
        type("txtYAmount", yAmount);
        pick("cmbYUnits", rowOf(batch::unitChoice(yUnits), yUnits));
        pick("cmbYDirection", rowOf(batch::yDirectionChoice(yFrom), yFrom));
    }
    // Chooses the operation, then the range (choosing the operation resets From).
    void prepare(batch::BatchOperation operation, const QString& fromText, const QString& toText)
    {
        pick(operation);
        type("txtPages0", fromText);
        type("txtPages1", toText);
    }
    // As prepare, then "Perform Automation".
    void run(batch::BatchOperation operation, const QString& fromText, const QString& toText)
    {
        prepare(operation, fromText, toText);
        click("cmdAutomate");
    }
    // Chooses the operation, then the page list option and its pages, then "Perform Automation".
    void runPages(batch::BatchOperation operation, const QString& pages)
    {
        pick(operation);
        chooseOption(1);
        type("txtPages2", pages);
        click("cmdAutomate");
    }
    // "Close PDF" answered Yes, saved to path.
    void closeAndSave(const QString& path)
    {
        prompts.setNextYesNo(true);
        prompts.setNextSaveFileName(path);
        click("cmdOpen");
    }

    // Declared first: the window uses the prompts until it is destroyed.
    ScriptedPrompts prompts;
    ui::frmMain window;

private:
    static int rowOf(const std::optional<batch::ListChoice>& choice, std::string_view name)
    {
        if (!choice) {
            throw std::runtime_error("no list row named " + std::string(name));
        }
        return choice->row;
    }
};

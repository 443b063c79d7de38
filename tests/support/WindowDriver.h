#pragma once

#include "ScriptedPrompts.h"
#include "automation/ObjectFactory.h"
#include "ui/frmMain.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

// The real main window over a factory, shown, with scripted prompts, driven the way a user
// drives it: controls found by name, buttons clicked, list rows picked.
class WindowDriver {
public:
    explicit WindowDriver(automation::ObjectFactory& factory) : window(prompts, &factory)
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            throw std::runtime_error("the window was not shown");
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
    void click(const QString& button)
    {
        QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton);
    }
    // Picks a row of a list as the user does; the window hears of it through activated.
    void pick(const QString& listName, int row)
    {
        auto* list = find<QComboBox>(listName);
        list->setCurrentIndex(row);
        emit list->activated(row);
    }
    void type(const QString& field, const QString& text) { find<QLineEdit>(field)->setText(text); }
    QString status() { return find<QLabel>("lblStatus")->text(); }

    ScriptedPrompts prompts;
    ui::frmMain window;
};

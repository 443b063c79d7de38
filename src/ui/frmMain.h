// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "batch/RunInputs.h"

#include <QHash>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <array>
#include <memory>

class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QMimeData;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSettings;

namespace automation {
class ObjectFactory;
}
namespace batch {
class Progress;
class Session;
} // namespace batch

namespace ui {

class Prompts;
class WindowReporter;

// The tool's one window: the document buttons, the choice of operation, the page selection, the
// placement of the fields, the status line and the progress bar. Each control's object name is
// the name of its member; the elements of a control array carry their index after the name
// ("txtPages0"), so that tests find them with findChild.
class frmMain : public QWidget {
    Q_OBJECT

public:
    // prompts shows every modal prompt of the window and must outlive it. factory makes the
    // automation objects of the document handling and the batch run and must outlive the window;
    // it is not owned. Without a factory (nullptr) the window only lays out its controls: the
    // document buttons and the run do nothing.
    explicit frmMain(Prompts& prompts, automation::ObjectFactory* factory = nullptr,
                     QWidget* parent = nullptr);
    ~frmMain() override;

    // Opens the PDF at path as "Open PDF" does with the path its dialog chose, closing the open
    // document first with the offer to save. For a file given on the command line; a PDF
    // dropped on the window comes here too. A relative path is taken from the working folder.
    void openDocument(const QString& path);

    // When the program ends with this window: its unload then leaves the document's objects to
    // the process's exit instead of freeing them (freeing qpdf's objects one by one took a fifth
    // of a 10,000-page job). The composition root, which ends the process right after, turns it
    // on; by default the unload frees everything.
    void leaveDocumentToExit() { m_documentLeftToExit = true; }

    // Where the choices of the "Options…" dialog are kept from one start of the program to the
    // next; they are read from there now and written there whenever they change. Without
    // settings (the default) they last as long as the window. settings must outlive the window.
    void setSettings(QSettings* settings);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The unload: closes the document with the offer to save (CloseDocument), then releases the
    // unit converter and ViewerApp. The window closes, except when the user answered Yes and
    // then cancelled the save dialog: the window stays, the document open and unsaved.
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void setTabOrders();
    void fitFont();

    // Event handlers, named by control and event. An array's handler gets the element's index.
    void Form_Load();
    void cmdOpen_Click();
    void cmdShowHide_Click();
    void cmdAutomate_Click();
    void cmdOptions_Click();
    void cmbBatchProcess_Click();
    void optPage_Click(short index);
    void txtPages_LostFocus(short index);
    // Leaving a list: typed text that names a row (without regard to case) selects that row as
    // picking it does; any other text gives way to the selected row's text, or to the prompt
    // while no row is selected, so that the list shows what a run reads.
    void list_LostFocus(QComboBox* list);

    // What Open does once a path is chosen: the record, the page fields, the status line and
    // the button.
    void openChosen(const QString& path);
    // The local PDF file that a drag carries, or "" when it carries none.
    static QString droppedPdf(const QMimeData* data);
    // Why a drop of data, which carries addresses but no local PDF, opens nothing, and what to
    // do instead; named after its first address.
    static QString dropRefusal(const QMimeData* data);
    // Takes a drag that carries addresses (files), wherever on the window it is: once dropped,
    // a local PDF among them is opened, or the user is told why nothing was. False for any other
    // event or drag, which goes on to its control.
    bool takeDrop(QEvent* event);
    // Gives the status line the lines its text needs, the bar and the window's bottom edge
    // moving down with it; with one line everything stands where the window's design has it.
    void fitStatusLine();

    // Writes the pages from From to To into the page list, separated by commas.
    void RebuildPageList();

    // The close with the offer to save, answered through the window's prompts: nothing when no
    // document is open; otherwise "Do you wish to save?", on Yes the save dialog until a save
    // succeeds or the dialog is cancelled (each failed save says why), then the document, its
    // view and the viewer are closed and released. With keepOpenOnCancel, a dialog cancelled
    // after Yes leaves the document open and unsaved instead, and false is returned.
    bool CloseDocument(bool keepOpenOnCancel = false);
    // Writes text to the status line and paints it at once.
    void setStatus(const QString& text);

    Prompts& m_prompts;
    automation::ObjectFactory* m_factory;
    // The document, its automation objects, the placement with its converter and the last
    // table-of-contents answer; nullptr without a factory.
    std::unique_ptr<batch::Session> m_session;
    bool m_documentLeftToExit = false;
    batch::RunOptions m_options; // what "Options…" chose; the defaults give the design's run
    QSettings* m_settings = nullptr;

    QPushButton* cmdOpen = nullptr;
    QPushButton* cmdShowHide = nullptr;
    QComboBox* cmbBatchProcess = nullptr;
    QPushButton* cmdAutomate = nullptr;
    // Beyond the design: the options of numbering and text, beside "Perform Automation".
    QPushButton* cmdOptions = nullptr;
    std::array<QLabel*, 4> labels{};
    QLabel* Xlabels = nullptr;
    std::array<QRadioButton*, 2> optPage{};
    QLineEdit* txtXAmount = nullptr;
    QComboBox* cmbXUnits = nullptr;
    std::array<QLineEdit*, 3> txtPages{};
    QComboBox* cmbXDirection = nullptr;
    QLabel* labelsY = nullptr;
    QLineEdit* txtYAmount = nullptr;
    QComboBox* cmbYUnits = nullptr;
    QComboBox* cmbYDirection = nullptr;
    QLabel* lblStatus = nullptr;
    QProgressBar* pBar1 = nullptr;

    // The prompt text each list shows while no row is selected.
    QHash<QComboBox*, QString> m_listPrompts;
    // Where the status line and the bar stand with one line of status, and the window's size.
    QRect m_statusPlace;
    QRect m_barPlace;
    QSize m_clientSize;

    // Made after the controls: the view over lblStatus and pBar1, and the run's model of them.
    std::unique_ptr<WindowReporter> m_reporter;
    std::unique_ptr<batch::Progress> m_progress;
};

} // namespace ui

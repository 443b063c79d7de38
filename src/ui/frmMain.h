#pragma once

#include <QWidget>

#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class Prompts;

namespace automation {
class ObjectFactory;
}

// The tool's one window: the document buttons, the choice of operation, the page selection, the
// placement of the fields, the status line and the progress bar. Each control's object name is
// the name of its member; the elements of a control array carry their index after the name
// ("txtPages0"), so that tests find them with findChild.
class frmMain : public QWidget {
    Q_OBJECT

public:
    // prompts shows every modal prompt of the window and must outlive it. factory makes the
    // automation objects of the document handling and the batch run; it may be nullptr until
    // that work is wired in, and is not owned.
    explicit frmMain(Prompts& prompts, automation::ObjectFactory* factory = nullptr,
                     QWidget* parent = nullptr);
    ~frmMain() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void setTabOrders();
    void fitFont();

    // Event handlers, named by control and event. An array's handler gets the element's index.
    void Form_Load();
    void cmdOpen_Click();
    void cmdShowHide_Click();
    void cmdAutomate_Click();
    void cmbBatchProcess_Click();
    void optPage_Click(short index);
    void txtPages_LostFocus(short index);

    // Writes the pages from From to To into the page list, separated by commas.
    void RebuildPageList();

    Prompts& m_prompts;
    automation::ObjectFactory* m_factory;

    QPushButton* cmdOpen = nullptr;
    QPushButton* cmdShowHide = nullptr;
    QComboBox* cmbBatchProcess = nullptr;
    QPushButton* cmdAutomate = nullptr;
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
};

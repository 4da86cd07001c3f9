// The stop dialog: each button sets the catalogue's stop state and closes it; closing it
// without a choice continues.
#include "GUI/stopdialog.h"

#include "GUI/keyboard.h"
#include "core/indexmanager.h"
#include "ui_stopdialog.h"

StopDialog::StopDialog(QWidget* parent) : QDialog(parent), ui(new Ui_StopDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    showFocusFromTheStart(this);
    // Continue is the default and the focus starts on it, so that an Enter pressed without
    // looking never throws the update's work away. Enter does not press Stop even when it has
    // the focus (the form keeps it out of the Enter keys); Space or a click does.
    ui->pushButton_3->setFocus();
}

StopDialog::~StopDialog()
{
    delete ui;
}

void StopDialog::on_pushButtonStop_clicked()
{
    CIndexManager::getInstance()->setStopState(StateStopNow);
    accept();
}

void StopDialog::on_pushButtonStopAfterSave_clicked()
{
    CIndexManager::getInstance()->setStopState(StateStopAfterSave);
    accept();
}

void StopDialog::on_pushButton_3_clicked()
{
    CIndexManager::getInstance()->setStopState(StateRunning);
    accept();
}

void StopDialog::reject()
{
    CIndexManager::getInstance()->setStopState(StateRunning);
    QDialog::reject();
}

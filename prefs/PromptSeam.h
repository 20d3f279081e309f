#pragma once
// Every modal question of the preferences goes through here, so tests can answer it.
// Without a hook a real QMessageBox (or the dialog's own exec) runs.
#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>

class QDialog;
class QWidget;

struct VelkPromptRequest {
    QMessageBox::Icon icon = QMessageBox::Information;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    int textId = 0;  // string-table id of the text, 0 when composed
};

using VelkPromptHook = std::function<QMessageBox::StandardButton(const VelkPromptRequest&)>;
// Answers a custom dialog by its objectName instead of running it; returns its result code.
using VelkDialogHook = std::function<int(QDialog& dialog)>;

// Null restores the real boxes. Both hooks are used on the GUI thread only.
void VelkSetPromptHook(VelkPromptHook hook);
void VelkSetDialogHook(VelkDialogHook hook);

// Shows the question (or asks the hook) and returns the button chosen.
QMessageBox::StandardButton VelkPrompt(QWidget* parent, const VelkPromptRequest& request);
// The box VelkPrompt runs, not yet shown (the layout check and screenshots look at it).
std::unique_ptr<QMessageBox> VelkMakePromptBox(QWidget* parent, const VelkPromptRequest& request);
// Shorthand with the text from the string table (UTF-8 table text) and the sheet's caption.
QMessageBox::StandardButton VelkPromptId(QWidget* parent, QMessageBox::Icon icon, int textId,
                                         QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                         QMessageBox::StandardButton defaultButton =
                                             QMessageBox::NoButton);
// The same with a text of the table already filled in (its arguments in place).
QMessageBox::StandardButton VelkPromptIdText(QWidget* parent, QMessageBox::Icon icon, int textId,
                                             const QString& text,
                                             QMessageBox::StandardButtons buttons = QMessageBox::Ok);
// Runs dialog.exec() (or asks the hook) and returns its result.
int VelkExecDialog(QDialog& dialog);

/*
 * Asks the user through a message box or runs a dialog, unless a hook has been set to answer
 * instead. The text-id helpers build a request and hand it to VelkPrompt(), which passes it to the
 * hook or builds a box and runs it. The two hooks are file-wide state and stay in force until they
 * are set again.
 */
#include "prefs/PromptSeam.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

#include "platform/Strings.h"
#include "prefs/DialogLook.h"

namespace {
VelkPromptHook g_promptHook;
VelkDialogHook g_dialogHook;
}  // namespace

void VelkSetPromptHook(VelkPromptHook hook) { g_promptHook = std::move(hook); }
void VelkSetDialogHook(VelkDialogHook hook) { g_dialogHook = std::move(hook); }

QMessageBox::StandardButton VelkPrompt(QWidget* parent, const VelkPromptRequest& request)
{
    // An empty std::function counts as false, so a null hook leads back to the real box. With a
    // hook set, no box is built.
    if (g_promptHook)
        return g_promptHook(request);
    std::unique_ptr<QMessageBox> box = VelkMakePromptBox(parent, request);
    return static_cast<QMessageBox::StandardButton>(box->exec());
}

std::unique_ptr<QMessageBox> VelkMakePromptBox(QWidget* parent, const VelkPromptRequest& request)
{
    auto box = std::make_unique<QMessageBox>(request.icon, request.title, request.text, request.buttons,
                                             parent ? parent->window() : nullptr);
    // Text id 2105 gives "velkPrompt2105"; a composed text with id 0 gives "velkPrompt0".
    box->setObjectName(QStringLiteral("velkPrompt%1").arg(request.textId));
    if (request.defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(request.defaultButton);
    // A short text would make the box narrower than its title ("velk... tup").
    VelkFitTitle(*box);
    return box;
}

namespace {

QMessageBox::StandardButton PromptWithText(QWidget* parent, QMessageBox::Icon icon, int textId,
                                           const QString& text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton)
{
    VelkPromptRequest request;
    request.icon = icon;
    request.textId = textId;
    request.text = text;
    // The caption comes from the top-level window, so a prompt raised from a child widget is
    // titled like the window around it.
    request.title = parent ? parent->window()->windowTitle() : QString();
    if (request.title.isEmpty())
        request.title = QStringLiteral("velkforPC");
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    return VelkPrompt(parent, request);
}

}  // namespace

QMessageBox::StandardButton VelkPromptId(QWidget* parent, QMessageBox::Icon icon, int textId,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton)
{
    return PromptWithText(parent, icon, textId, QString::fromStdString(VelkLoadStringUtf8(textId)), buttons,
                          defaultButton);
}

// The id goes along although the text is ready, because the box's object name is built from it.
QMessageBox::StandardButton VelkPromptIdText(QWidget* parent, QMessageBox::Icon icon, int textId,
                                             const QString& text, QMessageBox::StandardButtons buttons)
{
    return PromptWithText(parent, icon, textId, text, buttons, QMessageBox::NoButton);
}

int VelkExecDialog(QDialog& dialog)
{
    // The hook gets the dialog itself, built but not run.
    if (g_dialogHook)
        return g_dialogHook(dialog);
    return dialog.exec();
}

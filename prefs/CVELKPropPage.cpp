/*
 * Carries a page from its first showing to its save, and answers for it when the owner wants to
 * leave or cancel. EnsureRead is the gate: it fills the page once, and m_read then decides whether
 * Apply saves at all. Next and Finish force the read themselves, so a save there works on filled
 * controls. Busy state is one flag shared by the pages, which by default holds back leaving, Back
 * and Cancel. Help ids travel as dynamic properties on the controls, and an event filter turns
 * what's-this requests into pop-ups.
 */
#include "prefs/CVELKPropPage.h"

#include <QCursor>
#include <QEvent>
#include <QHelpEvent>
#include <QShowEvent>

#include "platform/MessageSink.h"
#include "platform/Strings.h"
#include "prefs/CVELKPreferences.h"
#include "prefs/HelpPopup.h"
#include "sync/QRTUtil.h"

namespace {
const char* const kHelpIdProperty = "velkHelpId";
bool g_libraryBusy = false;  // GUI thread only
}

bool CVELKPropPage::LibraryBusy() { return g_libraryBusy; }
void CVELKPropPage::SetLibraryBusy(bool busy) { g_libraryBusy = busy; }

CVELKPropPage::CVELKPropPage(int dialogId, int captionId, const char* popUpFile,
                             const char* helpTopic, QWidget* parent)
    : QWidget(parent),
      m_dialogId(dialogId),
      m_captionId(captionId),
      m_popUpFile(popUpFile),
      m_helpTopic(helpTopic)
{
}

CVELKPropPage::~CVELKPropPage() = default;

QString CVELKPropPage::Caption() const
{
    return QString::fromStdString(VelkLoadStringUtf8(m_captionId));
}

void CVELKPropPage::EnsureRead()
{
    if (m_read)
        return;
    // Set before OnInitDialog runs, so a nested EnsureRead from there returns at once instead of
    // filling the page twice.
    m_read = true;
    OnInitDialog();
}

void CVELKPropPage::OnInitDialog() { Read(); }

bool CVELKPropPage::OnApply()
{
    if (!m_read)
        return true;
    // A failed save leaves the modified mark on, so the changes still count as unsaved.
    if (Save() == 0)
        return false;
    SetModified(false);
    return true;
}

void CVELKPropPage::OnSetActive() {}

bool CVELKPropPage::OnKillActive() { return !IsBusy(); }

bool CVELKPropPage::OnWizardNext()
{
    EnsureRead();
    return Save() != 0;
}

bool CVELKPropPage::OnWizardBack() { return !IsBusy(); }

bool CVELKPropPage::OnWizardFinish()
{
    EnsureRead();
    return Save() != 0;
}

bool CVELKPropPage::OnQueryCancel()
{
    if (IsBusy())
        return false;
    // The sheet is asked only when this page is idle; a reply of 0 is a veto.
    if (m_sheet && m_sheet->PageGotCancel() == 0)
        return false;
    return true;
}

intptr_t CVELKPropPage::OnQueryUnsaved() { return 0; }

intptr_t CVELKPropPage::OnAppMessage(uint32_t msg, uintptr_t, intptr_t)
{
    if (msg == WM_QUERY_UNSAVED)
        return m_read ? OnQueryUnsaved() : 0;
    return 0;
}

bool CVELKPropPage::IsWizard() const { return m_sheet && m_sheet->IsWizard(); }

void CVELKPropPage::SetWizardButtons(int flags)
{
    m_wizardButtons = flags;
    emit wizardButtonsChanged(flags);
}

void CVELKPropPage::SetModified(bool modified)
{
    if (m_modified == modified)
        return;
    m_modified = modified;
    emit modifiedChanged(modified);
}

bool CVELKPropPage::UserMayWrite() { return RunningAsAdministrator() != 0; }

void CVELKPropPage::SetHelpId(QWidget* control, int controlId)
{
    if (!control)
        return;
    // The filter goes in with the first id only; a later call just replaces the id.
    const bool had = control->property(kHelpIdProperty).isValid();
    control->setProperty(kHelpIdProperty, controlId);
    if (!had)
        control->installEventFilter(this);
}

int CVELKPropPage::HelpId(const QWidget* control)
{
    if (!control)
        return -1;
    const QVariant v = control->property(kHelpIdProperty);
    return v.isValid() ? v.toInt() : -1;
}

void CVELKPropPage::ShowHelpPopUp(QWidget* control, const QPoint& globalPos)
{
    const int id = HelpId(control);
    if (id == -1)
        return;
    GuidexHtmlHelpTextPopUp(control, globalPos, id, m_popUpFile);
}

void CVELKPropPage::showEvent(QShowEvent* event)
{
    // Inside a sheet or wizard the owner decides when the page is entered.
    if (!m_sheet)
        EnsureRead();
    QWidget::showEvent(event);
}

bool CVELKPropPage::eventFilter(QObject* watched, QEvent* event)
{
    // Qt first sends QueryWhatsThis to learn whether help exists and needs it accepted; the pop-up
    // opens only on the WhatsThis that follows.
    if (event->type() == QEvent::QueryWhatsThis || event->type() == QEvent::WhatsThis) {
        auto* control = qobject_cast<QWidget*>(watched);
        if (control && HelpId(control) != -1) {
            if (event->type() == QEvent::WhatsThis)
                ShowHelpPopUp(control, static_cast<QHelpEvent*>(event)->globalPos());
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

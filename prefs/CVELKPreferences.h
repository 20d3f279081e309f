#pragma once
// The preferences sheet (tabs with OK, Cancel, Apply and Help) and the setup wizard (Back, Next,
// Finish), one class in two modes. The caller runs it with DoModal() and deletes it.
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class CVELKPropPage;
class QDialog;
class QTabWidget;
class QWizard;

#define VELK_PREFS_API __attribute__((visibility("default")))

class CVELKPreferences;
// title: the caption in the system's 8-bit text (string 4045 / 4044 of the tray program).
VELK_PREFS_API CVELKPreferences* GetVELKPreferences(const std::string& title);
VELK_PREFS_API CVELKPreferences* GetVELKSetupWizzard(const std::string& title);

class CVELKPreferences;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int ID_WIZFINISH = 12325;
// Wizard result when the user declined the data notice (the same number as IDOK).
constexpr int VELK_WIZARD_DENIED = 1;

// Help pages window (Help button, F1); `topic` is a page's HelpTopic().
VELK_PREFS_API void VelkShowHelpPages(QWidget* parent, const char* topic);

class VELK_PREFS_API CVELKPreferences : public QObject {
    Q_OBJECT
public:
    ~CVELKPreferences() override;

    // Runs the sheet or the wizard modally. Sheet: IDOK or IDCANCEL. Wizard: ID_WIZFINISH when
    // Finish saved the schedule, 1 when the data notice was declined, IDCANCEL when cancelled.
    int DoModal();
    // Appends the caller's pages (non-null ones, in order) behind the library's own; the caller
    // keeps ownership and deletes them after this object. Call before DoModal.
    void SetExtensionLibEnabled(const std::vector<CVELKPropPage*>& pages);
    // The cancel veto: asks every page but the active one with WM_QUERY_UNSAVED; 0 when one
    // replied above 0 (cancel refused), else 1. A page never shown answers 0.
    int PageGotCancel();

    bool IsWizard() const { return m_wizard; }
    bool IsExtensionEnabled() const { return m_extension; }

    // The window shown: the sheet dialog, or the wizard (a QWizard).
    QDialog* Dialog() const;
    QTabWidget* Tabs() const;   // null in wizard mode
    QWizard* Wizard() const;    // null in sheet mode

    int PageCount() const { return static_cast<int>(m_pages.size()); }
    CVELKPropPage* Page(int index) const;
    int ActiveIndex() const;
    CVELKPropPage* ActivePage() const;
    void SetActivePage(int index);
    // The library's pages by role (null where the mode has none).
    CVELKPropPage* SyncPage() const { return m_syncPage; }
    CVELKPropPage* AccountPage() const { return m_accountPage; }
    CVELKPropPage* TargetPage() const { return m_targetPage; }
    CVELKPropPage* SchedulePage() const { return m_schedulePage; }

    // Sheet buttons as the pages and tests use them. Apply: the active page may be left, then
    // every shown page saves and the page on top is entered again; false when one refused
    // (the sheet stays open).
    bool Apply();
    void PressOk();
    void PressCancel();
    // Ends the modal run with the result (the account page's "deny" ends the wizard with 1).
    void EndDialog(int result);

    // Passes a message to one page (the tray program forwards WM_SYNC_FINISHED to the sync
    // page with NotifySyncFinished; nothing happens in wizard mode). Returns the reply.
    intptr_t SendToPage(CVELKPropPage* page, uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
    intptr_t NotifySyncFinished();

    // Enables the wizard buttons of the current page (pages call this through their own
    // SetWizardButtons).
    void SetWizardButtons(int flags);
    // While false the current page cannot be left (pages set it during network work).
    void SetPageChangeAllowed(bool allowed);

private:
    friend CVELKPreferences* GetVELKPreferences(const std::string& title);
    friend CVELKPreferences* GetVELKSetupWizzard(const std::string& title);
    class SheetDialog;
    class WizardDialog;
    class WizardHost;

    CVELKPreferences(bool wizard, const QString& title);
    void addPage(CVELKPropPage* page, bool owned);
    void onTabChanged(int index);
    void updateApplyButton();
    // Leaves the page on top and saves every shown page; false when one refused.
    bool applyAll();

    bool m_wizard;
    bool m_extension = false;
    bool m_pageChangeAllowed = true;
    int m_lastTab = -1;
    std::unique_ptr<QDialog> m_dialog;
    QTabWidget* m_tabs = nullptr;
    QWizard* m_wizardWidget = nullptr;
    std::vector<QPointer<CVELKPropPage>> m_pages;
    std::vector<CVELKPropPage*> m_ownPages;
    CVELKPropPage* m_syncPage = nullptr;
    CVELKPropPage* m_accountPage = nullptr;
    CVELKPropPage* m_targetPage = nullptr;
    CVELKPropPage* m_schedulePage = nullptr;
};

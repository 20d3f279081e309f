#pragma once
// Base of every page of the preferences sheet and the setup wizard, the library's own and the
// tray program's extension pages.
//
// Protocol: Read() fills the page from the settings the first time the page is shown (or is
// made current); Save() writes them back. The sheet asks for a save on OK and Apply, the wizard
// on Next and Finish; a page that was never shown writes nothing. Everything runs on the GUI
// thread.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>

class CVELKPreferences;
class QEvent;
class QShowEvent;

// Wizard buttons a page enables (may be combined).
constexpr int PSWIZB_BACK = 0x1;
constexpr int PSWIZB_NEXT = 0x2;
constexpr int PSWIZB_FINISH = 0x4;

class CVELKPropPage : public QWidget {
    Q_OBJECT
public:
    // captionId: string id of the tab or wizard title. popUpFile: the page's text pop-up file
    // as the help finder takes it (e.g. "textPopUp/Account.txt"); helpTopic: the name of the
    // page's help page ("account" -> <help folder>/account.html).
    CVELKPropPage(int dialogId, int captionId, const char* popUpFile, const char* helpTopic,
                  QWidget* parent = nullptr);
    ~CVELKPropPage() override;

    // --- the settings interface ---
    // Fills the page's controls from the registry and the data stores; non-zero on success.
    virtual int Read() = 0;
    // Writes the page's values; non-zero on success.
    virtual int Save() = 0;

    // --- what the sheet and the wizard call ---
    // Runs OnInitDialog once; later calls do nothing. Called when the page is first shown or
    // made current.
    void EnsureRead();
    // First entry: the mode is known now (wizard or sheet). Default: Read().
    virtual void OnInitDialog();
    bool WasShown() const { return m_read; }
    // Apply/OK: saves when the page was shown; a page never shown answers success.
    // Returns false to keep the sheet open.
    virtual bool OnApply();
    // The page became current (tab selected or wizard page entered), after EnsureRead.
    virtual void OnSetActive();
    // The page is about to be left (another tab, OK); false keeps it current.
    virtual bool OnKillActive();
    // Wizard navigation; true lets the wizard move on. Next and Finish save by default.
    virtual bool OnWizardNext();
    virtual bool OnWizardBack();
    virtual bool OnWizardFinish();
    // Cancel pressed on this (the active) page; default: refused while busy or when another
    // page vetoes (CVELKPreferences::PageGotCancel).
    virtual bool OnQueryCancel();
    // WM_QUERY_UNSAVED from the sheet while another page is active: a reply above 0 vetoes.
    virtual intptr_t OnQueryUnsaved();
    // Window messages addressed to the page (WM_SYNC_FINISHED, WM_BROWSER_CLOSED, and
    // WM_QUERY_UNSAVED, which goes to OnQueryUnsaved). Returns the reply.
    virtual intptr_t OnAppMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    // True while a network test or another long step runs on the page; by default while
    // the library-wide busy flag is set (a page waits for a dial-up connection).
    virtual bool IsBusy() const { return LibraryBusy(); }
    static bool LibraryBusy();
    static void SetLibraryBusy(bool busy);

    // --- what pages use ---
    int DialogId() const { return m_dialogId; }
    int CaptionId() const { return m_captionId; }
    QString Caption() const;
    const char* PopUpFile() const { return m_popUpFile; }
    const char* HelpTopic() const { return m_helpTopic; }
    CVELKPreferences* Sheet() const { return m_sheet; }
    void SetSheet(CVELKPreferences* sheet) { m_sheet = sheet; }
    // Wizard mode of the sheet (false without a sheet).
    bool IsWizard() const;
    // Enables the wizard buttons (PSWIZB_*); remembered, applied when the page is current.
    void SetWizardButtons(int flags);
    int WizardButtons() const { return m_wizardButtons; }
    // Marks unsaved changes; enables the sheet's Apply button.
    void SetModified(bool modified = true);
    bool IsModified() const { return m_modified; }
    // True when this user may change the system settings (write the machine hive).
    static bool UserMayWrite();

    // Help id of a control: the topic number in the page's pop-up file. Setting it also makes
    // the control answer the what's-this request (Shift+F1, the sheet's "?" button).
    void SetHelpId(QWidget* control, int controlId);
    static int HelpId(const QWidget* control);  // -1 when none
    // Shows the control's pop-up at the global position (as the help request arrives).
    void ShowHelpPopUp(QWidget* control, const QPoint& globalPos);

signals:
    void wizardButtonsChanged(int flags);
    void modifiedChanged(bool modified);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_dialogId;
    int m_captionId;
    const char* m_popUpFile;
    const char* m_helpTopic;
    CVELKPreferences* m_sheet = nullptr;  // cleared by the sheet when it lets the page go
    bool m_read = false;
    bool m_modified = false;
    int m_wizardButtons = 0;
};

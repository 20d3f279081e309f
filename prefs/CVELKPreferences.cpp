#include "prefs/CVELKPreferences.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QHelpEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLayout>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <QWizard>

#include "platform/MessageSink.h"
#include "platform/Strings.h"
#include "prefs/CVELKPropPage.h"
#include "prefs/DialogLook.h"
#include "prefs/HelpPopup.h"
#include "prefs/Latin1Text.h"
#include "prefs/PrefsPages.h"

// --- what's-this texts of the sheet's own controls ---

namespace {
// Answers Qt's what's-this events for the controls registered with SetSheetHelpId. As an event
// filter it sits in front of them, so no control needs a subclass of its own.
class SheetHelpFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // QueryWhatsThis only asks whether there is help, WhatsThis asks to show it. Both are
        // accepted below, but just the second opens the popup.
        if (event->type() != QEvent::WhatsThis && event->type() != QEvent::QueryWhatsThis)
            return false;
        auto* control = qobject_cast<QWidget*>(watched);
        const int id = CVELKPropPage::HelpId(control);
        if (id == -1)
            return false;
        if (event->type() == QEvent::WhatsThis)
            GuidexHtmlHelpTextPopUp(control, static_cast<QHelpEvent*>(event)->globalPos(), id,
                                    "textPopUp/Sheet.txt");
        event->accept();
        return true;
    }
};

// Created by the first SetSheetHelpId call and shared by all registered controls. Its parent is
// qApp, so the application object must exist by then.
SheetHelpFilter* g_sheetHelp = nullptr;

void SetSheetHelpId(QWidget* control, int id)
{
    if (!control)
        return;
    if (!g_sheetHelp)
        g_sheetHelp = new SheetHelpFilter(qApp);
    control->setProperty("velkHelpId", id);
    control->installEventFilter(g_sheetHelp);
}
}  // namespace

// --- the sheet window ---

class CVELKPreferences::SheetDialog : public QDialog {
public:
    explicit SheetDialog(CVELKPreferences* owner) : m_owner(owner) {}
    // Esc and the window's close button arrive here, not at the Cancel button. PressCancel gives
    // the page on top the same chance to refuse, and closes with done(), which does not come back
    // here.
    void reject() override { m_owner->PressCancel(); }
    void rejectNow() { QDialog::reject(); }

private:
    CVELKPreferences* m_owner;
};

// --- the wizard window ---

class CVELKPreferences::WizardDialog : public QWizard {
public:
    explicit WizardDialog(CVELKPreferences* owner) : m_owner(owner) {}
    void reject() override
    {
        CVELKPropPage* page = m_owner->ActivePage();
        if (page && !page->OnQueryCancel())
            return;
        QWizard::reject();
    }
    // Turns Qt's results into the ones DoModal promises: Rejected (0) becomes IDCANCEL (2) and
    // Accepted (1) becomes ID_WIZFINISH (12325). Both call QDialog::done directly, which skips
    // QWizard's own check, so the Accepted branch has to validate by itself.
    void done(int result) override
    {
        if (result == QDialog::Rejected) {
            QDialog::done(IDCANCEL);
            return;
        }
        // Accepted comes from Finish; QWizard validates the page before it closes.
        if (result == QDialog::Accepted) {
            if (!validateCurrentPage())
                return;
            QDialog::done(ID_WIZFINISH);
            return;
        }
        QWizard::done(result);
    }
    // QWizard::done would validate the page again for result 1 (the "denied" result).
    void endWith(int result) { QDialog::done(result); }

private:
    CVELKPreferences* m_owner;
};

// One wizard step around a page: the page's buttons and its Next / Finish decide.
class CVELKPreferences::WizardHost : public QWizardPage {
public:
    WizardHost(CVELKPropPage* page, bool last) : m_page(page), m_last(last)
    {
        setObjectName(page->objectName() + QStringLiteral("Host"));
        setTitle(page->Caption());
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout makes the page a child of this step, so the destructor of CVELKPreferences
        // has to take it out again before the window goes.
        layout->addWidget(page);
        // A change of the page's button flags makes QWizard ask isComplete again for Next or
        // Finish. That answer does not cover Back, so it is set by hand.
        connect(page, &CVELKPropPage::wizardButtonsChanged, this, [this](int) {
            emit completeChanged();
            applyBackButton();
        });
    }
    // Same order as in onTabChanged: the page is read first, then entered. With IndependentPages,
    // QWizard calls this on the first visit only, so going back and forth does not run it again.
    void initializePage() override
    {
        m_page->EnsureRead();
        m_page->OnSetActive();
        // Reading may show more (the registration link): every step grows to the largest.
        fitSteps(wizard());
    }
    // Every step as large as the largest one's preferred size, so the window need not grow
    // on the way and no step squeezes its fields below their height.
    static void fitSteps(QWizard* wizard)
    {
        if (!wizard)
            return;
        // Width and height grow separately: steps of 400x300 and 350x360 give 400x360, which is
        // neither step's own size.
        QSize largest;
        for (int id : wizard->pageIds()) {
            QWizardPage* step = wizard->page(id);
            if (!step)
                continue;
            // Controls shown while the step was hidden left the layouts' cached sizes stale.
            for (QWidget* child : step->findChildren<QWidget*>())
                child->updateGeometry();
            for (QLayout* layout : step->findChildren<QLayout*>())
                layout->invalidate();
            largest = largest.expandedTo(step->sizeHint());
        }
        // Wrapped labels need more height at that width than the plain size hint tells.
        for (int id : wizard->pageIds())
            if (QWizardPage* step = wizard->page(id); step && step->hasHeightForWidth())
                largest.setHeight(std::max(largest.height(), step->heightForWidth(largest.width())));
        for (int id : wizard->pageIds())
            if (QWizardPage* step = wizard->page(id))
                step->setMinimumSize(largest);
    }
    void cleanupPage() override {}
    // QWizard enables Next, or Finish on the last step, from this answer. Which flag counts
    // depends on m_last: a page that sets only PSWIZB_NEXT gets a working Next on a middle step,
    // but no Finish as the last one. A busy page blocks both.
    bool isComplete() const override
    {
        const int flags = m_page->WizardButtons();
        return (flags & (m_last ? PSWIZB_FINISH : PSWIZB_NEXT)) != 0 && !m_page->IsBusy();
    }
    bool validatePage() override { return m_last ? m_page->OnWizardFinish() : m_page->OnWizardNext(); }
    // Lays the page's wish over the state QWizard gave the Back button. A step that is not on top
    // must not touch the button, as all steps share it.
    void applyBackButton()
    {
        if (!wizard() || wizard()->currentPage() != this)
            return;
        if (QAbstractButton* back = wizard()->button(QWizard::BackButton))
            back->setEnabled((m_page->WizardButtons() & PSWIZB_BACK) != 0 && !m_page->IsBusy());
    }
    CVELKPropPage* page() const { return m_page; }
    void setLast(bool last) { m_last = last; }

private:
    CVELKPropPage* m_page;
    bool m_last;
};

// --- CVELKPreferences ---

CVELKPreferences::CVELKPreferences(bool wizard, const QString& title) : m_wizard(wizard)
{
    // Sheet mode leaves m_wizardWidget null and wizard mode leaves m_tabs null; other methods tell
    // the modes apart by these pointers as well as by m_wizard.
    if (!wizard) {
        auto* dialog = new SheetDialog(this);
        m_dialog.reset(dialog);
        dialog->setObjectName(QStringLiteral("velkPreferences"));
        dialog->setWindowTitle(title);
        auto* layout = new QVBoxLayout(dialog);
        m_tabs = new QTabWidget(dialog);
        m_tabs->setObjectName(QStringLiteral("sheetTabs"));
        m_tabs->setUsesScrollButtons(false);
        m_tabs->setDocumentMode(false);
        layout->addWidget(m_tabs);

        auto* row = new QHBoxLayout;
        auto* whatsThis = new QToolButton(dialog);
        whatsThis->setObjectName(QStringLiteral("buttonWhatsThis"));
        whatsThis->setText(QStringLiteral("?"));
        whatsThis->setToolTip(QString::fromStdString(VelkLoadStringUtf8(2700)));
        QObject::connect(whatsThis, &QToolButton::clicked, dialog, [] { QWhatsThis::enterWhatsThisMode(); });
        row->addWidget(whatsThis);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                                 QDialogButtonBox::Apply | QDialogButtonBox::Help,
                                             dialog);
        buttons->setObjectName(QStringLiteral("sheetButtons"));
        buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("buttonOk"));
        buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("buttonCancel"));
        buttons->button(QDialogButtonBox::Apply)->setObjectName(QStringLiteral("buttonApply"));
        buttons->button(QDialogButtonBox::Help)->setObjectName(QStringLiteral("buttonHelp"));
        buttons->button(QDialogButtonBox::Ok)->setText(QString::fromStdString(VelkLoadStringUtf8(2701)));
        buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromStdString(VelkLoadStringUtf8(2702)));
        buttons->button(QDialogButtonBox::Apply)->setText(QString::fromStdString(VelkLoadStringUtf8(2703)));
        buttons->button(QDialogButtonBox::Help)->setText(QString::fromStdString(VelkLoadStringUtf8(2704)));
        // Nothing is modified yet. updateApplyButton enables the button later and finds it by the
        // object name set above.
        buttons->button(QDialogButtonBox::Apply)->setEnabled(false);
        VelkDecorateButtonBox(buttons);
        QObject::connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, [this] { PressOk(); });
        QObject::connect(buttons->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, [this] { PressCancel(); });
        QObject::connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, [this] { Apply(); });
        QObject::connect(buttons->button(QDialogButtonBox::Help), &QPushButton::clicked, this, [this] {
            CVELKPropPage* page = ActivePage();
            VelkShowHelpPages(m_dialog.get(), page ? page->HelpTopic() : nullptr);
        });
        row->addWidget(buttons, 1);
        layout->addLayout(row);

        SetSheetHelpId(m_tabs->tabBar(), 12320);
        SetSheetHelpId(whatsThis, 12322);
        SetSheetHelpId(buttons->button(QDialogButtonBox::Ok), 1);
        SetSheetHelpId(buttons->button(QDialogButtonBox::Cancel), 2);
        SetSheetHelpId(buttons->button(QDialogButtonBox::Apply), 12321);
        SetSheetHelpId(buttons->button(QDialogButtonBox::Help), 9);

        auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), dialog);
        QObject::connect(f1, &QShortcut::activated, this, [this] {
            CVELKPropPage* page = ActivePage();
            VelkShowHelpPages(m_dialog.get(), page ? page->HelpTopic() : nullptr);
        });
        auto* shiftF1 = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1), dialog);
        QObject::connect(shiftF1, &QShortcut::activated, dialog, [] { QWhatsThis::enterWhatsThisMode(); });
        QObject::connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) { onTabChanged(index); });
    } else {
        auto* wizardDialog = new WizardDialog(this);
        m_dialog.reset(wizardDialog);
        // The same object twice: m_dialog owns it, m_wizardWidget is a typed view of it.
        m_wizardWidget = wizardDialog;
        wizardDialog->setObjectName(QStringLiteral("velkSetupWizard"));
        wizardDialog->setWindowTitle(title);
        wizardDialog->setWizardStyle(QWizard::ClassicStyle);
        wizardDialog->setOptions(QWizard::IndependentPages | QWizard::NoBackButtonOnStartPage |
                                 QWizard::HaveHelpButton);
        wizardDialog->setButtonText(QWizard::BackButton, QString::fromStdString(VelkLoadStringUtf8(2705)));
        wizardDialog->setButtonText(QWizard::NextButton, QString::fromStdString(VelkLoadStringUtf8(2706)));
        wizardDialog->setButtonText(QWizard::FinishButton, QString::fromStdString(VelkLoadStringUtf8(2707)));
        wizardDialog->setButtonText(QWizard::CancelButton, QString::fromStdString(VelkLoadStringUtf8(2702)));
        wizardDialog->setButtonText(QWizard::HelpButton, QString::fromStdString(VelkLoadStringUtf8(2704)));
        for (auto which : {QWizard::BackButton, QWizard::NextButton, QWizard::FinishButton,
                           QWizard::CancelButton, QWizard::HelpButton}) {
            // Indexed by the QWizard::WizardButton value, so the unused buttonCommit has to stay:
            // Finish is 3 and would otherwise get the name of Cancel.
            static const char* const names[] = {"buttonBack", "buttonNext", "buttonCommit",
                                                "buttonFinish", "buttonCancel", "buttonHelp"};
            wizardDialog->button(which)->setObjectName(QString::fromLatin1(names[which]));
        }
        SetSheetHelpId(wizardDialog->button(QWizard::BackButton), 12323);
        SetSheetHelpId(wizardDialog->button(QWizard::NextButton), 12324);
        SetSheetHelpId(wizardDialog->button(QWizard::FinishButton), 12325);
        SetSheetHelpId(wizardDialog->button(QWizard::CancelButton), 2);
        SetSheetHelpId(wizardDialog->button(QWizard::HelpButton), 9);
        // Back asks the page first, as Next and Finish do.
        QAbstractButton* back = wizardDialog->button(QWizard::BackButton);
        QObject::disconnect(back, &QAbstractButton::clicked, wizardDialog, &QWizard::back);
        QObject::connect(back, &QAbstractButton::clicked, this, [this, wizardDialog] {
            CVELKPropPage* page = ActivePage();
            if (!page || page->OnWizardBack())
                wizardDialog->back();
        });
        QObject::connect(wizardDialog, &QWizard::helpRequested, this, [this] {
            CVELKPropPage* page = ActivePage();
            VelkShowHelpPages(m_dialog.get(), page ? page->HelpTopic() : nullptr);
        });
        // QWizard recalculates its buttons when the step changes, so the new page's own Back flag
        // is applied afterwards.
        QObject::connect(wizardDialog, &QWizard::currentIdChanged, this, [wizardDialog](int) {
            if (auto* host = dynamic_cast<WizardHost*>(wizardDialog->currentPage()))
                host->applyBackButton();
        });
        auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), wizardDialog);
        QObject::connect(f1, &QShortcut::activated, wizardDialog, &QWizard::helpRequested);
        auto* shiftF1 = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1), wizardDialog);
        QObject::connect(shiftF1, &QShortcut::activated, wizardDialog, [] { QWhatsThis::enterWhatsThisMode(); });
    }
}

CVELKPreferences::~CVELKPreferences()
{
    // Remove every page from last to first; the caller's pages survive the window.
    for (auto it = m_pages.rbegin(); it != m_pages.rend(); ++it) {
        CVELKPropPage* page = it->data();
        if (!page)
            continue;
        if (m_tabs)
            m_tabs->removeTab(m_tabs->indexOf(page));
        page->SetSheet(nullptr);
        page->hide();
        // Without a parent the page is no longer deleted with the window, which matters for the
        // caller's pages; the library's own are deleted below.
        page->setParent(nullptr);
    }
    m_pages.clear();
    for (auto it = m_ownPages.rbegin(); it != m_ownPages.rend(); ++it)
        delete *it;
    m_ownPages.clear();
    // Comes last, when the pages are out of its widget tree.
    m_dialog.reset();
}

QDialog* CVELKPreferences::Dialog() const { return m_dialog.get(); }
QTabWidget* CVELKPreferences::Tabs() const { return m_tabs; }
QWizard* CVELKPreferences::Wizard() const { return m_wizardWidget; }

// Null for an index out of range and also for a page that has been deleted, so callers check the
// result. A -1 from ActiveIndex ends up here as "no page".
CVELKPropPage* CVELKPreferences::Page(int index) const
{
    if (index < 0 || index >= PageCount())
        return nullptr;
    return m_pages[static_cast<size_t>(index)].data();
}

int CVELKPreferences::ActiveIndex() const
{
    if (m_tabs)
        return m_tabs->currentIndex();
    if (m_wizardWidget) {
        auto* host = dynamic_cast<WizardHost*>(m_wizardWidget->currentPage());
        // Before the wizard is shown it has no current step; the first page counts as active then.
        if (!host)
            return m_pages.empty() ? -1 : 0;
        for (int i = 0; i < PageCount(); ++i)
            if (Page(i) == host->page())
                return i;
    }
    return -1;
}

CVELKPropPage* CVELKPreferences::ActivePage() const { return Page(ActiveIndex()); }

// Works for the sheet only; in wizard mode the call has no effect. The page on top may still
// refuse to be left, and then the index stays as it was.
void CVELKPreferences::SetActivePage(int index)
{
    if (index < 0 || index >= PageCount())
        return;
    if (m_tabs) {
        if (m_tabs->currentIndex() == index) {
            // Qt sends no change signal for the tab already on top, so the page is entered by
            // hand. applyAll needs this when the page on top is the one that refuses to save.
            onTabChanged(index);
            return;
        }
        m_tabs->setCurrentIndex(index);
    }
}

// Appends a page, so its index in m_pages matches its tab or step; null is dropped. Owned pages
// are deleted by the destructor, the others are only detached.
void CVELKPreferences::addPage(CVELKPropPage* page, bool owned)
{
    if (!page)
        return;
    page->SetSheet(this);
    m_pages.emplace_back(page);
    if (owned)
        m_ownPages.push_back(page);
    QObject::connect(page, &CVELKPropPage::modifiedChanged, this, [this](bool) { updateApplyButton(); });
    if (m_tabs) {
        // The first tab added becomes current and would signal it, which would enter the page
        // before DoModal.
        QSignalBlocker block(m_tabs);
        m_tabs->addTab(page, page->Caption());
    } else if (m_wizardWidget) {
        // Only the last step offers Finish.
        for (int id : m_wizardWidget->pageIds())
            if (auto* host = dynamic_cast<WizardHost*>(m_wizardWidget->page(id)))
                host->setLast(false);
        // The newest step takes Finish over: after three pages the flags are false, false, true,
        // and a fourth from the extension turns the third to false.
        m_wizardWidget->addPage(new WizardHost(page, true));
        WizardHost::fitSteps(m_wizardWidget);
    }
}

void CVELKPreferences::SetExtensionLibEnabled(const std::vector<CVELKPropPage*>& pages)
{
    m_extension = true;
    for (CVELKPropPage* page : pages)
        addPage(page, false);
}

// Suits a call from the active page's own OnQueryCancel, as the account page makes it: leaving the
// active page out keeps it from being asked twice.
int CVELKPreferences::PageGotCancel()
{
    const int active = ActiveIndex();
    for (int i = 0; i < PageCount(); ++i) {
        if (i == active)
            continue;
        CVELKPropPage* page = Page(i);
        if (page && SendToPage(page, WM_QUERY_UNSAVED) > 0)
            return 0;
    }
    return 1;
}

intptr_t CVELKPreferences::SendToPage(CVELKPropPage* page, uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    if (!page)
        return 0;
    return page->OnAppMessage(msg, wParam, lParam);
}

intptr_t CVELKPreferences::NotifySyncFinished()
{
    if (m_wizard || !m_syncPage)
        return 0;
    return SendToPage(m_syncPage, WM_SYNC_FINISHED);
}

// Runs after the tab widget has already switched, so a refusal is undone by switching back.
// Leaving tab 1 for tab 3 while page 1 refuses shows 1 again, keeps m_lastTab at 1 and does not
// enter page 3.
void CVELKPreferences::onTabChanged(int index)
{
    if (index < 0)
        return;
    if (m_lastTab >= 0 && m_lastTab != index && m_lastTab < PageCount()) {
        CVELKPropPage* previous = Page(m_lastTab);
        if (previous && (!m_pageChangeAllowed || !previous->OnKillActive())) {
            QSignalBlocker block(m_tabs);
            m_tabs->setCurrentIndex(m_lastTab);
            return;
        }
    }
    // When index equals m_lastTab the leave check above was skipped, and the page is simply
    // entered again.
    m_lastTab = index;
    if (CVELKPropPage* page = Page(index)) {
        page->EnsureRead();
        page->OnSetActive();
    }
}

void CVELKPreferences::updateApplyButton()
{
    if (!m_tabs)
        return;
    bool any = false;
    for (int i = 0; i < PageCount(); ++i)
        if (CVELKPropPage* page = Page(i))
            any = any || page->IsModified();
    // The lookup depends on the object name given in the constructor; under another name it would
    // find nothing and Apply would keep its state.
    if (auto* apply = m_dialog->findChild<QPushButton*>(QStringLiteral("buttonApply")))
        apply->setEnabled(any);
}

bool CVELKPreferences::Apply()
{
    if (!applyAll())
        return false;
    // The sheet stays open: the page on top is entered again, as after any page change.
    if (CVELKPropPage* active = ActivePage())
        active->OnSetActive();
    return true;
}

// Saves in page order and stops at the first refusal without taking back earlier saves: if pages 0
// and 1 saved and page 2 refuses, the sheet turns to page 2 and the first two stay stored. Pages
// not yet shown are asked too and have to answer true by themselves, as the account page does.
bool CVELKPreferences::applyAll()
{
    CVELKPropPage* active = ActivePage();
    if (active && !active->OnKillActive())
        return false;
    for (int i = 0; i < PageCount(); ++i) {
        CVELKPropPage* page = Page(i);
        if (page && !page->OnApply()) {
            SetActivePage(i);
            return false;
        }
    }
    updateApplyButton();
    return true;
}

void CVELKPreferences::PressOk()
{
    if (m_wizard)
        return;
    if (applyAll())
        m_dialog->done(IDOK);
}

void CVELKPreferences::PressCancel()
{
    if (m_wizard) {
        // WizardDialog::reject asks the page, so the veto is not repeated here.
        m_wizardWidget->reject();
        return;
    }
    CVELKPropPage* page = ActivePage();
    if (page && !page->OnQueryCancel())
        return;
    m_dialog->done(IDCANCEL);
}

// Closes without asking or saving a page. The wizard needs endWith because the denied result 1
// equals QDialog::Accepted, which WizardDialog::done would turn into ID_WIZFINISH.
void CVELKPreferences::EndDialog(int result)
{
    if (m_wizard)
        static_cast<WizardDialog*>(m_wizardWidget)->endWith(result);
    else
        m_dialog->done(result);
}

void CVELKPreferences::SetWizardButtons(int flags)
{
    if (CVELKPropPage* page = ActivePage())
        page->SetWizardButtons(flags);
}

// Two locks for one rule: the disabled tab bar stops the user, the flag stops switches made by
// code when they reach onTabChanged.
void CVELKPreferences::SetPageChangeAllowed(bool allowed)
{
    m_pageChangeAllowed = allowed;
    if (m_tabs)
        m_tabs->tabBar()->setEnabled(allowed);
}

int CVELKPreferences::DoModal()
{
    if (m_tabs) {
        // Forgets the page of an earlier run, so no page is asked to be left when the first one is
        // entered.
        m_lastTab = -1;
        if (PageCount() > 0) {
            // Setting the index may or may not cause a signal, depending on the tab shown before.
            // Blocking it and calling onTabChanged below enters the page exactly once in both
            // cases.
            QSignalBlocker block(m_tabs);
            m_tabs->setCurrentIndex(0);
        }
        onTabChanged(m_tabs->currentIndex());
    }
    return m_dialog->exec();
}

CVELKPreferences* GetVELKPreferences(const std::string& title)
{
    auto* sheet = new CVELKPreferences(false, VelkFromLatin1(title));
    sheet->m_syncPage = VelkCreateSyncPage();
    sheet->m_accountPage = VelkCreateAccountPage();
    sheet->m_targetPage = VelkCreateTargetPage();
    sheet->m_schedulePage = VelkCreateSchedulePage();
    for (CVELKPropPage* page : {sheet->m_syncPage, sheet->m_accountPage, sheet->m_targetPage, sheet->m_schedulePage})
        sheet->addPage(page, true);
    return sheet;
}

CVELKPreferences* GetVELKSetupWizzard(const std::string& title)
{
    auto* wizard = new CVELKPreferences(true, VelkFromLatin1(title));
    wizard->m_accountPage = VelkCreateAccountPage();
    wizard->m_targetPage = VelkCreateTargetPage();
    wizard->m_schedulePage = VelkCreateSchedulePage();
    for (CVELKPropPage* page : {wizard->m_accountPage, wizard->m_targetPage, wizard->m_schedulePage})
        wizard->addPage(page, true);
    return wizard;
}

#include "prefs/CVELKPropAccount.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/MessageSink.h"
#include "prefs/AccountCheck.h"
#include "prefs/AccountProblemDialog.h"
#include "prefs/BrowserWindow.h"
#include "prefs/CVELKPreferences.h"
#include "prefs/Latin1Text.h"
#include "prefs/PrefsText.h"
#include "prefs/PromptSeam.h"
#include "sync/Connectivity.h"
#include "sync/GuidexLogger.h"
#include "sync/Queries.h"
#include "sync/QRTRegKey.h"
#include "sync/QRTUtil.h"
#include "sync/Settings.h"
#include "sync/SyncRun.h"

namespace {

QLabel* MakeLabel(const char* name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QLineEdit* MakeEdit(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

// Waits without freezing the window (the wizard gives the service a moment after a save).
void Pause(int ms)
{
    // The nested loop still serves timers and repaints, but holds back mouse and keyboard until it
    // ends, so no click can start something else during the wait.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

CVELKPropAccount::CVELKPropAccount(QWidget* parent)
    : CVELKPropPage(1077, 2003, "textPopUp/Account.txt", "account", parent)
{
    setObjectName(QStringLiteral("pageAccount"));
    auto* layout = new QVBoxLayout(this);

    auto* groupAccount = new QGroupBox(VelkText(2079), this);
    groupAccount->setObjectName(QStringLiteral("groupAccount"));
    auto* accountForm = new QFormLayout(groupAccount);
    QLabel* labelLogin = MakeLabel("labelLogin", groupAccount);
    labelLogin->setText(VelkText(2080));
    m_editLogin = MakeEdit("editLogin", groupAccount);
    QLabel* labelPassword = MakeLabel("labelPassword", groupAccount);
    labelPassword->setText(VelkText(2081));
    m_editPassword = MakeEdit("editPassword", groupAccount);
    m_editPassword->setEchoMode(QLineEdit::Password);
    labelLogin->setBuddy(m_editLogin);
    labelPassword->setBuddy(m_editPassword);
    accountForm->addRow(labelLogin, m_editLogin);
    accountForm->addRow(labelPassword, m_editPassword);
    m_linkRegister = MakeLabel("linkRegister", groupAccount);
    m_linkRegister->setTextFormat(Qt::RichText);
    m_linkRegister->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Links come out as linkActivated and are opened by GotoURL below. The label stays hidden
    // until OnInitDialog finds the page in a wizard.
    m_linkRegister->setOpenExternalLinks(false);
    m_linkRegister->hide();
    m_linkRegister->setEnabled(false);
    accountForm->addRow(m_linkRegister);
    layout->addWidget(groupAccount);

    auto* groupProxy = new QGroupBox(VelkText(2075), this);
    groupProxy->setObjectName(QStringLiteral("groupProxy"));
    auto* proxyGrid = new QGridLayout(groupProxy);
    m_checkUseProxy = new QCheckBox(VelkText(2076), groupProxy);
    m_checkUseProxy->setObjectName(QStringLiteral("checkUseProxy"));
    QLabel* labelHost = MakeLabel("labelProxyHost", groupProxy);
    labelHost->setText(VelkText(2077));
    m_editHost = MakeEdit("editProxyHost", groupProxy);
    QLabel* labelPort = MakeLabel("labelProxyPort", groupProxy);
    labelPort->setText(VelkText(2078));
    m_editPort = MakeEdit("editProxyPort", groupProxy);
    // Digits only, five at most. The pattern also accepts an empty box, which updateButtonState
    // and Save take as a missing port while the proxy is on.
    m_editPort->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_editPort));
    m_editPort->setMaxLength(5);
    m_editPort->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
    labelHost->setBuddy(m_editHost);
    labelPort->setBuddy(m_editPort);
    proxyGrid->addWidget(m_checkUseProxy, 0, 0, 1, 4);
    proxyGrid->addWidget(labelHost, 1, 0);
    proxyGrid->addWidget(m_editHost, 1, 1);
    proxyGrid->addWidget(labelPort, 1, 2);
    proxyGrid->addWidget(m_editPort, 1, 3);
    proxyGrid->setColumnStretch(1, 1);
    layout->addWidget(groupProxy);

    auto* groupProduct = new QGroupBox(VelkText(2082), this);
    groupProduct->setObjectName(QStringLiteral("groupProduct"));
    auto* productRow = new QHBoxLayout(groupProduct);
    m_labelProduct = MakeLabel("labelProduct", groupProduct);
    m_labelProduct->setText(QString::fromLatin1(kVelkProductName));
    m_comboProduct = new QComboBox(groupProduct);
    m_comboProduct->setObjectName(QStringLiteral("comboProduct"));
    m_comboProduct->hide();
    m_comboProduct->setEnabled(false);
    productRow->addWidget(m_labelProduct, 1);
    productRow->addWidget(m_comboProduct);
    layout->addWidget(groupProduct);

    auto* noticeRow = new QHBoxLayout;
    m_labelDataNotice = MakeLabel("labelDataNotice", this);
    m_labelDataNotice->setText(VelkText(2118));
    m_labelDataNotice->setWordWrap(true);
    m_buttonHelp = new QPushButton(VelkText(2119), this);
    m_buttonHelp->setObjectName(QStringLiteral("buttonAccountHelp"));
    noticeRow->addWidget(m_labelDataNotice, 1);
    noticeRow->addWidget(m_buttonHelp, 0, Qt::AlignTop);
    layout->addLayout(noticeRow);

    auto* testRow = new QHBoxLayout;
    m_buttonTestConnection = new QPushButton(VelkText(2084), this);
    m_buttonTestConnection->setObjectName(QStringLiteral("buttonTestConnection"));
    m_buttonTestAccount = new QPushButton(VelkText(2083), this);
    m_buttonTestAccount->setObjectName(QStringLiteral("buttonTestAccount"));
    testRow->addStretch(1);
    testRow->addWidget(m_buttonTestConnection);
    testRow->addWidget(m_buttonTestAccount);
    layout->addLayout(testRow);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progressAccount"));
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    // Keep the room of the bar so the page does not jump while it works.
    QSizePolicy keep = m_progress->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_progress->setSizePolicy(keep);
    m_progress->hide();
    layout->addWidget(m_progress);
    layout->addStretch(1);

    // Help topics: the control's own id; a label answers for its edit.
    SetHelpId(groupProxy, 1043);
    SetHelpId(m_checkUseProxy, 1013);
    SetHelpId(labelHost, 1016);
    SetHelpId(m_editHost, 1016);
    SetHelpId(labelPort, 1017);
    SetHelpId(m_editPort, 1017);
    SetHelpId(groupAccount, 1042);
    SetHelpId(labelLogin, 1014);
    SetHelpId(m_editLogin, 1014);
    SetHelpId(labelPassword, 1015);
    SetHelpId(m_editPassword, 1015);
    SetHelpId(m_linkRegister, 1086);
    SetHelpId(groupProduct, 1056);
    SetHelpId(m_labelProduct, 1070);
    SetHelpId(m_buttonTestAccount, 1040);
    SetHelpId(m_buttonTestConnection, 1039);

    // Shared by the four text boxes. textChanged also fires for setText, so code that fills a box
    // itself must block the signals, as Read and Save do, or the page would count as modified.
    auto changed = [this] {
        updateButtonState();
        SetModified(true);
    };
    connect(m_editLogin, &QLineEdit::textChanged, this, changed);
    connect(m_editPassword, &QLineEdit::textChanged, this, changed);
    connect(m_editHost, &QLineEdit::textChanged, this, changed);
    connect(m_editPort, &QLineEdit::textChanged, this, changed);
    // clicked, unlike toggled, is not sent for setChecked, so a change made by code does not land
    // here.
    connect(m_checkUseProxy, &QCheckBox::clicked, this, [this] {
        m_useProxy = m_checkUseProxy->isChecked();
        m_editHost->setEnabled(m_useProxy && UserMayWrite());
        m_editPort->setEnabled(m_useProxy && UserMayWrite());
        updateButtonState();
        SetModified(true);
    });
    connect(m_buttonTestConnection, &QPushButton::clicked, this, &CVELKPropAccount::TestConnection);
    connect(m_buttonTestAccount, &QPushButton::clicked, this, &CVELKPropAccount::TestAccount);
    connect(m_buttonHelp, &QPushButton::clicked, this, [this] { VelkShowHelpPages(this, "data"); });
    connect(m_linkRegister, &QLabel::linkActivated, this, [](const QString& link) {
        GotoURL(VelkToLatin1(link).c_str(), QRT_SW_SHOW);
    });
    updateButtonState();
}

// The order matters: Read delivers m_useProxy, which decides about the host and port boxes, and
// applyAccessRights comes last because it only disables and would be undone by the two lines for
// those boxes.
void CVELKPropAccount::OnInitDialog()
{
    if (IsWizard()) {
        const QString url = VelkFromLatin1(VelkRegistrationUrl("", "", 3));
        m_linkRegister->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), VelkText(2122).toHtmlEscaped()));
        m_linkRegister->setCursor(Qt::PointingHandCursor);
        m_linkRegister->setEnabled(true);
        m_linkRegister->show();
    }
    Read();
    m_editHost->setEnabled(m_useProxy);
    m_editPort->setEnabled(m_useProxy);
    updateButtonState();
    applyAccessRights();
}

// Switches off but not on; setInputsEnabled repeats the UserMayWrite test when it enables the
// boxes again.
void CVELKPropAccount::applyAccessRights()
{
    if (UserMayWrite())
        return;
    for (QWidget* w : {static_cast<QWidget*>(m_editPort), static_cast<QWidget*>(m_editHost),
                       static_cast<QWidget*>(m_checkUseProxy), static_cast<QWidget*>(m_editPassword),
                       static_cast<QWidget*>(m_editLogin), static_cast<QWidget*>(m_comboProduct)})
        w->setEnabled(false);
}

// Returns 0 when the key cannot be opened, and then leaves boxes and variables as they were. Once
// the key is open the result is 1, whatever the single values hold.
int CVELKPropAccount::Read()
{
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkServiceKey)) {
        GuidexLog(1, "PropAccount: Reading settings no key for sync path!");
        GuidexLog(1, "PropAccount: Reading settings FAILED!");
        return 0;
    }
    const QSignalBlocker b1(m_editLogin), b2(m_editPassword), b3(m_editHost), b4(m_editPort),
        b5(m_checkUseProxy);
    m_storedLogin.clear();
    (void)key.queryString("deviceID");
    m_login = key.queryString("login");
    m_storedLogin = m_login;
    m_storedHash = key.queryString("hash");
    // The box gets the stored hash, not a password. While its text equals m_storedHash the user
    // has typed no new password, which is why m_storedHash goes along to VelkHashForPasswordBox
    // wherever a hash is needed.
    m_password = m_storedHash;
    // Only the value 1 switches the proxy on; a missing value reads as 0, and a 2 counts as off
    // too.
    m_useProxy = key.queryDWORD("useProxy", 0) == 1;
    m_storedUseProxy = m_useProxy;
    m_storedHost.clear();
    m_storedPort.clear();
    m_proxyHost.clear();
    m_proxyPort.clear();
    if (m_useProxy) {
        m_proxyHost = key.queryString("proxyHost");
        m_proxyPort = key.queryString("proxyPort");
        m_storedHost = m_proxyHost;
        m_storedPort = m_proxyPort;
    }
    key.close();
    m_editLogin->setText(VelkFromLatin1(m_login));
    m_editPassword->setText(VelkFromLatin1(m_password));
    m_checkUseProxy->setChecked(m_useProxy);
    m_editHost->setText(VelkFromLatin1(m_proxyHost));
    m_editPort->setText(VelkFromLatin1(m_proxyPort));
    updateButtonState();
    return 1;
}

// Has to run before a check or a save uses these variables, as typing changes the boxes only.
void CVELKPropAccount::updateVariables()
{
    m_useProxy = m_checkUseProxy->isChecked();
    m_login = VelkToLatin1(m_editLogin->text());
    m_password = VelkToLatin1(m_editPassword->text());
    m_proxyHost = VelkToLatin1(m_editHost->text());
    m_proxyPort = VelkToLatin1(m_editPort->text());
}

// Works from the boxes directly, so it does not depend on an earlier updateVariables.
std::string CVELKPropAccount::CurrentHash() const
{
    return VelkHashForPasswordBox(VelkToLatin1(m_editLogin->text()),
                                  VelkToLatin1(m_editPassword->text()), m_storedHash);
}

int CVELKPropAccount::Save()
{
    if (!m_activated)
        return 1;
    updateVariables();
    if (m_login.empty() || m_password.empty())
        return 1;
    if (m_useProxy && (m_proxyHost.empty() || m_proxyPort.empty()))
        return 1;
    const std::string hash = VelkHashForPasswordBox(m_login, m_password, m_storedHash);
    m_storedHash = hash;
    if (!VelkSaveAccountValues(m_login, hash, m_useProxy, m_proxyHost, m_proxyPort))
        return 0;
    // The box now holds what is stored.
    {
        const QSignalBlocker block(m_editPassword);
        if (m_editPassword->text() != VelkFromLatin1(hash))
            m_editPassword->setText(VelkFromLatin1(hash));
    }
    m_password = hash;
    m_storedLogin = m_login;
    m_storedUseProxy = m_useProxy;
    m_storedHost = m_proxyHost;
    m_storedPort = m_proxyPort;
    return 1;
}

void CVELKPropAccount::OnSetActive()
{
    if (IsWizard())
        updateButtonState();
    // From here on Save and OnApply do their work; before the first visit they leave the key
    // alone, as the user cannot have entered anything yet.
    m_activated = true;
}

// m_working covers this page's own checks. The library flag is raised by dialIfNeeded and lasts
// until hangUp, which can be long after the check has ended.
bool CVELKPropAccount::IsBusy() const { return m_working || LibraryBusy(); }

bool CVELKPropAccount::OnKillActive() { return !IsBusy(); }

// Its own work comes first, then the other pages' unsaved data; a 0 from PageGotCancel means one
// of them objects.
bool CVELKPropAccount::OnQueryCancel()
{
    if (IsBusy())
        return false;
    if (Sheet() && Sheet()->PageGotCancel() == 0)
        return false;
    return true;
}

// The test buttons need login and password, and with the proxy on also host and port: if only the
// port is empty, both stay disabled. m_working counts as well, so callers clear it before they
// call this.
void CVELKPropAccount::updateButtonState()
{
    const bool useProxy = m_checkUseProxy->isChecked();
    bool enable = !m_editLogin->text().isEmpty() && !m_editPassword->text().isEmpty();
    if (useProxy)
        enable = enable && !m_editHost->text().isEmpty() && !m_editPort->text().isEmpty();
    enable = enable && !m_working;
    m_buttonTestAccount->setEnabled(enable);
    m_buttonTestConnection->setEnabled(enable);
    // Next is offered whatever the boxes hold, since OnWizardNext does the checking. Back is not
    // among the flags, so it is disabled on this page.
    if (IsWizard())
        SetWizardButtons(PSWIZB_NEXT);
}

// Switching on is not the mirror of switching off: a box comes back only if the user may write
// and, for host and port, if the proxy is ticked. The test buttons are left to updateButtonState,
// which keeps them off while m_working is set.
void CVELKPropAccount::setInputsEnabled(bool enabled)
{
    m_labelProduct->setEnabled(enabled);
    m_buttonHelp->setEnabled(enabled);
    if (enabled) {
        const bool mayWrite = UserMayWrite();
        m_editLogin->setEnabled(mayWrite);
        m_editPassword->setEnabled(mayWrite);
        m_checkUseProxy->setEnabled(mayWrite);
        m_editHost->setEnabled(mayWrite && m_checkUseProxy->isChecked());
        m_editPort->setEnabled(mayWrite && m_checkUseProxy->isChecked());
        updateButtonState();
    } else {
        for (QWidget* w : {static_cast<QWidget*>(m_buttonTestAccount), static_cast<QWidget*>(m_buttonTestConnection),
                           static_cast<QWidget*>(m_editPassword), static_cast<QWidget*>(m_editLogin),
                           static_cast<QWidget*>(m_editPort), static_cast<QWidget*>(m_editHost),
                           static_cast<QWidget*>(m_checkUseProxy)})
            w->setEnabled(false);
    }
}

void CVELKPropAccount::setProgress(int value)
{
    m_progress->setRange(0, 100);
    m_progress->setValue(value);
    m_progress->show();
    // Draws at once; a plain update would wait until the event loop runs again, and the bar would
    // lag behind the work.
    m_progress->repaint();
}

void CVELKPropAccount::hideProgress()
{
    m_progress->setValue(100);
    m_progress->hide();
}

// True means that a line was dialled and the caller has to end with hangUp; the inputs stay locked
// until then. False covers being online already, having no modem and a failed dial-up alike. After
// a failed dial-up the inputs are unlocked here, and the callers go on with their check anyway.
bool CVELKPropAccount::dialIfNeeded()
{
    if (QRTHasInternetConnect() != 0 || QRTHasInternetConnectLan() != 0 || QRTHasInternetConnectModem() == 0)
        return false;
    setInputsEnabled(false);
    SetLibraryBusy(true);
    if (VelkRunResponsive([] { return AutoDialUp(); }) == 0) {
        SetLibraryBusy(false);
        setInputsEnabled(true);
        return false;
    }
    return true;
}

void CVELKPropAccount::hangUp()
{
    VelkRunResponsive([] { return AutoDialDown(); });
    SetLibraryBusy(false);
    setInputsEnabled(true);
}

bool CVELKPropAccount::accountCheck(bool withDialog)
{
    updateVariables();
    setProgress(30);
    // The reachability test goes the way the account request goes: through the proxy when
    // one is set.
    const std::string host = m_useProxy ? m_proxyHost : std::string();
    const std::string port = m_useProxy ? m_proxyPort : std::string();
    const GuidexError reach = VelkRunResponsive([&] { return QRTCanDoVELKConnect(host, port); });
    if (reach != GuidexSuccess) {
        hideProgress();
        GuidexLog(1, "PropAccount: Service not reached: %s", GuidexErrorDescription(reach).c_str());
        showFailure(reach, host, port);
        return false;
    }
    setProgress(60);
    const std::string login = m_login;
    const std::string hash = VelkHashForPasswordBox(m_login, m_password, m_storedHash);
    const std::string target = IsWizard() ? QRTGetInstallSetting("webSiteHost") : std::string();
    const GuidexError code =
        VelkRunResponsive([&] { return VelkCheckAccount(login, hash, target, host, port); });
    setProgress(70);
    if (code == GuidexSuccess) {
        setProgress(80);
        return true;
    }
    // The check is over: no bar stays behind its message.
    hideProgress();
    GuidexLog(1, "PropAccount: Account check failed with %s", GuidexErrorDescription(code).c_str());
    if (withDialog && (code == 10 || code == 12))
        showProblemDialog(code);
    else
        showFailure(code, host, port);
    return false;
}

void CVELKPropAccount::showFailure(int code, const std::string& proxyHost, const std::string& proxyPort)
{
    VelkPromptIdText(this, QMessageBox::Critical, VelkResultMessageId(code),
                     QString::fromStdString(VelkResultMessageText(code, proxyHost, proxyPort)));
}

void CVELKPropAccount::showProblemDialog(int code)
{
    CVELKAccountProblemDialog dialog(code, this);
    const int result = VelkExecDialog(dialog);
    const int control = CVELKAccountProblemDialog::RegistrationControl(result);
    if (control == 0)
        return;
    // A password box that still holds the stored hash holds no password to pass on.
    const std::string password = (m_password == m_storedHash) ? std::string() : m_password;
    // Only a browser that really started is counted, because OnAppMessage takes one off for each
    // WM_BROWSER_CLOSED. OnWizardNext reads the count to decide whether a dialled line may be
    // dropped.
    if (VelkOpenBrowserWindow(this, VelkRegistrationUrl(m_login, password, control)))
        ++m_browsersOpen;
    else
        VelkPromptId(this, QMessageBox::Warning, 2713);
}

void CVELKPropAccount::TestConnection()
{
    if (IsBusy())
        return;
    updateVariables();
    m_working = true;
    setProgress(60);
    const bool dialled = dialIfNeeded();
    const std::string host = m_useProxy ? m_proxyHost : std::string();
    const std::string port = m_useProxy ? m_proxyPort : std::string();
    const GuidexError r = VelkRunResponsive([&] { return QRTCanDoVELKConnect(host, port); });
    if (dialled)
        hangUp();
    hideProgress();
    m_working = false;
    updateButtonState();
    if (r != GuidexSuccess) {
        GuidexLog(1, "PropAccount: Test Connection failed with %s", GuidexErrorDescription(r).c_str());
        showFailure(r, host, port);
    } else {
        VelkPromptId(this, QMessageBox::Information, 2063);
    }
}

// Tests what the boxes hold without storing it; accountCheck picks the values up through
// updateVariables.
void CVELKPropAccount::TestAccount()
{
    if (IsBusy())
        return;
    m_working = true;
    setProgress(0);
    const bool dialled = dialIfNeeded();
    const bool ok = accountCheck(false);
    if (dialled)
        hangUp();
    hideProgress();
    m_working = false;
    updateButtonState();
    if (ok)
        VelkPromptId(this, QMessageBox::Information, 2063);
}

bool CVELKPropAccount::OnApply()
{
    if (!m_activated)
        return true;
    updateVariables();
    setProgress(0);
    // A new login counts only together with a password, and host and port count only while the
    // proxy is on. Editing the port with the proxy off therefore needs no check, while ticking the
    // proxy does.
    const bool newLogin = !m_login.empty() && m_login != m_storedLogin && !m_password.empty();
    const bool changed = newLogin || m_useProxy != m_storedUseProxy ||
                         (m_useProxy && (m_proxyHost != m_storedHost || m_proxyPort != m_storedPort));
    bool dialled = false;
    if (changed) {
        m_working = true;
        dialled = dialIfNeeded();
        const bool ok = accountCheck(false);
        m_working = false;
        // Nothing has been touched so far: a refused account leaves the key and the old sync files
        // as they were, and false makes applyAll show this page.
        if (!ok) {
            if (dialled)
                hangUp();
            hideProgress();
            updateButtonState();
            return false;
        }
    }
    // The stores of the previous account must not be taken for the new one's.
    if (newLogin)
        GuidexRemoveSyncFiles();
    Save();
    SetModified(false);
    setProgress(75);
    if (dialled)
        hangUp();
    setProgress(80);
    hideProgress();
    updateButtonState();
    return true;
}

bool CVELKPropAccount::OnWizardNext()
{
    if (IsBusy())
        return false;
    updateVariables();
    if (VelkPromptId(this, QMessageBox::Information, 2117, QMessageBox::Yes | QMessageBox::No,
                     QMessageBox::No) != QMessageBox::Yes) {
        if (Sheet())
            Sheet()->EndDialog(VELK_WIZARD_DENIED);
        return false;
    }
    m_working = true;
    setProgress(0);
    const bool dialled = dialIfNeeded();
    bool ok = accountCheck(true);
    if (ok) {
        if (Save() == 0) {
            // Without a stored account the wizard would end in settings that cannot sync.
            hideProgress();
            VelkPromptId(this, QMessageBox::Critical, 2711);
            ok = false;
        } else {
            Pause(1000);
            setProgress(80);
            GuidexNow(1, 0, nullptr);
        }
    }
    if (dialled && m_browsersOpen == 0)
        hangUp();
    else if (dialled)
        m_dialledForBrowser = true;
    hideProgress();
    m_working = false;
    updateButtonState();
    return ok;
}

intptr_t CVELKPropAccount::OnAppMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    if (msg == WM_BROWSER_CLOSED) {
        if (m_browsersOpen > 0)
            --m_browsersOpen;
        // Gives back the line that OnWizardNext left open. The flag is cleared first, so another
        // closing message handled during hangUp does not hang up a second time.
        if (m_dialledForBrowser) {
            m_dialledForBrowser = false;
            hangUp();
        }
        return 0;
    }
    // Other messages, such as WM_QUERY_UNSAVED, get the base class's answer.
    return CVELKPropPage::OnAppMessage(msg, wParam, lParam);
}

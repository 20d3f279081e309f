#pragma once
// The account page: login and password (stored only as the access hash), the proxy, the
// supported product, the connection and account tests, and in the wizard the way to the
// service's registration pages when the service does not know the account.
#include <string>

#include "prefs/CVELKPropPage.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QComboBox;
class QProgressBar;
class QPushButton;

class CVELKPropAccount : public CVELKPropPage {
    Q_OBJECT
public:
    explicit CVELKPropAccount(QWidget* parent = nullptr);

    int Read() override;
    int Save() override;
    bool OnApply() override;
    void OnSetActive() override;
    bool OnKillActive() override;
    bool OnWizardNext() override;
    bool OnQueryCancel() override;
    intptr_t OnAppMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    bool IsBusy() const override;
    void OnInitDialog() override;

    // The two test buttons.
    void TestConnection();
    void TestAccount();

    // The hash Save would store for what the boxes hold now.
    std::string CurrentHash() const;
    bool BrowserOpen() const { return m_browsersOpen > 0; }
    bool DialledForBrowser() const { return m_dialledForBrowser; }

private:
    void updateVariables();
    void updateButtonState();
    void setInputsEnabled(bool enabled);
    void setProgress(int value);
    void hideProgress();
    bool dialIfNeeded();
    void hangUp();
    bool accountCheck(bool withDialog);
    void showProblemDialog(int code);
    // The stop box with the message of a failed check; the proxy is the one the check used.
    void showFailure(int code, const std::string& proxyHost, const std::string& proxyPort);
    void applyAccessRights();

    QCheckBox* m_checkUseProxy;
    QLineEdit* m_editHost;
    QLineEdit* m_editPort;
    QLineEdit* m_editLogin;
    QLineEdit* m_editPassword;
    QLabel* m_linkRegister;
    QLabel* m_labelDataNotice;
    QPushButton* m_buttonHelp;
    QLabel* m_labelProduct;
    QComboBox* m_comboProduct;
    QPushButton* m_buttonTestAccount;
    QPushButton* m_buttonTestConnection;
    QProgressBar* m_progress;

    bool m_useProxy = false;
    std::string m_login, m_password, m_proxyHost, m_proxyPort;
    std::string m_storedLogin, m_storedHost, m_storedPort, m_storedHash;
    bool m_storedUseProxy = false;
    bool m_activated = false;
    bool m_working = false;
    bool m_dialledForBrowser = false;
    int m_browsersOpen = 0;
};

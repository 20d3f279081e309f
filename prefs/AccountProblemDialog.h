#pragma once
// What the user wants when the service refused the account in the wizard: a bold title and
// up to three choices, each ending the dialog with its result.
#include <QDialog>

class QPushButton;

class CVELKAccountProblemDialog : public QDialog {
    Q_OBJECT
public:
    // Results of the choices.
    enum Result { RetryAccount = 1, ChangeHardwareLater = 2, ForgottenAccount = 3,
                  NewAccount = 4, ChangeHardwareNow = 5 };

    // code 10: unknown account; 12: product does not match. Other codes give no choices.
    explicit CVELKAccountProblemDialog(int code, QWidget* parent = nullptr);

    QPushButton* Choice(int index) const;  // 0..2 (buttons 1071, 1072, 1073)
    // The registration page's control for a result: 1, 3 or 5; 0 when none is opened.
    static int RegistrationControl(int result);

private:
    QPushButton* m_choices[3] = {nullptr, nullptr, nullptr};
};

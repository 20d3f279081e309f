/*
 * Builds a dialog whose title and buttons depend on the service's result code, and closes with the
 * result of the button pressed. The caller can pass that result to RegistrationControl to learn
 * which registration page to open, if any.
 */
#include "prefs/AccountProblemDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "prefs/MakeFontBold.h"
#include "prefs/PrefsText.h"

CVELKAccountProblemDialog::CVELKAccountProblemDialog(int code, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("accountProblemDialog"));
    setWindowTitle(VelkText(2712));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(this);
    title->setObjectName(QStringLiteral("labelProblemTitle"));
    title->setWordWrap(true);
    MakeFontBold(title);
    layout->addWidget(title);

    struct Choice { int textId; int result; };
    // A text id of 0 marks an unused place. Codes other than 10 and 12 leave all three unused and
    // the title empty.
    Choice choices[3] = {{0, 0}, {0, 0}, {0, 0}};
    if (code == 10) {
        title->setText(VelkText(2106));
        choices[0] = {2107, NewAccount};
        choices[1] = {2108, RetryAccount};
        choices[2] = {2109, ForgottenAccount};
    } else if (code == 12) {
        title->setText(VelkText(2113));
        choices[0] = {2110, ChangeHardwareNow};
        choices[1] = {2111, ChangeHardwareLater};
    }
    static const char* const names[3] = {"buttonChoice1071", "buttonChoice1072", "buttonChoice1073"};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(names[i]));
        // Keeps Enter from pressing a choice just because its button has the focus.
        button->setAutoDefault(false);
        m_choices[i] = button;
        layout->addWidget(button);
        if (choices[i].textId == 0) {
            // Unused buttons exist but stay hidden, so Choice returns a button for each index from
            // 0 to 2.
            button->hide();
            button->setEnabled(false);
            continue;
        }
        button->setText(VelkText(choices[i].textId));
        const int result = choices[i].result;
        // The result is captured by value because choices is gone when the click arrives.
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    }
    setMinimumWidth(420);
}

QPushButton* CVELKAccountProblemDialog::Choice(int index) const
{
    return index >= 0 && index < 3 ? m_choices[index] : nullptr;
}

int CVELKAccountProblemDialog::RegistrationControl(int result)
{
    switch (result) {
    case ForgottenAccount: return 1;
    case NewAccount: return 3;
    case ChangeHardwareNow: return 5;
    // Covers RetryAccount, ChangeHardwareLater and 0, which QDialog returns when it is dismissed.
    default: return 0;
    }
}

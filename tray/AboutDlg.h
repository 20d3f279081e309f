#pragma once
// Dialog 100: program icon, version (platform/Version.h), a line about the maker, whether the scheduler
// can wake this machine from standby, and OK.
#include <QDialog>
#include <QString>

#include <string>

class CVELKAboutDlg : public QDialog {
public:
    CVELKAboutDlg(bool wakeAvailable, const std::string& wakeReason, QWidget* parent = nullptr);
};

// A reason VelkWakeFromStandbyAvailable gave, in the user's language.
QString VelkWakeReasonText(const std::string& reason);

#pragma once
// The sync page: last sync time and counters, "Sync Now" with a progress bar, the logging
// switch and the two viewers (log and jobs). First tab of the sheet; not in the wizard.
#include <QString>

#include <string>

#include "prefs/AccountCheck.h"  // VelkResultMessageId, VelkResultMessageText
#include "prefs/CVELKPropPage.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

// The library-wide flag of the page: it is on top of the sheet. (While "Sync Now" waits for
// a dial-up the library-wide busy flag of CVELKPropPage is set.)
bool VelkSyncPageVisible();


class CVELKPropSync : public CVELKPropPage {
    Q_OBJECT
public:
    explicit CVELKPropSync(QWidget* parent = nullptr);
    ~CVELKPropSync() override;

    int Read() override;
    int Save() override;

    bool OnApply() override;
    void OnSetActive() override;
    bool OnKillActive() override;
    intptr_t OnAppMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

    // "Sync Now"; returns the result of the run.
    int SyncNow();
    void ShowLog();
    void ShowJobs();

    bool LoggingEnabled() const { return m_loggingEnabled; }
    // The last sync that worked; a later failed attempt is shown apart (empty when none).
    QString LastSyncText() const { return m_lastSync; }
    QString LastFailureText() const { return m_lastFailure; }
    // The four counters as shown: last sync recordings, deletes; total recordings, deletes.
    QString CounterText(int index) const;

private:
    void refreshCounters();
    void refreshLastSync();
    // Shows a failed attempt (its stored time text and result); an empty time shows none.
    void noteFailure(const std::string& when, int result);
    void updateControls();
    void setButtonsEnabled(bool enabled);

    bool m_loggingEnabled = true;
    QString m_lastSync;
    QString m_lastFailure;
    QString m_counters[4];
    bool m_activated = false;
    bool m_saveRequested = false;

    QLabel* m_lastSyncLabel = nullptr;
    QLabel* m_failureLabel = nullptr;
    QLabel* m_failureText = nullptr;
    QLabel* m_counterLabels[4] = {};
    QPushButton* m_syncNow = nullptr;
    QPushButton* m_showJobs = nullptr;
    QPushButton* m_showLog = nullptr;
    QCheckBox* m_logging = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_progressText = nullptr;
};

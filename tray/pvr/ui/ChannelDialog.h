#pragma once
// Dialog 144: asks once which PVR channel carries a service channel that has no local
// channel yet, and stores the choice in the channel database. Closes itself after the
// channel-dialog time-out (15 minutes) as if cancelled. `channelDialogOpen` is set exactly
// while DoModal runs. GUI thread only.
#include <QDialog>

#include <atomic>
#include <cstdint>
#include <vector>

#include "pvrapi/Vorlex.h"
#include "sync/StoreReaders.h"
#include "tray/pvr/PvrxInterfaces.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

class CVELKChannelAssignDlg : public QDialog {
public:
    // session: the Vorlex session start-up opened; dialogOpen: the application flag.
    CVELKChannelAssignDlg(QWidget* parent, uint32_t session, std::atomic<bool>* dialogOpen);
    ~CVELKChannelAssignDlg() override;

    void SetServiceChannel(const VELKChannel& channel);
    // The job that made the question come up: shown under the channel's name.
    void SetQuestion(const PvrxChannelQuestion& question);
    // IDOK (1) when the user confirmed, IDCANCEL (2) for cancel, close or time-out.
    int DoModal();

    // The PVR channels listed, in the PVR's order (the combo box's item data indexes them).
    const std::vector<VorlexChannel>& Channels() const { return m_channels; }
    bool TimedOut() const { return m_timedOut; }
    // Cancel, Esc and the close box.
    void reject() override;

private:
    void OnInitDialog();
    void OnSelChange(int index);
    void OnOK();
    void OnTimeout();
    void stopTimer();

    uint32_t m_session;
    std::atomic<bool>* m_dialogOpen;
    VELKChannel m_serviceChannel{};
    PvrxChannelQuestion m_question;
    std::vector<VorlexChannel> m_channels;
    QLabel* m_label = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_job = nullptr;
    QComboBox* m_list = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QTimer* m_timer = nullptr;
    bool m_timedOut = false;
};

// The processor's channel question answered with dialog 144.
class VelkGuiChannelAssigner final : public IPvrxChannelAssigner {
public:
    // quitting: set once the program ends; no new question is asked then.
    explicit VelkGuiChannelAssigner(std::atomic<bool>* dialogOpen, const std::atomic<bool>* quitting = nullptr)
        : m_dialogOpen(dialogOpen), m_quitting(quitting) {}
    using IPvrxChannelAssigner::AskForChannel;
    int AskForChannel(uint32_t session, const PvrxChannelQuestion& question) override;

private:
    std::atomic<bool>* m_dialogOpen;
    const std::atomic<bool>* m_quitting;
};

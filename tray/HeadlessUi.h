#pragma once
// The front end of `velkforPC --headless`: no tray, no dialogs. Messages go to standard error
// and the log; questions get no answer (0); the wizard and the preferences cannot run; the
// PVR extension logs an unassigned channel and the disk-full notice instead of asking.
#include <iosfwd>

#include "tray/AppUi.h"
#include "tray/pvr/PvrxInterfaces.h"

class VelkHeadlessUi final : public IVelkAppUi {
public:
    explicit VelkHeadlessUi(std::ostream& err);

    int MessageBox(const std::string& text, unsigned type) override;
    int RunWizard(const std::string& title) override;
    bool HasWizard() const override { return false; }
    bool RunPreferences(const std::string& title, bool withPvrPages, uint32_t session,
                        const std::function<void()>& onShown) override;
    void NotifySyncPage() override {}
    void ShowAbout(bool wakeAvailable, const std::string& wakeReason) override {}
    bool OpenHelp(const std::string& path) override { return false; }
    void BringToFront() override {}
    void QuitLoop() override;
    bool TrayAdd(uint32_t icon, const std::string& tip) override { return false; }
    bool TrayModify(uint32_t icon, const std::string& tip) override { return false; }
    void TrayDelete() override {}
    uint32_t TrackTrayMenu() override { return 0; }
    IPvrxChannelAssigner* ChannelAssigner() override { return &assigner_; }
    IPvrxDiskFullNotice* DiskFullNotice() override { return &notice_; }

private:
    std::ostream& err_;
    PvrxHeadlessChannelAssigner assigner_;
    PvrxHeadlessDiskFullNotice notice_;
};

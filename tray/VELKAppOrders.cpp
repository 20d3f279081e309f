// The orders a later start hands the running copy over the instance socket.
#include "tray/VELKApp.h"

#include "tray/InstanceSocket.h"
#include "tray/SyncReport.h"
#include "tray/TrayIds.h"
#include "tray/pvr/PvrxRunSummary.h"

namespace {

VelkSyncAnswer toAnswer(const VelkSyncEnd& end) {
    VelkSyncAnswer answer;
    answer.status = end.status;
    answer.out = end.out;
    answer.err = end.err;
    return answer;
}

}  // namespace

void CVELKApp::OnSyncOrder(std::shared_ptr<VelkSyncOrder> order) {
    // Not while a dialog waits for the user or another order's PVR run is still due.
    if (!MenuAllowed() || preferencesOpen || !syncOrders_.empty()) {
        order->Refuse("busy");
        return;
    }
    const int result = syncOnce("Got command line sync.", false);
    if (result != 0) {
        order->Finish(toAnswer(VelkSyncFailed(result)));
        return;
    }
    // The finished sync's PVR run answers it (OnSyncFinished).
    syncOrders_.push_back(std::move(order));
}

void CVELKApp::answerSyncOrders(const PvrxRunSummary* run, int processed) {
    if (syncOrders_.empty()) return;
    bool missed = false;
    const std::string line = run ? VelkPvrRunLine(*run, processed, &missed) : std::string();
    const VelkSyncAnswer answer = toAnswer(VelkSyncSucceeded(line, missed));
    std::vector<std::shared_ptr<VelkSyncOrder>> orders;
    orders.swap(syncOrders_);
    for (const auto& order : orders) order->Finish(answer);
}

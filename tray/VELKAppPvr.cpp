// The PVR session following the PVR chosen while the program runs.
#include "tray/VELKApp.h"

#include "pvrapi/Vorlex.h"
#include "sync/GuidexLogger.h"
#include "tray/pvr/PvrxPvrChoice.h"

void CVELKApp::TakeUpPvrChoice() {
    // The channel page and the channel question work with the session they were given.
    if (!pvrAvailable || preferencesOpen || pvr.channelDialogOpen) return;
    const std::string chosen = PvrxPvrChoiceText(PvrxReadPvrChoice());
    if (chosen == pvrChoice_) return;
    GuidexLog(GUIDEX_LOG_INFO, "PVR: changed from %s to %s, the PVR session is opened anew.", pvrChoice_.c_str(),
              chosen.c_str());
    pvrChoice_ = chosen;
    // The engine is chosen when a session's worker starts (engine/EngineFactory.h); opening
    // a VDR session connects to nothing yet, so this does not wait for the VDR.
    VorlexClose(pvr.session);
    const int32_t rc = VorlexOpen(&pvr.session);
    if (rc != VORLEX_OK) GuidexLog(GUIDEX_LOG_ERROR, "PVR: the session for %s could not be opened (%d)!", chosen.c_str(), rc);
}

#include "tray/PvrPages.h"

// The pages come from the PVR pages library when it is built.
#if __has_include("tray/pvr/ui/CVELKPropChannel.h") && __has_include("tray/pvr/ui/CVELKPropPVRControl.h")
#include "tray/pvr/ui/CVELKPropChannel.h"
#include "tray/pvr/ui/CVELKPropPVRControl.h"
#include "tray/pvr/ui/CVELKPropPVRChoice.h"
#define VELK_HAVE_PVR_PAGES 1
#endif

std::vector<CVELKPropPage*> VelkCreatePvrPages(uint32_t session) {
#ifdef VELK_HAVE_PVR_PAGES
    return {new CVELKPropChannel(session), new CVELKPropPVRControl(session), new CVELKPropPVRChoice()};
#else
    (void)session;
    return {};
#endif
}

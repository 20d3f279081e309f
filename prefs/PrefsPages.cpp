#include "prefs/PrefsPages.h"

#include "prefs/CVELKPropPage.h"

#if __has_include("prefs/CVELKPropSync.h")
#include "prefs/CVELKPropSync.h"
#define VELK_HAVE_SYNC_PAGE 1
#endif
#if __has_include("prefs/CVELKPropTarget.h")
#include "prefs/CVELKPropTarget.h"
#define VELK_HAVE_TARGET_PAGE 1
#endif
#if __has_include("prefs/CVELKPropAccount.h")
#include "prefs/CVELKPropAccount.h"
#define VELK_HAVE_ACCOUNT_PAGE 1
#endif
#if __has_include("prefs/CVELKPropSchedule.h")
#include "prefs/CVELKPropSchedule.h"
#define VELK_HAVE_SCHEDULE_PAGE 1
#endif

namespace {
// Stands in for a page whose class is not part of this build.
class EmptyPage : public CVELKPropPage {
public:
    EmptyPage(int dialogId, int captionId, const char* popUp, const char* topic, const char* name)
        : CVELKPropPage(dialogId, captionId, popUp, topic)
    {
        setObjectName(QString::fromLatin1(name));
    }
    int Read() override { return 1; }
    int Save() override { return 1; }
    void OnSetActive() override
    {
        SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT | PSWIZB_FINISH);
    }
};
}  // namespace

CVELKPropPage* VelkCreateSyncPage()
{
#ifdef VELK_HAVE_SYNC_PAGE
    return new CVELKPropSync();
#else
    return new EmptyPage(1076, 2002, "textPopUp/Sync.txt", "sync", "pageSync");
#endif
}

CVELKPropPage* VelkCreateAccountPage()
{
#ifdef VELK_HAVE_ACCOUNT_PAGE
    return new CVELKPropAccount();
#else
    return new EmptyPage(1077, 2003, "textPopUp/Account.txt", "account", "pageAccount");
#endif
}

CVELKPropPage* VelkCreateTargetPage()
{
#ifdef VELK_HAVE_TARGET_PAGE
    return new CVELKPropTarget();
#else
    return new EmptyPage(1078, 2004, "textPopUp/Target.txt", "target", "pageTarget");
#endif
}

CVELKPropPage* VelkCreateSchedulePage()
{
#ifdef VELK_HAVE_SCHEDULE_PAGE
    return new CVELKPropSchedule();
#else
    return new EmptyPage(1075, 2001, "textPopUp/Schedule.txt", "schedule", "pageSchedule");
#endif
}

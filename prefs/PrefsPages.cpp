/*
 * Lets callers create the four pages through the base type alone, without including the headers of
 * the concrete page classes.
 */
#include "prefs/PrefsPages.h"

#include "prefs/CVELKPropAccount.h"
#include "prefs/CVELKPropSchedule.h"
#include "prefs/CVELKPropSync.h"
#include "prefs/CVELKPropTarget.h"

CVELKPropPage* VelkCreateSyncPage() { return new CVELKPropSync(); }
CVELKPropPage* VelkCreateAccountPage() { return new CVELKPropAccount(); }
CVELKPropPage* VelkCreateTargetPage() { return new CVELKPropTarget(); }
CVELKPropPage* VelkCreateSchedulePage() { return new CVELKPropSchedule(); }

#pragma once
// Makers of the library's own pages; the sheet and the wizard take ownership.
class CVELKPropPage;

CVELKPropPage* VelkCreateSyncPage();
CVELKPropPage* VelkCreateAccountPage();
CVELKPropPage* VelkCreateTargetPage();
CVELKPropPage* VelkCreateSchedulePage();

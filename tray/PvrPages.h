#pragma once
// The PVR extension's preference pages for the sheet, in this order: channel management,
// PVR control and the PVR choice (simulated recorder or VDR). The caller owns them and deletes them after the sheet.
#include <cstdint>
#include <vector>

class CVELKPropPage;

std::vector<CVELKPropPage*> VelkCreatePvrPages(uint32_t session);

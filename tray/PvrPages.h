#pragma once
// The PVR extension's two preference pages (channel management, PVR control) for the sheet,
// in this order. The caller owns them and deletes them after the sheet.
#include <cstdint>
#include <vector>

class CVELKPropPage;

std::vector<CVELKPropPage*> VelkCreatePvrPages(uint32_t session);

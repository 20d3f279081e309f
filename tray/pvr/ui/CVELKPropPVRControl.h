#pragma once
// The PVR control page: who wins a collision, pre- and post-roll and the recording quality.
// Each list stores its index and the value behind it (tray/pvr/PvrxSettings.h).
#include <cstdint>

#include "prefs/CVELKPropPage.h"

class QComboBox;

class CVELKPropPVRControl : public CVELKPropPage {
    Q_OBJECT
public:
    // session: the tray program's Vorlex session, taken like the channel page's; the page
    // itself only uses the settings.
    explicit CVELKPropPVRControl(uint32_t session = 0, QWidget* parent = nullptr);

    int Read() override;
    int Save() override;
    bool OnApply() override;

    QComboBox* PriorityList() const { return m_priority; }
    QComboBox* PreRollList() const { return m_preRoll; }
    QComboBox* PostRollList() const { return m_postRoll; }
    QComboBox* QualityList() const { return m_quality; }

private:
    bool m_changed = false;  // any list changed; decides whether OK or Apply saves
    QComboBox* m_priority = nullptr;
    QComboBox* m_preRoll = nullptr;
    QComboBox* m_postRoll = nullptr;
    QComboBox* m_quality = nullptr;
};

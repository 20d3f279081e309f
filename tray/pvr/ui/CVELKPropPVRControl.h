#pragma once
// The PVR control page: who wins a collision, pre- and post-roll and the recording quality.
// Each list stores its index and the value behind it (tray/pvr/PvrxSettings.h).
#include "prefs/CVELKPropPage.h"

class QComboBox;

class CVELKPropPVRControl : public CVELKPropPage {
    Q_OBJECT
public:
    explicit CVELKPropPVRControl(QWidget* parent = nullptr);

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

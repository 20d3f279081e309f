#pragma once
// The schedule page: automatic sync on or off, the default, custom (workdays and weekend
// apart) or 5-minute schedule, written as the page's own settings and as one hour mask per
// weekday for the scheduler.
#include <cstdint>

#include "prefs/CVELKPropPage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;

class CVELKPropSchedule : public CVELKPropPage {
    Q_OBJECT
public:
    // Schedule types as the type list holds them (item data).
    enum Type { DefaultSchedule = 1, CustomSchedule = 2, FiveMinuteSchedule = 3 };

    explicit CVELKPropSchedule(QWidget* parent = nullptr);

    void OnInitDialog() override;
    int Read() override;
    int Save() override;
    void OnSetActive() override;
    bool OnApply() override;
    bool OnWizardFinish() override;
    bool OnWizardNext() override { return OnWizardFinish(); }
    bool OnQueryCancel() override;

    bool FiveMinuteAllowed() const { return m_fiveMinAllowed; }
    int SelectedType() const;

private:
    struct Group {
        QCheckBox* days[5] = {};
        int dayCount = 0;
        int firstDayBit = 0;
        QComboBox* interval = nullptr;
        QComboBox* start = nullptr;
        QComboBox* end = nullptr;
    };

    void fillLists();
    void selectType(int type);
    void loadDefaultSettings();
    void loadCustomSettings();
    void fiveMinuteLayout();
    void setDayControlsEnabled(bool enabled);
    void applyAutoSyncState();
    void updateGroupLists(Group& group);
    bool groupHasDay(const Group& group) const;
    void onTypeChosen();
    void onStartEndChosen(Group& group);
    void onIntervalChosen(Group& group);
    uint32_t weekDayBits() const;
    uint32_t groupMask(const Group& group) const;
    void setAllInputsEnabled(bool enabled);

    QCheckBox* m_checkAutoSync;
    QCheckBox* m_checkAutoDial;
    QComboBox* m_comboType;
    QGroupBox* m_groupWorkdays;
    QGroupBox* m_groupWeekend;
    Group m_workdays;
    Group m_weekend;

    bool m_autoSync = false;
    bool m_autoDial = false;
    uint32_t m_storedWeekDays = 31;
    bool m_fiveMinAllowed = false;
    bool m_activated = false;
    bool m_saveRequested = false;
    bool m_dayControlsEnabled = false;
};

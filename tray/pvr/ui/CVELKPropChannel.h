#pragma once
// The channel management page: every channel of the PVR with the service channel assigned to
// it; the service channels offered country by country (each one for one PVR channel only),
// optionally only the user's personal ones; a fresh channel guide from the service; all
// assignments saved at once into the channel database.
#include <string>
#include <vector>

#include "prefs/CVELKPropPage.h"
#include "sync/StoreReaders.h"
#include "tray/pvr/PvrxChannelDB.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QTableWidget;

class CVELKPropChannel : public CVELKPropPage {
    Q_OBJECT
public:
    // session: the tray program's Vorlex session.
    explicit CVELKPropChannel(uint32_t session, QWidget* parent = nullptr);
    ~CVELKPropChannel() override;

    int Read() override;
    int Save() override;
    void OnInitDialog() override;
    bool OnApply() override;
    bool OnKillActive() override;
    bool OnQueryCancel() override;
    intptr_t OnQueryUnsaved() override;
    bool IsBusy() const override;

    // "update velk channel list"; the result of the sync run.
    int UpdateFromService();

    // What the page holds (for the tray program and tests).
    const PvrxChannelAssignmentList& Items() const { return m_items; }
    bool ShowOnlyPersonal() const { return m_showPersonal; }
    bool Changed() const { return m_changed; }
    bool AssignmentsChanged() const { return m_assignmentsChanged; }
    QTableWidget* ChannelTable() const { return m_table; }
    QComboBox* CountryList() const { return m_countries; }
    QComboBox* ServiceChannelList() const { return m_channels; }
    QCheckBox* PersonalCheck() const { return m_personal; }
    QPushButton* UpdateButton() const { return m_update; }

    // The user's actions, as the controls trigger them.
    void SelectRow(int row);
    void ChooseCountry(int index);
    void ChooseServiceChannel(int index);
    void SetShowOnlyPersonal(bool on);

private:
    void fillList();
    void fillCountries();
    void showAssignment(bool afterReload);
    void fillChannels(const QString& country, const std::string& id);
    void clearAssignment(int row);
    int selectedItem() const;
    bool counts(const QRTChannelProps& channel) const;
    bool askLeaveWithoutSaving();
    void setInputsEnabled(bool enabled);
    void markChanged(bool assignments);

    uint32_t m_session;
    PvrxChannelAssignmentList m_items;
    QRTChannelMap m_map;
    std::vector<QRTChannelProps> m_offered;  // behind the channel list's items (index in item data)
    bool m_showPersonal = false;
    bool m_changed = false;
    bool m_assignmentsChanged = false;
    bool m_busy = false;
    bool m_dbSaveFailed = false;

    QTableWidget* m_table = nullptr;
    QComboBox* m_countries = nullptr;
    QComboBox* m_channels = nullptr;
    QCheckBox* m_personal = nullptr;
    QPushButton* m_update = nullptr;
};

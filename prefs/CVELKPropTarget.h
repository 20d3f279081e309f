#pragma once
// The web-site page: the service's national web site ("targetSystem") the account belongs
// to, chosen from the target systems of the target store (fetched from the service when the
// store is empty). Second page of the wizard, third tab of the sheet.
#include <string>
#include <vector>

#include "prefs/CVELKPropPage.h"

class QComboBox;
class QGroupBox;

class CVELKPropTarget : public CVELKPropPage {
    Q_OBJECT
public:
    explicit CVELKPropTarget(QWidget* parent = nullptr);

    int Read() override;
    // First showing: Read, then the list of target systems (once per page).
    void OnInitDialog() override;
    int Save() override;

    bool OnApply() override;
    void OnSetActive() override;
    bool OnWizardNext() override;

    const std::string& StoredTarget() const { return m_stored; }
    const std::vector<std::string>& Targets() const { return m_targets; }
    QComboBox* List() const { return m_list; }

private:

    std::string m_stored;
    std::vector<std::string> m_targets;
    bool m_activated = false;
    bool m_saveRequested = false;
    QGroupBox* m_group = nullptr;
    QComboBox* m_list = nullptr;
};

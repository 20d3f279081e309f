#pragma once
// The PVR page: the simulated recorder or a VDR with its host and port, a Test that lists the
// chosen PVR's channels as `velkforPC --set-pvr` does, and a save into the installation
// settings (tray/pvr/PvrxPvrChoice.h). Like --set-pvr, a PVR that does not answer is not saved.
// The tray program opens its PVR session anew once the sheet is closed (CVELKApp).
//
// Threads: the Test runs on a thread of its own and hands its result back to the GUI thread;
// the page is busy meanwhile (no OK, Apply, Cancel or other tab). Apply asks the PVR with the
// window painting but input held (VelkRunResponsive); the VDR client gives up after 10 s.
#include <QString>

#include <string>
#include <vector>

#include "prefs/CVELKPropPage.h"
#include "tray/pvr/PvrxPvrChoice.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CVELKPropPVRChoice : public CVELKPropPage {
    Q_OBJECT
public:
    explicit CVELKPropPVRChoice(QWidget* parent = nullptr);
    ~CVELKPropPVRChoice() override;

    int Read() override;
    int Save() override;
    bool OnApply() override;
    bool IsBusy() const override;

    // Starts the Test of what the controls hold; the result arrives in the result label.
    void Test();
    bool Testing() const { return m_testing; }

    QRadioButton* SimButton() const { return m_sim; }
    QRadioButton* VdrButton() const { return m_vdr; }
    QLineEdit* HostEdit() const { return m_host; }
    QLineEdit* PortEdit() const { return m_port; }
    QPushButton* TestButton() const { return m_test; }
    QLabel* ResultLabel() const { return m_result; }

private:
    // The controls' choice; false with the message (for a person) when the input is refused.
    bool choiceFromControls(PvrxPvrChoice* choice, QString* problem) const;
    // The result of a probe as the page says it: the channels found, or why not.
    static QString probeText(const PvrxPvrChoice& choice, bool ok, const std::vector<PvrxProbedChannel>& found,
                             const std::string& error);
    void testDone(const PvrxPvrChoice& choice, bool ok, const QString& text);
    void updateEnabled();
    void markChanged();

    PvrxPvrChoice m_stored;           // as read or last saved
    PvrxPvrChoice m_tested;           // last Test that answered
    bool m_testedOk = false;
    bool m_changed = false;           // any control changed since Read or the last save
    bool m_testing = false;

    QRadioButton* m_sim = nullptr;
    QRadioButton* m_vdr = nullptr;
    QLabel* m_hostLabel = nullptr;
    QLineEdit* m_host = nullptr;
    QLabel* m_portLabel = nullptr;
    QLineEdit* m_port = nullptr;
    QPushButton* m_test = nullptr;
    QLabel* m_result = nullptr;
    QLabel* m_note = nullptr;
};

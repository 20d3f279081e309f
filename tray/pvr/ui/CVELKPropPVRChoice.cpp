/*
 * Lets the user choose between the simulated recorder and a VDR with host and port, and stores the
 * choice once it has been probed. Read fills the controls and keeps the stored choice for
 * comparison; from then on Test, Save and OnApply take their input through choiceFromControls, so
 * the same checks hold for all three. Test probes on a detached thread and OnApply probes while it
 * waits, yet both end in testDone. What testDone remembers spares OnApply a second probe of the
 * same choice.
 */
#include "tray/pvr/ui/CVELKPropPVRChoice.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <thread>

#include "prefs/CVELKPreferences.h"
#include "prefs/Latin1Text.h"
#include "prefs/PrefsText.h"
#include "prefs/PromptSeam.h"
#include "sync/GuidexLogger.h"

namespace {

// Texts shared with `velkforPC --set-pvr`.
constexpr int kBadHost = 63412;
constexpr int kBadPort = 63413;
constexpr int kSimUnreadable = 63414;
constexpr int kVdrNotAnswering = 63415;
constexpr int kNoChannels = 63416;
constexpr int kChannelsListed = 63417;
constexpr int kNotSaved = 63418;
// The page's own.
constexpr int kCaption = 64460;
constexpr int kGroup = 64461;
constexpr int kSimChoice = 64462;
constexpr int kVdrChoice = 64463;
constexpr int kHost = 64464;
constexpr int kPort = 64465;
constexpr int kTest = 64466;
constexpr int kAsking = 64467;
constexpr int kNoHost = 64468;
constexpr int kNoPort = 64469;
constexpr int kWhenUsed = 64470;

// Gives the address as messages show it: host "box" with port 2001 becomes "box:2001".
QString where(const PvrxPvrChoice& choice)
{
    return VelkFromLatin1(choice.host + ":" + std::to_string(choice.port));
}

}  // namespace

CVELKPropPVRChoice::CVELKPropPVRChoice(QWidget* parent)
    : CVELKPropPage(1007, kCaption, "textPopUp/PVR.txt", "pvr", parent)
{
    setObjectName(QStringLiteral("pagePVRChoice"));
    auto* layout = new QVBoxLayout(this);

    auto* group = new QGroupBox(VelkText(kGroup), this);
    group->setObjectName(QStringLiteral("groupPvr"));
    auto* groupLayout = new QVBoxLayout(group);
    m_sim = new QRadioButton(VelkText(kSimChoice), group);
    m_sim->setObjectName(QStringLiteral("radioSim"));
    m_vdr = new QRadioButton(VelkText(kVdrChoice), group);
    m_vdr->setObjectName(QStringLiteral("radioVdr"));
    groupLayout->addWidget(m_sim);
    groupLayout->addWidget(m_vdr);

    auto* address = new QGridLayout;
    // Indented below "VDR": the address belongs to it.
    address->setContentsMargins(24, 0, 0, 0);
    m_hostLabel = new QLabel(VelkText(kHost), group);
    m_hostLabel->setObjectName(QStringLiteral("labelHost"));
    m_host = new QLineEdit(group);
    m_host->setObjectName(QStringLiteral("editHost"));
    m_host->setMaxLength(253);
    m_hostLabel->setBuddy(m_host);
    m_portLabel = new QLabel(VelkText(kPort), group);
    m_portLabel->setObjectName(QStringLiteral("labelPort"));
    m_port = new QLineEdit(group);
    m_port->setObjectName(QStringLiteral("editPort"));
    m_port->setMaxLength(9);
    m_port->setFixedWidth(m_port->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 16);
    m_portLabel->setBuddy(m_port);
    address->addWidget(m_hostLabel, 0, 0);
    address->addWidget(m_host, 0, 1);
    address->addWidget(m_portLabel, 1, 0);
    address->addWidget(m_port, 1, 1, Qt::AlignLeft);
    address->setColumnStretch(1, 1);
    groupLayout->addLayout(address);

    auto* testRow = new QHBoxLayout;
    m_test = new QPushButton(VelkText(kTest), group);
    m_test->setObjectName(QStringLiteral("buttonTest"));
    testRow->addWidget(m_test);
    testRow->addStretch(1);
    groupLayout->addLayout(testRow);
    m_result = new QLabel(group);
    m_result->setObjectName(QStringLiteral("labelTestResult"));
    m_result->setWordWrap(true);
    // The label shows channel names and error texts that come from the PVR. As plain text, a "<"
    // in them is displayed instead of being read as markup.
    m_result->setTextFormat(Qt::PlainText);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    groupLayout->addWidget(m_result);
    layout->addWidget(group);

    m_note = new QLabel(VelkText(kWhenUsed), this);
    m_note->setObjectName(QStringLiteral("labelWhenUsed"));
    m_note->setWordWrap(true);
    layout->addWidget(m_note);
    layout->addStretch(1);

    const std::pair<QWidget*, int> help[] = {
        {group, 1200}, {m_sim, 1201}, {m_vdr, 1202}, {m_hostLabel, 1203},
        {m_host, 1204}, {m_portLabel, 1205}, {m_port, 1206}, {m_test, 1207},
    };
    for (const auto& [control, id] : help)
        SetHelpId(control, id);

    // Checked before the signals are connected, so building the page does not count as a change by
    // the user.
    m_sim->setChecked(true);
    for (QRadioButton* choice : {m_sim, m_vdr})
        connect(choice, &QRadioButton::toggled, this, [this](bool on) {
            if (!on)
                return;
            markChanged();
            updateEnabled();
        });
    // textEdited fires for typing only, not for setText, so Read can fill both fields without
    // marking the page as changed.
    for (QLineEdit* edit : {m_host, m_port})
        connect(edit, &QLineEdit::textEdited, this, [this](const QString&) { markChanged(); });
    connect(m_test, &QPushButton::clicked, this, [this] { Test(); });
    updateEnabled();
}

CVELKPropPVRChoice::~CVELKPropPVRChoice() = default;

// Test refuses to start and the sheet stays held while this is true, so a running Test counts
// along with whatever the base class reports.
bool CVELKPropPVRChoice::IsBusy() const { return m_testing || CVELKPropPage::IsBusy(); }

// Loads the stored choice into the controls and makes it the state that OnApply compares against.
// Host and port are filled in for the simulated recorder too, where they are merely disabled.
int CVELKPropPVRChoice::Read()
{
    m_stored = PvrxReadPvrChoice();
    {
        // Checking one button unchecks the other, and toggled would call markChanged. Both are
        // blocked, which also silences updateEnabled, hence the direct call further down.
        const QSignalBlocker simBlock(m_sim);
        const QSignalBlocker vdrBlock(m_vdr);
        (m_stored.vdr ? m_vdr : m_sim)->setChecked(true);
    }
    m_host->setText(VelkFromLatin1(m_stored.host));
    m_port->setText(QString::number(m_stored.port));
    m_changed = false;
    updateEnabled();
    return 1;
}

// Writes what the controls hold without asking the PVR; the probe is OnApply's part. m_stored
// moves on only after the write succeeded, so after a failure the next OnApply still sees a
// difference and tries again. Returns 0 both for refused input and for a failed write.
int CVELKPropPVRChoice::Save()
{
    PvrxPvrChoice choice;
    QString problem;
    if (!choiceFromControls(&choice, &problem))
        return 0;
    if (!PvrxSavePvrChoice(choice)) {
        GuidexLog(GUIDEX_LOG_ERROR, "PropPVR: Save failed, the installation settings cannot be written!");
        return 0;
    }
    GuidexLog(GUIDEX_LOG_INFO, "PropPVR: PVR set to %s.", PvrxPvrChoiceText(choice).c_str());
    m_stored = choice;
    return 1;
}

bool CVELKPropPVRChoice::OnApply()
{
    if (m_testing)
        return false;
    // A page never shown or never touched has nothing to store, so it agrees at once without
    // checking its input or probing.
    if (!WasShown() || !m_changed) {
        SetModified(false);
        return true;
    }
    // Shows the reason in a critical message and returns false, so each failing step can report
    // and refuse in one statement.
    auto refuse = [this](const QString& text, int textId) {
        VelkPromptRequest request;
        request.icon = QMessageBox::Critical;
        request.title = window()->windowTitle();
        request.text = text;
        request.textId = textId;
        VelkPrompt(this, request);
        return false;
    };
    PvrxPvrChoice choice;
    QString problem;
    if (!choiceFromControls(&choice, &problem))
        return refuse(problem, 0);
    // Changes that lead back to the stored choice, such as clicking VDR and then the simulation
    // again, need neither probe nor write; only the flags below are cleared.
    if (choice != m_stored) {
        // As --set-pvr: a PVR that does not answer is not saved. A Test of this very choice
        // that answered a moment ago counts.
        if (!(m_testedOk && m_tested == choice)) {
            std::vector<PvrxProbedChannel> found;
            std::string error;
            // The call returns the probe's result, so found and error, which the lambda fills by
            // reference, are complete when the next line reads them.
            const bool ok = VelkRunResponsive([&] { return PvrxProbePvr(choice, &found, &error); });
            const QString text = probeText(choice, ok, found, error);
            // Shows the result in the label and remembers it. If the write below then fails,
            // another Apply of the same choice goes straight to Save without asking the PVR again.
            testDone(choice, ok, text);
            if (!ok)
                return refuse(text, choice.vdr ? kVdrNotAnswering : kSimUnreadable);
        }
        if (!Save())
            return refuse(VelkText(kNotSaved), kNotSaved);
    }
    m_changed = false;
    SetModified(false);
    return true;
}

void CVELKPropPVRChoice::Test()
{
    // Covers a Test already running as well as the base class being busy, so two probes started
    // here cannot overlap.
    if (IsBusy())
        return;
    PvrxPvrChoice choice;
    QString problem;
    if (!choiceFromControls(&choice, &problem)) {
        m_result->setText(problem);
        return;
    }
    // Set before updateEnabled, which reads it to lock the controls. testDone takes back both this
    // flag and the page change lock below; every path after this point must therefore reach it.
    m_testing = true;
    updateEnabled();
    if (Sheet())
        Sheet()->SetPageChangeAllowed(false);
    m_result->setText(VelkText(kAsking));
    // A VDR that does not answer takes the client's whole time limit; the window stays usable
    // meanwhile. The result goes back through the application object, and only to a page
    // that still exists.
    QPointer<CVELKPropPVRChoice> page(this);
    QObject* app = QCoreApplication::instance();
    std::thread([page, app, choice] {
        std::vector<PvrxProbedChannel> found;
        std::string error;
        const bool ok = PvrxProbePvr(choice, &found, &error);
        // Queued to the application object, the lambda runs on the GUI thread. The page is
        // destroyed on that thread as well, so it cannot vanish between the check and the call.
        // The results are captured by value because the worker's own variables are gone by then.
        QMetaObject::invokeMethod(
            app,
            [page, choice, ok, found, error] {
                if (page)
                    page->testDone(choice, ok, probeText(choice, ok, found, error));
            },
            Qt::QueuedConnection);
    }).detach();
}

// Common end of both probes. The page change lock is released only if Test had taken it; when
// OnApply calls, m_testing is false and the sheet is left alone.
void CVELKPropPVRChoice::testDone(const PvrxPvrChoice& choice, bool ok, const QString& text)
{
    if (m_testing) {
        m_testing = false;
        if (Sheet())
            Sheet()->SetPageChangeAllowed(true);
    }
    // A failed probe is remembered too, with m_testedOk false, so it replaces an earlier success
    // and OnApply will probe again.
    m_tested = choice;
    m_testedOk = ok;
    m_result->setText(text);
    updateEnabled();
}

// Starts from a default PvrxPvrChoice and stops at the first problem, host before port. After
// false the choice may be half filled, so callers must drop it.
bool CVELKPropPVRChoice::choiceFromControls(PvrxPvrChoice* choice, QString* problem) const
{
    *choice = PvrxPvrChoice();
    choice->vdr = m_vdr->isChecked();
    // For the simulated recorder the address fields are not looked at; a bad host left in them
    // does not stop the user from choosing it.
    if (!choice->vdr)
        return true;
    const std::string host = VelkToLatin1(m_host->text().trimmed());
    const std::string port = VelkToLatin1(m_port->text().trimmed());
    if (host.empty()) {
        *problem = VelkText(kNoHost);
        return false;
    }
    if (!PvrxValidHostName(host)) {
        *problem = VelkText(kBadHost).arg(VelkFromLatin1(host));
        return false;
    }
    if (port.empty()) {
        *problem = VelkText(kNoPort);
        return false;
    }
    if (!PvrxParsePort(port, &choice->port)) {
        *problem = VelkText(kBadPort).arg(VelkFromLatin1(port));
        return false;
    }
    choice->host = host;
    return true;
}

QString CVELKPropPVRChoice::probeText(const PvrxPvrChoice& choice, bool ok,
                                      const std::vector<PvrxProbedChannel>& found, const std::string& error)
{
    if (!ok) {
        const QString why = QString::fromUtf8(error);
        // Address and reason go into one arg call, so a "%1" or "%2" inside the reason is not
        // taken for a place to fill.
        return choice.vdr ? VelkText(kVdrNotAnswering).arg(where(choice), why) : VelkText(kSimUnreadable).arg(why);
    }
    // An answer without channels is still a success: ok stays true and OnApply goes on to save.
    if (found.empty())
        return VelkText(kNoChannels);
    return VelkText(kChannelsListed)
        .arg(QString::number(found.size()), QString::fromUtf8(PvrxProbedChannelSummary(found)));
}

// Works out every control's state from three facts: the right to write, a running Test and the VDR
// button. It must be called after any of them changes.
void CVELKPropPVRChoice::updateEnabled()
{
    const bool mayWrite = UserMayWrite();
    m_sim->setEnabled(mayWrite && !m_testing);
    m_vdr->setEnabled(mayWrite && !m_testing);
    const bool address = mayWrite && !m_testing && m_vdr->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{m_hostLabel, m_host, m_portLabel, m_port})
        w->setEnabled(address);
    // Does not depend on the right to write: a user who may not change the settings can still test
    // the choice shown.
    m_test->setEnabled(!m_testing);
}

// Sets the page's own flag, which OnApply checks, together with the sheet's modified mark; the two
// are cleared together after a successful Apply.
void CVELKPropPVRChoice::markChanged()
{
    m_changed = true;
    SetModified(true);
}

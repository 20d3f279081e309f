#include "prefs/CVELKPropSync.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "prefs/CVELKPreferences.h"
#include "prefs/JobViewer.h"
#include "prefs/Latin1Text.h"
#include "prefs/LogViewer.h"
#include "prefs/PageTexts.h"
#include "prefs/PromptSeam.h"
#include "prefs/UiDateTime.h"
#include "sync/Connectivity.h"
#include "sync/GuidexLogger.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "sync/StoreReaders.h"
#include "sync/SyncRun.h"
#include "sync/XmlStore.h"

namespace {

// One flag for all instances of the page: OnSetActive sets it, and OnKillActive and the destructor
// of an activated page clear it. OnAppMessage reads it to decide whether a refresh is worth doing.
bool g_syncPageVisible = false;

// Control ids (also the topics of the page's pop-up file).
enum : int {
    kIdGroupSync = 1047, kIdLabelLastSync = 1063, kIdLastSync = 1026, kIdSyncNow = 1009,
    kIdGroupResult = 1048, kIdColRecording = 1064, kIdColDeleted = 1065, kIdRowLast = 1066,
    kIdRowTotal = 1067, kIdLastRecords = 1031, kIdLastDeletes = 1032, kIdTotalRecords = 1033,
    kIdTotalDeletes = 1034, kIdShowJobs = 1010, kIdGroupLogging = 1049, kIdLogging = 1011,
    kIdShowLog = 1012, kIdProgress = 1019, kIdProgressText = 1020,
};

// The sync run moves the page's bar; it runs on this thread, so paint at once.
class BarProgress : public GuidexProgress {
public:
    // Both widgets are borrowed, not owned, so the object must not outlive the page that holds
    // them.
    BarProgress(QProgressBar* bar, QLabel* text) : m_bar(bar), m_text(text) {}
    void GetRange(int& lower, int& upper) const override
    {
        lower = m_bar->minimum();
        upper = m_bar->maximum();
    }
    int GetPos() const override { return m_bar->value(); }
    void SetPos(int pos) override
    {
        // Clamping lets callers overshoot: with a range of 0 to 100, a position of 195 becomes
        // 100. The label prints the position itself as the percentage, which is right only because
        // SyncNow sets that range first.
        pos = std::clamp(pos, m_bar->minimum(), m_bar->maximum());
        m_bar->setValue(pos);
        m_text->setText(QStringLiteral("%1 %").arg(pos));
        m_bar->repaint();
        m_text->repaint();
    }

private:
    QProgressBar* m_bar;
    QLabel* m_text;
};

// The label belongs to its parent widget. Right alignment and a minimum width keep the digits of a
// column lined up when the counters have different lengths.
QLabel* numberLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setMinimumWidth(48);
    return label;
}

}  // namespace

bool VelkSyncPageVisible() { return g_syncPageVisible; }

// Builds the three groups and connects their controls. Each widget gets a parent, so Qt deletes it
// with the page and the destructor has no widgets to free.
CVELKPropSync::CVELKPropSync(QWidget* parent)
    : CVELKPropPage(1076, 2002, "textPopUp/Sync.txt", "sync", parent)
{
    setObjectName(QStringLiteral("pageSync"));
    auto* layout = new QVBoxLayout(this);

    auto* syncGroup = new QGroupBox(VelkText(1072), this);
    syncGroup->setObjectName(QStringLiteral("groupSync"));
    auto* syncGrid = new QGridLayout(syncGroup);
    auto* lastLabel = new QLabel(VelkText(1075), syncGroup);
    lastLabel->setObjectName(QStringLiteral("labelLastSync"));
    m_lastSyncLabel = new QLabel(syncGroup);
    m_lastSyncLabel->setObjectName(QStringLiteral("textLastSync"));
    m_lastSyncLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_syncNow = new QPushButton(VelkText(1077), syncGroup);
    m_syncNow->setObjectName(QStringLiteral("buttonSyncNow"));
    m_progress = new QProgressBar(syncGroup);
    m_progress->setObjectName(QStringLiteral("progressSync"));
    m_progress->setTextVisible(false);
    m_progressText = new QLabel(syncGroup);
    m_progressText->setObjectName(QStringLiteral("textProgress"));
    // Reserves room for the widest text, "100 %", so the grid does not shift as the number grows
    // from one digit to three.
    m_progressText->setMinimumWidth(m_progressText->fontMetrics().horizontalAdvance(QStringLiteral("100 %")) + 4);
    syncGrid->addWidget(lastLabel, 0, 0);
    syncGrid->addWidget(m_lastSyncLabel, 0, 1);
    syncGrid->addWidget(m_syncNow, 0, 2);
    syncGrid->addWidget(m_progress, 1, 0, 1, 2);
    syncGrid->addWidget(m_progressText, 1, 2);
    // A failed attempt, apart from the last sync that worked; shown only after one.
    m_failureLabel = new QLabel(VelkText(2066), syncGroup);
    m_failureLabel->setObjectName(QStringLiteral("labelLastFailure"));
    m_failureText = new QLabel(syncGroup);
    m_failureText->setObjectName(QStringLiteral("textLastFailure"));
    m_failureText->setWordWrap(true);
    m_failureText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    syncGrid->addWidget(m_failureLabel, 2, 0);
    syncGrid->addWidget(m_failureText, 2, 1, 1, 2);
    // The failure row starts hidden; updateControls shows it as soon as m_lastFailure holds a
    // text.
    m_failureLabel->hide();
    m_failureText->hide();
    syncGrid->setColumnStretch(1, 1);
    m_progress->hide();
    m_progressText->hide();
    layout->addWidget(syncGroup);

    auto* resultGroup = new QGroupBox(VelkText(1073), this);
    resultGroup->setObjectName(QStringLiteral("groupResult"));
    auto* grid = new QGridLayout(resultGroup);
    auto* colRecording = new QLabel(VelkText(1069), resultGroup);
    colRecording->setObjectName(QStringLiteral("labelRecording"));
    colRecording->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* colDeleted = new QLabel(VelkText(1071), resultGroup);
    colDeleted->setObjectName(QStringLiteral("labelDeleted"));
    colDeleted->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* rowLast = new QLabel(VelkText(1070), resultGroup);
    rowLast->setObjectName(QStringLiteral("labelLastRun"));
    auto* rowTotal = new QLabel(VelkText(1068), resultGroup);
    rowTotal->setObjectName(QStringLiteral("labelTotal"));
    // The order here must match m_counters: last records, last deletes, total records, total
    // deletes. updateControls pairs the two arrays by index.
    m_counterLabels[0] = numberLabel(resultGroup, "textLastRecords");
    m_counterLabels[1] = numberLabel(resultGroup, "textLastDeletes");
    m_counterLabels[2] = numberLabel(resultGroup, "textTotalRecords");
    m_counterLabels[3] = numberLabel(resultGroup, "textTotalDeletes");
    m_showJobs = new QPushButton(VelkText(1079), resultGroup);
    m_showJobs->setObjectName(QStringLiteral("buttonShowJobs"));
    grid->addWidget(colRecording, 0, 1);
    grid->addWidget(colDeleted, 0, 2);
    grid->addWidget(rowLast, 1, 0);
    grid->addWidget(m_counterLabels[0], 1, 1);
    grid->addWidget(m_counterLabels[1], 1, 2);
    grid->addWidget(rowTotal, 2, 0);
    grid->addWidget(m_counterLabels[2], 2, 1);
    grid->addWidget(m_counterLabels[3], 2, 2);
    grid->addWidget(m_showJobs, 2, 4);
    // The empty column 3 takes the spare width, which pushes the jobs button in column 4 to the
    // right edge and keeps the numbers close to their row labels.
    grid->setColumnStretch(3, 1);
    layout->addWidget(resultGroup);

    auto* logGroup = new QGroupBox(VelkText(1074), this);
    logGroup->setObjectName(QStringLiteral("groupLogging"));
    auto* logRow = new QHBoxLayout(logGroup);
    m_logging = new QCheckBox(VelkText(1076), logGroup);
    m_logging->setObjectName(QStringLiteral("checkLogging"));
    m_showLog = new QPushButton(VelkText(1078), logGroup);
    m_showLog->setObjectName(QStringLiteral("buttonShowLog"));
    logRow->addWidget(m_logging);
    logRow->addStretch(1);
    logRow->addWidget(m_showLog);
    layout->addWidget(logGroup);
    layout->addStretch(1);

    const std::pair<QWidget*, int> help[] = {
        {syncGroup, kIdGroupSync}, {lastLabel, kIdLabelLastSync}, {m_lastSyncLabel, kIdLastSync},
        {m_syncNow, kIdSyncNow}, {resultGroup, kIdGroupResult}, {colRecording, kIdColRecording},
        {colDeleted, kIdColDeleted}, {rowLast, kIdRowLast}, {rowTotal, kIdRowTotal},
        {m_counterLabels[0], kIdLastRecords}, {m_counterLabels[1], kIdLastDeletes},
        {m_counterLabels[2], kIdTotalRecords}, {m_counterLabels[3], kIdTotalDeletes},
        {m_showJobs, kIdShowJobs}, {logGroup, kIdGroupLogging}, {m_logging, kIdLogging},
        {m_showLog, kIdShowLog}, {m_progress, kIdProgress}, {m_progressText, kIdProgressText},
    };
    for (const auto& [control, id] : help)
        SetHelpId(control, id);

    connect(m_syncNow, &QPushButton::clicked, this, [this] { SyncNow(); });
    connect(m_showLog, &QPushButton::clicked, this, [this] { ShowLog(); });
    connect(m_showJobs, &QPushButton::clicked, this, [this] { ShowJobs(); });
    // The clicked signal comes from the user only, not from setChecked, so updateControls can set
    // the box without marking the page as modified. The member follows each click at once, so a
    // later updateControls keeps a tick that has not been saved yet.
    connect(m_logging, &QCheckBox::clicked, this, [this](bool checked) {
        m_loggingEnabled = checked;
        SetModified(true);
    });

    // OnInitDialog: the controls show the page's values; a user who may not change the
    // settings cannot switch the log.
    updateControls();
    if (!UserMayWrite())
        m_logging->setEnabled(false);
}

CVELKPropSync::~CVELKPropSync()
{
    // A page that was never activated did not set the shared flag, so it leaves it alone.
    if (m_activated)
        g_syncPageVisible = false;
}

// Loads the switch, the counters and the sync times, and returns 1. If the service key cannot be
// opened it returns 0 with logging shown as on, and the counters and times keep the values they
// had.
int CVELKPropSync::Read()
{
    m_loggingEnabled = true;
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkServiceKey)) {
        GuidexLog(GUIDEX_LOG_ERROR, "PropSync: Key not found!");
        updateControls();
        return 0;
    }
    m_loggingEnabled = key.queryDWORD("LoggingEnabled", 0) != 0;
    key.close();
    refreshCounters();
    refreshLastSync();
    updateControls();
    return 1;
}

int CVELKPropSync::Save()
{
    // Nothing to write counts as success: a page the user never opened leaves the registry as it
    // is and still returns 1.
    if (!m_activated || !m_saveRequested)
        return 1;
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkServiceKey, true)) {
        GuidexLog(GUIDEX_LOG_ERROR, "PropSync: Save failed no key found!");
        return 0;
    }
    key.setValue("LoggingEnabled", uint32_t{m_loggingEnabled ? 1u : 0u});
    key.close();
    // The logger is told as well as the registry, and only after the key could be opened, so a
    // failed save leaves the logger's state unchanged.
    GuidexLogEnabled(m_loggingEnabled ? 1 : 0);
    return 1;
}

bool CVELKPropSync::OnApply()
{
    // A failed save is logged; it does not keep the sheet open.
    m_saveRequested = true;
    if (WasShown())
        Save();
    updateControls();
    SetModified(false);
    return true;
}

void CVELKPropSync::OnSetActive()
{
    m_activated = true;
    m_saveRequested = true;
    g_syncPageVisible = true;
    updateControls();
}

bool CVELKPropSync::OnKillActive()
{
    // Refusing here keeps the user on the page while it is busy. The visible flag then stays set,
    // because the page is still the one on show.
    if (IsBusy())
        return false;
    g_syncPageVisible = false;
    return true;
}

intptr_t CVELKPropSync::OnAppMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    // A finished sync reloads the stored values only while the page is on show. The message counts
    // as handled either way; all others go to the base class.
    if (msg == WM_SYNC_FINISHED) {
        if (g_syncPageVisible && m_activated) {
            refreshLastSync();
            refreshCounters();
            updateControls();
            repaint();
        }
        return 0;
    }
    return CVELKPropPage::OnAppMessage(msg, wParam, lParam);
}

QString CVELKPropSync::CounterText(int index) const
{
    // An index outside 0 to 3 gives an empty text instead of reading past the array.
    return index >= 0 && index < 4 ? m_counters[index] : QString();
}

void CVELKPropSync::refreshCounters()
{
    std::string records, deletes;
    GuidexValueFromCommonDB("lastRecords", records);
    GuidexValueFromCommonDB("lastDeletes", deletes);
    if (records.empty())
        records = "0";
    if (deletes.empty())
        deletes = "0";
    uint32_t totalRecords = 0, totalDeletes = 0;
    GuidexXmlGetJobCount(totalRecords, totalDeletes);
    m_counters[0] = VelkFromLatin1(records);
    m_counters[1] = VelkFromLatin1(deletes);
    m_counters[2] = QString::number(totalRecords);
    m_counters[3] = QString::number(totalDeletes);
}

void CVELKPropSync::refreshLastSync()
{
    std::string text;
    if (GuidexValueFromCommonDB("lastSyncTime", text) != 0 || text.empty()) {
        GuidexLog(GUIDEX_LOG_ERROR, "PropSync: Could not read synctime!");
        text.clear();
    }
    // "lastSyncTime" is the last attempt; a store that records results keeps the last good
    // one apart. A store from before that has only the attempt.
    std::string result, good;
    GuidexValueFromCommonDB("lastSyncResult", result);
    if (result.empty()) {
        m_lastSync = VelkStoredTimeText(text);
        m_lastFailure.clear();
        return;
    }
    GuidexValueFromCommonDB("lastGoodSyncTime", good);
    m_lastSync = VelkStoredTimeText(good);
    noteFailure(result == "0" ? std::string() : text, std::atoi(result.c_str()));
}

void CVELKPropSync::noteFailure(const std::string& when, int result)
{
    if (when.empty()) {
        m_lastFailure.clear();
        return;
    }
    m_lastFailure = VelkStoredTimeText(when) + QStringLiteral(" \u2013 ") + QString::fromStdString(VelkResultMessageText(result));
}

void CVELKPropSync::updateControls()
{
    m_lastSyncLabel->setText(m_lastSync);
    m_failureText->setText(m_lastFailure);
    m_failureLabel->setVisible(!m_lastFailure.isEmpty());
    m_failureText->setVisible(!m_lastFailure.isEmpty());
    for (int i = 0; i < 4; ++i)
        m_counterLabels[i]->setText(m_counters[i]);
    m_logging->setChecked(m_loggingEnabled);
}

// The logging box is left out on purpose of this set: only the three buttons that start a sync or
// open a viewer are switched.
void CVELKPropSync::setButtonsEnabled(bool enabled)
{
    m_syncNow->setEnabled(enabled);
    m_showLog->setEnabled(enabled);
    m_showJobs->setEnabled(enabled);
}

int CVELKPropSync::SyncNow()
{
    m_progress->setRange(0, 100);
    BarProgress bar(m_progress, m_progressText);
    m_progress->show();
    m_progressText->show();
    bar.SetPos(0);

    bool dialled = false;
    if (QRTHasInternetConnect() == 0 && QRTHasInternetConnectLan() == 0 && QRTHasInternetConnectModem() != 0) {
        setButtonsEnabled(false);
        SetLibraryBusy(true);
        if (Sheet())
            Sheet()->SetPageChangeAllowed(false);
        dialled = AutoDialUp() != 0;
        if (!dialled) {
            setButtonsEnabled(true);
            SetLibraryBusy(false);
            if (Sheet())
                Sheet()->SetPageChangeAllowed(true);
        }
    }

    const uint32_t mask = GuidexCheckSyncFilePaths() != 0 ? 6 : 7;
    const time_t start = velk::ClockNow();
    const int result = GuidexNow(mask, 1, &bar);

    if (dialled) {
        AutoDialDown();
        setButtonsEnabled(true);
        SetLibraryBusy(false);
        if (Sheet())
            Sheet()->SetPageChangeAllowed(true);
    }
    bar.SetPos(95);
    if (result != 0) {
        VelkPromptIdText(this, QMessageBox::NoIcon, VelkResultMessageId(result),
                         QString::fromStdString(VelkResultMessageText(result)), QMessageBox::Ok);
        // The last good sync stays; this attempt is shown beside it, also when it ended
        // before the run could store anything.
        refreshLastSync();
        noteFailure(GuidexSyncTimeText(start), result);
    }
    bar.SetPos(bar.GetPos() + 100);
    m_progress->hide();
    m_progressText->hide();
    updateControls();
    return result;
}

void CVELKPropSync::ShowLog()
{
    // The viewer lives on the stack and is gone once VelkExecDialog returns, so nothing may keep a
    // pointer to it.
    CVELKLogViewer viewer(this);
    VelkExecDialog(viewer);
}

void CVELKPropSync::ShowJobs()
{
    CVELKJobViewer viewer(this);
    VelkExecDialog(viewer);
}

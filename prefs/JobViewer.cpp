/*
 * Shows the jobs of jobs.xml as a table sorted by start time, each with what became of it. The
 * constructor builds the table, restores the window size and calls load once; done stores the size
 * again on closing. For a job's state, load prefers the outcomes written by a run; the record
 * database, read by readRecordDb and judged by VelkJobStateFrom, counts only when no such outcomes
 * could be loaded. If there is nothing to list, a single row says so.
 */
#include "prefs/JobViewer.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "prefs/DialogLook.h"
#include "prefs/Latin1Text.h"
#include "prefs/PageTexts.h"
#include "prefs/UiDateTime.h"
#include "sync/CQRTTime.h"
#include "sync/GuidexLogger.h"
#include "sync/JobOutcomes.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "sync/XmlStore.h"

namespace {

// An outcome's words: string-table text (UTF-8) with its filled-in parts already converted.
QString outcomeWords(const std::string& utf8) { return QString::fromUtf8(utf8); }
constexpr int kIdCaption = 62502;  // "Jobs"
constexpr int kIdNoJobs = 2120;    // "no jobs pending"
constexpr int kIdClose = 2074;     // "Close"
// The ids count up from 63610 without a gap, so kIdProgrammed is 63616 and kIdDeleted 63622.
// Inserting or moving a name shifts the texts of those after it.
enum : int {
    kIdColDate = 63610, kIdColTime, kIdColChannel, kIdColTitle, kIdColAction, kIdColPvr,
    kIdProgrammed, kIdSkipped, kIdRefused, kIdNotProcessed, kIdActionRec, kIdActionDelete, kIdDeleted,
};
constexpr int kIdColReason = 64106;  // "Reason"
// The processor's record database, read here to show what became of each job.
constexpr const char* kRecordDbFile = "seJobDB.xml";
// Per-user window sizes.
constexpr const char* kViewerKey = "Software\\velkforPC\\Viewers";

// Gives null for an element without content, such as an empty title. The text belongs to the
// document and is valid only as long as that is.
const char* firstChildText(const TiXmlElement* element)
{
    const TiXmlNode* child = element->FirstChild();
    return child ? child->Value() : nullptr;
}
}  // namespace

// A job starting on 3 May at 20:15 local time, titled "News" on channel "One", gives "03.05 20:15
// News (One)". Without a channel the brackets are left out; a missing or unreadable start gives an
// empty text.
QString VelkJobItemText(const char* startTime, const QString& title, const char* channel)
{
    if (!startTime)
        return {};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, zone = 0;
    // All seven numbers must be there, so a time without its zone is rejected as well.
    if (std::sscanf(startTime, "%d-%d-%d %d:%d:%d %d", &year, &month, &day, &hour, &minute, &second, &zone) < 7)
        return {};
    const CQRTTime local = CQRTTime::GetLocalTimeFromOther(year, month, day, hour, minute, second, zone);
    QString text = VelkFromLatin1(local.Format("%d.%m %H:%M "));
    text += title;
    if (channel)
        text += QStringLiteral(" (") + VelkFromLatin1(channel) + QStringLiteral(")");
    return text;
}

// Writes to *when only on success. Callers set it beforehand or test the result.
bool VelkReadStoreTime(const char* text, time_t* when)
{
    if (!text)
        return false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, zone = 0;
    if (std::sscanf(text, "%d-%d-%d %d:%d:%d %d", &year, &month, &day, &hour, &minute, &second, &zone) < 7)
        return false;
    *when = CQRTTime::GetLocalTimeFromOther(year, month, day, hour, minute, second, zone).GetTime();
    return true;
}

// The entry's write time decides between done and skipped: for a start at 20:15:00, an entry
// written at 20:14:00 or later means Skipped, one written at 20:13:59 means Programmed, or Deleted
// for a delete job. If either time is 0, meaning unknown, that test is passed over. Refused is
// never returned here.
VelkJobPvrState VelkJobStateFrom(const std::string& jobAction, const VelkRecordEntry& entry)
{
    // An entry of another action belongs to the job before the service changed it.
    if (!entry.found || entry.action != jobAction)
        return VelkJobPvrState::NotProcessed;
    // The processor enters a job it found already begun without programming it.
    if (entry.start != 0 && entry.written != 0 && entry.written >= entry.start - 60)
        return VelkJobPvrState::Skipped;
    return jobAction == "delete" ? VelkJobPvrState::Deleted : VelkJobPvrState::Programmed;
}

int VelkJobStateTextId(VelkJobPvrState state)
{
    switch (state) {
    case VelkJobPvrState::Programmed: return kIdProgrammed;
    case VelkJobPvrState::Deleted: return kIdDeleted;
    case VelkJobPvrState::Skipped: return kIdSkipped;
    case VelkJobPvrState::Refused: return kIdRefused;
    // Leaves the switch so that a value outside the enumeration gets the same text. There is no
    // default case, which lets the compiler warn when a new state is not handled.
    case VelkJobPvrState::NotProcessed: break;
    }
    return kIdNotProcessed;
}

CVELKJobViewer::CVELKJobViewer(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dialogJobs"));
    setWindowTitle(VelkText(kIdCaption));
    auto* layout = new QVBoxLayout(this);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("treeJobs"));
    m_tree->setColumnCount(kJobColumns);
    m_tree->setHeaderLabels({VelkText(kIdColDate), VelkText(kIdColTime), VelkText(kIdColChannel), VelkText(kIdColTitle),
                             VelkText(kIdColAction), VelkText(kIdColPvr), VelkText(kIdColReason)});
    m_tree->setRootIsDecorated(false);
    m_tree->setUniformRowHeights(true);
    m_tree->setAlternatingRowColors(true);
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The reason takes the room the other columns leave; a title or reason cut short there
    // is whole in its tooltip. The title's width is set once the rows are in (see load).
    m_tree->header()->setSectionResizeMode(kJobColTitle, QHeaderView::Interactive);
    m_tree->header()->setSectionResizeMode(kJobColReason, QHeaderView::Stretch);
    layout->addWidget(m_tree);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_buttons->setObjectName(QStringLiteral("buttonsJobs"));
    m_close = m_buttons->button(QDialogButtonBox::Close);
    m_close->setObjectName(QStringLiteral("buttonCloseJobs"));
    m_close->setText(VelkText(kIdClose));
    m_close->setDefault(true);
    VelkDecorateButtonBox(m_buttons);
    // The Close button has the reject role, so it ends in reject and through that in done, where
    // the size is saved.
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_buttons);
    // The size for a first showing; restoreSize replaces it only with a usable stored one.
    resize(960, 420);
    restoreSize();
    // Runs after restoreSize because it limits the title column by the window's width.
    load();
}

// Close button, Escape and the window's own close control all come through here, so this one place
// is enough to save the size.
void CVELKJobViewer::done(int result)
{
    saveSize();
    QDialog::done(result);
}

void CVELKJobViewer::restoreSize()
{
    QRTRegKey key;
    if (!key.open(HKEY_CURRENT_USER, kViewerKey))
        return;
    // A missing value reads as 0, fails the minimum below and leaves the default size in place.
    const int width = static_cast<int>(key.queryDWORD("jobViewerWidth", 0));
    const int height = static_cast<int>(key.queryDWORD("jobViewerHeight", 0));
    // A size from a larger screen still fits on this one.
    if (width >= 200 && height >= 120 && width <= 8000 && height <= 8000)
        resize(width, height);
}

void CVELKJobViewer::saveSize() const
{
    QRTRegKey key;
    // Creates the key if it is not there yet; on failure the size is just not remembered.
    if (!key.create(HKEY_CURRENT_USER, kViewerKey))
        return;
    key.setValue("jobViewerWidth", static_cast<uint32_t>(width()));
    key.setValue("jobViewerHeight", static_cast<uint32_t>(height()));
}

void CVELKJobViewer::addEmptyText()
{
    auto* item = new QTreeWidgetItem(QStringList{VelkText(kIdNoJobs)});
    m_tree->addTopLevelItem(item);
    // Works only once the item is in the tree; set before addTopLevelItem it would have no effect
    // and the text would be confined to the date column.
    item->setFirstColumnSpanned(true);
}

namespace {

struct Row {
    time_t start = 0;
    QStringList columns;
};

// The record database's entries by job id; empty when it is missing.
std::map<std::string, VelkRecordEntry> readRecordDb(const std::string& folder)
{
    std::map<std::string, VelkRecordEntry> entries;
    TiXmlDocument doc;
    if (GuidexXmlLoadDoc(doc, folder + kRecordDbFile) != GuidexLoadResult::Loaded || !doc.RootElement())
        return entries;
    for (const TiXmlElement* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
        // An entry without an id could not be matched to a job's uid, so it is left out.
        const char* id = e->Attribute("jobId");
        if (!id)
            continue;
        VelkRecordEntry entry;
        entry.found = true;
        if (const char* action = e->Attribute("jobAction"))
            entry.action = action;
        // The results are ignored on purpose: an unreadable time leaves the field at its initial
        // value, and the entry still counts.
        VelkReadStoreTime(e->Attribute("starttime"), &entry.start);
        VelkReadStoreTime(e->Attribute("guidexChangeDate"), &entry.written);
        // If an id occurs twice, the later entry in the file wins.
        entries[id] = entry;
    }
    return entries;
}

// An action other than "rec" and "delete" is shown just as the store has it.
QString actionText(const QString& action)
{
    if (action == QLatin1String("rec"))
        return VelkText(kIdActionRec);
    if (action == QLatin1String("delete"))
        return VelkText(kIdActionDelete);
    return action;
}

}  // namespace

void CVELKJobViewer::load()
{
    const std::string root = QRTGetAllUserDataPath();
    if (root.empty()) {
        addEmptyText();
        GuidexLog(GUIDEX_LOG_ERROR, "Guidex: Sync failed user path not found!");
        return;
    }
    {
        // Only the key's presence matters here; without it the jobs are not read at all. The inner
        // block closes the key before the files are loaded.
        QRTRegKey key;
        if (!key.open(HKEY_LOCAL_MACHINE, kVelkServiceKey)) {
            addEmptyText();
            return;
        }
    }
    const std::string folder = root + "/velkforPC/";
    const std::string path = folder + "jobs.xml";
    TiXmlDocument doc;
    if (GuidexXmlLoadDoc(doc, path) != GuidexLoadResult::Loaded) {
        addEmptyText();
        GuidexLog(GUIDEX_LOG_INFO, "GuidexTree: Job db not found at %s", path.c_str());
        return;
    }
    const std::map<std::string, VelkRecordEntry> records = readRecordDb(folder);
    GuidexRunOutcomes run;
    // Once a run has written its outcomes, a job it left no word on has not been gone over
    // yet, whatever an older entry of the record database says.
    const bool runKnown = GuidexLoadRunOutcomes(&run);
    std::vector<Row> rows;
    if (const TiXmlElement* rootElement = doc.RootElement()) {
        for (const TiXmlElement* job = rootElement->FirstChildElement(); job; job = job->NextSiblingElement()) {
            time_t start = 0;
            // A job without a readable start has no place in the order and gets no row.
            if (!VelkReadStoreTime(job->Attribute("starttime"), &start))
                continue;
            QString title;
            QString action;
            for (const TiXmlElement* child = job->FirstChildElement(); child; child = child->NextSiblingElement()) {
                const char* text = firstChildText(child);
                if (!text)
                    continue;
                // Several title elements are joined in file order with nothing between them,
                // whereas for action the last one wins.
                if (child->ValueStr() == "title")
                    title += VelkFromLatin1(text);
                else if (child->ValueStr() == "action")
                    action = VelkFromLatin1(text);
            }
            const char* uid = job->Attribute("uid");
            const char* channel = job->Attribute("channel");
            QString stateText, reasonText;
            const GuidexJobOutcome* outcome = uid ? run.find(uid) : nullptr;
            // An outcome counts only while its action is still the job's. If the run handled "rec"
            // and the store now says "delete", the job is treated as if the run had left no word
            // on it.
            if (outcome && VelkFromLatin1(outcome->action) == action) {
                stateText = outcomeWords(GuidexOutcomeStateText(*outcome));
                reasonText = outcomeWords(GuidexOutcomeReasonText(*outcome, channel ? channel : outcome->channel));
            } else if (runKnown) {
                // A default outcome stands for a job still waiting and supplies the words for both
                // columns.
                const GuidexJobOutcome waiting;
                stateText = outcomeWords(GuidexOutcomeStateText(waiting));
                reasonText = outcomeWords(GuidexOutcomeReasonText(waiting, std::string()));
            } else {
                // A job without a uid, or with no entry under it, is judged by a default entry.
                // The reason stays empty on this path, since the record database holds none.
                const auto record = uid ? records.find(uid) : records.end();
                const VelkJobPvrState state =
                    VelkJobStateFrom(action.toStdString(), record == records.end() ? VelkRecordEntry{} : record->second);
                stateText = VelkText(VelkJobStateTextId(state));
            }
            // Seconds since the epoch become local date and time here, so both columns follow the
            // computer's time zone.
            const QDateTime local = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(start));
            rows.push_back({start,
                            {VelkDateText(local.date()), VelkTimeText(local.time()),
                             channel ? VelkFromLatin1(channel) : QString(), title, actionText(action), stateText,
                             reasonText}});
        }
    }
    // By start time; jobs of the same start keep the store's order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.start < b.start; });
    for (const Row& row : rows) {
        auto* item = new QTreeWidgetItem(row.columns);
        // The two columns that may be cut short carry their full text as a tooltip.
        for (int column : {int(kJobColTitle), int(kJobColReason)})
            item->setToolTip(column, row.columns.value(column));
        m_tree->addTopLevelItem(item);
    }
    // Also covers a store that loaded but holds no job with a readable start.
    if (rows.empty())
        addEmptyText();
    // Long titles would push the reasons out of sight: a title gets at most a third of the window.
    m_tree->resizeColumnToContents(kJobColTitle);
    // Takes the content width plus 8 pixels, capped at a third of the window: at a width of 960,
    // content of 250 gives 258 and content of 400 gives 320. The width holds because this column
    // is Interactive; under ResizeToContents the header would set it itself.
    m_tree->setColumnWidth(kJobColTitle, std::min(m_tree->columnWidth(kJobColTitle) + 8, width() / 3));
}

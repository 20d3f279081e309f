#pragma once
// The job viewer of the sync page: the jobs of the job store as a table sorted by start time
// (date with year, time, channel, title, action) with what the last PVR run did with each and
// why, as its outcome store "seJobOutcome.xml" tells (the same states and reasons as
// `velkforPC --jobs`, from the same words); a job the run left no word on has not been gone
// over yet. Only before any run wrote that store does the record database tell. Its size is
// remembered per user.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <ctime>
#include <string>

class QDialogButtonBox;
class QPushButton;
class QTreeWidget;

// Columns of the viewer.
enum VelkJobColumn {
    kJobColDate, kJobColTime, kJobColChannel, kJobColTitle, kJobColAction, kJobColPvr, kJobColReason, kJobColumns
};

// What the PVR run did with a job, from its entry in the record database (where there is no
// outcome store yet).
enum class VelkJobPvrState { NotProcessed, Programmed, Deleted, Skipped, Refused };

struct VelkRecordEntry {
    bool found = false;
    std::string action;         // "jobAction"
    time_t start = 0;           // "starttime"; 0 when unreadable
    time_t written = 0;         // "guidexChangeDate"; 0 when unreadable
};
// The state a job with this action and start time is in, given its record-database entry.
VelkJobPvrState VelkJobStateFrom(const std::string& jobAction, const VelkRecordEntry& entry);
// String-table id of the state's text.
int VelkJobStateTextId(VelkJobPvrState state);

class CVELKJobViewer : public QDialog {
    Q_OBJECT
public:
    // Reads the job store and the record database of the installation's data folder.
    explicit CVELKJobViewer(QWidget* parent = nullptr);

    QTreeWidget* Tree() const { return m_tree; }
    QPushButton* CloseButton() const { return m_close; }

    void done(int result) override;

private:
    void load();
    void addEmptyText();
    void restoreSize();
    void saveSize() const;

    QTreeWidget* m_tree = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QPushButton* m_close = nullptr;
};

// Text of a job's root item: starttime in local time as "%d.%m %H:%M ", the title, and
// " (channel)" when the job names its channel; empty when starttime does not read.
QString VelkJobItemText(const char* startTime, const QString& title, const char* channel);
// A store time text ("%Y-%m-%d %H:%M:%S" and the zone) as a point in time; false when it
// does not read.
bool VelkReadStoreTime(const char* text, time_t* when);

#pragma once
// The job viewer of the sync page: the jobs of the job store as a tree, one root item per job
// ("dd.mm HH:MM title (channel)") with its action as a child.
#include <QDialog>
#include <QString>
#include <QStringList>

class QTreeWidget;

class CVELKJobViewer : public QDialog {
    Q_OBJECT
public:
    // Reads the job store of the installation's data folder.
    explicit CVELKJobViewer(QWidget* parent = nullptr);

    QTreeWidget* Tree() const { return m_tree; }

private:
    void load();
    void addEmptyText();

    QTreeWidget* m_tree = nullptr;
};

// Text of a job's root item: starttime in local time as "%d.%m %H:%M ", the title, and
// " (channel)" when the job names its channel; empty when starttime does not read.
QString VelkJobItemText(const char* startTime, const QString& title, const char* channel);

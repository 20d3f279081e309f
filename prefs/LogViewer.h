#pragma once
// The log viewer of the sync page: the shared log as a list, opened at its end, with a
// Delete that empties the log file.
#include <QDialog>
#include <QString>

class QListWidget;
class QPushButton;

class CVELKLogViewer : public QDialog {
    Q_OBJECT
public:
    // Reads the log of the installation's data folder.
    explicit CVELKLogViewer(QWidget* parent = nullptr);

    // The log file shown ("" when the data path is unknown).
    const QString& LogPath() const { return m_path; }
    QListWidget* List() const { return m_list; }
    // Width in pixels of the widest line, borders included; the list scrolls that far.
    int HorizontalExtent() const { return m_extent; }
    // "Delete": asks, then empties the file and the list. True when it was emptied.
    bool DeleteLog();

private:
    void load();
    void addLine(const QString& line);

    QString m_path;
    QListWidget* m_list = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_close = nullptr;
    int m_extent = 0;
};

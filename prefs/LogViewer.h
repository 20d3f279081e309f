#pragma once
// The log viewer of the sync page: the shared log as a list, opened at its newest line, with
// the file's path, a search field that keeps only the matching lines, and a Delete that
// empties the log after a question whose default answer is No.
#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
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
    QLineEdit* SearchField() const { return m_search; }
    QPushButton* DeleteButton() const { return m_delete; }
    QPushButton* CloseButton() const { return m_close; }
    // Width in pixels of the widest line, borders included; the list scrolls that far.
    int HorizontalExtent() const { return m_extent; }
    // "Delete": asks, then empties the file and the list. True when it was emptied.
    bool DeleteLog();
    // Shows only the lines that hold `text` (any case); all lines for an empty text.
    void Filter(const QString& text);
    // Number of lines the filter lets through.
    int VisibleLineCount() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void addLine(const QString& line);
    void showNewest();

    QString m_path;
    QLabel* m_pathLabel = nullptr;
    QLineEdit* m_search = nullptr;
    QListWidget* m_list = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_close = nullptr;
    int m_extent = 0;
};

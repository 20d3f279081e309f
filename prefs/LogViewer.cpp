/*
 * Fills a dialog with the rows of the log file and lets the user search and empty it. The
 * constructor builds the widgets and calls load(), which turns the file into rows through
 * addLine(). Filtering hides and shows the rows already there and never reads the file again, so
 * the list is a snapshot from construction. A completed load, a filter change and the showing of
 * the dialog all end in showNewest().
 */
#include "prefs/LogViewer.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QFontMetrics>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "prefs/DialogLook.h"
#include "prefs/Latin1Text.h"
#include "prefs/PageTexts.h"
#include "prefs/PromptSeam.h"
#include "sync/FileHelpers.h"
#include "sync/GuidexLogger.h"
#include "sync/Settings.h"

namespace {
constexpr int kIdCaption = 62501;  // "Log"
constexpr int kIdSearch = 63630;   // "Search"
constexpr int kIdPath = 63631;     // "Log file: %1"
}  // namespace

CVELKLogViewer::CVELKLogViewer(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dialogLog"));
    setWindowTitle(VelkText(kIdCaption));
    auto* layout = new QVBoxLayout(this);
    m_pathLabel = new QLabel(this);
    m_pathLabel->setObjectName(QStringLiteral("labelLogPath"));
    m_pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pathLabel->setWordWrap(true);
    layout->addWidget(m_pathLabel);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("editLogSearch"));
    m_search->setPlaceholderText(VelkText(kIdSearch));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(VelkButtonIcon("edit-find"), QLineEdit::LeadingPosition);
    layout->addWidget(m_search);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("listLog"));
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    layout->addWidget(m_list, 1);

    // Close is the default; Delete never is, so Enter cannot empty the log.
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_buttons->setObjectName(QStringLiteral("buttonsLog"));
    m_close = m_buttons->button(QDialogButtonBox::Close);
    m_close->setObjectName(QStringLiteral("buttonCloseLog"));
    m_close->setText(VelkText(2074));
    m_delete = m_buttons->addButton(VelkText(2073), QDialogButtonBox::DestructiveRole);
    m_delete->setObjectName(QStringLiteral("buttonDeleteLog"));
    // Qt makes push buttons in a dialog auto-default, which lets a focused one answer Enter. With
    // both flags off, Enter goes to Close even while Delete has the focus.
    m_delete->setAutoDefault(false);
    m_delete->setDefault(false);
    m_close->setDefault(true);
    VelkDecorateButtonBox(m_buttons);
    VelkSetButtonIcon(m_delete, "edit-delete");
    layout->addWidget(m_buttons);
    connect(m_delete, &QPushButton::clicked, this, [this] { DeleteLog(); });
    connect(m_close, &QPushButton::clicked, this, [this] { done(0); });
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) { Filter(text); });
    resize(720, 460);
    // load() sets m_path, so the label can be filled only after it.
    load();
    m_pathLabel->setText(VelkText(kIdPath).replace(QStringLiteral("%1"), m_path));
    m_list->setFocus();
}

void CVELKLogViewer::addLine(const QString& line)
{
    auto* item = new QListWidgetItem(line, m_list);
    // The widest line sets how far the list scrolls sideways.
    const int border = QApplication::style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_list);
    // A text 300 pixels wide with a frame of 1 gives 303; a frame of 0 is counted as 1, so some
    // margin is always left.
    const int width = m_list->fontMetrics().horizontalAdvance(line) + 3 * std::max(1, border);
    if (width > m_extent) {
        m_extent = width;
        // Only a row wider than all before it gets a size hint, so m_extent never shrinks while
        // rows are added.
        item->setSizeHint(QSize(m_extent, m_list->fontMetrics().height() + 2));
    }
}

void CVELKLogViewer::load()
{
    const std::string root = QRTGetAllUserDataPath();
    if (root.empty())
        return;
    const std::string path = root + "/velkforPC/velkforPC.log";
    // Stored before the file is opened, so the label and DeleteLog() have the path even when
    // opening fails.
    m_path = QString::fromStdString(path);
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        GuidexLog(GUIDEX_LOG_ERROR, "Could'nt open file at path: %s !", path.c_str());
        return;
    }
    // fgets takes at most 1023 bytes at a time, so a longer line comes out as several rows.
    char buffer[1024];
    m_list->setUpdatesEnabled(false);
    while (std::fgets(buffer, sizeof buffer, file)) {
        // The length includes the line ending: a bare "\r\n" is 2 bytes and gets no row, while
        // "ab\n" is 3 and does.
        if (std::strlen(buffer) <= 2)
            continue;
        std::string line;
        for (const char* p = buffer; *p; ++p)
            if (*p != '\r' && *p != '\n')
                line += *p;
        addLine(VelkFromLatin1(line));
    }
    std::fclose(file);
    m_list->setUpdatesEnabled(true);
    showNewest();
}

// Walks up from the last row and stops at the first one not hidden; with an empty list or no match
// it does nothing.
void CVELKLogViewer::showNewest()
{
    // The newest line that the filter lets through, selected and in view.
    for (int row = m_list->count() - 1; row >= 0; --row) {
        if (m_list->item(row)->isHidden())
            continue;
        m_list->setCurrentRow(row);
        m_list->scrollToItem(m_list->item(row), QAbstractItemView::PositionAtBottom);
        return;
    }
}

void CVELKLogViewer::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only a laid-out list can scroll to its end.
    showNewest();
}

void CVELKLogViewer::Filter(const QString& text)
{
    m_list->setUpdatesEnabled(false);
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        // With "error" in the field a row "ERROR 5" stays and a row "done" is hidden. Each row is
        // decided anew on every call, so shortening the text brings rows back.
        item->setHidden(!text.isEmpty() && !item->text().contains(text, Qt::CaseInsensitive));
    }
    m_list->setUpdatesEnabled(true);
    showNewest();
}

int CVELKLogViewer::VisibleLineCount() const
{
    int visible = 0;
    for (int row = 0; row < m_list->count(); ++row)
        visible += m_list->item(row)->isHidden() ? 0 : 1;
    return visible;
}

bool CVELKLogViewer::DeleteLog()
{
    // Emptying the log cannot be undone: only an explicit Yes does it.
    if (VelkPromptId(this, QMessageBox::Question, 2105, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
        QMessageBox::Yes)
        return false;
    if (!m_path.isEmpty()) {
        const std::string path = m_path.toStdString();
        HANDLE handle = QRTOpenFileForWriting(path.c_str());
        if (handle == INVALID_HANDLE_VALUE) {
            // The log is still there: keep showing it.
            GuidexLog(GUIDEX_LOG_ERROR, "Could'nt open file at path: %s !", path.c_str());
            return false;
        }
        // Nothing is written to the handle: emptying the file rests on the opening call alone.
        QRTCloseFile(handle);
    }
    m_list->clear();
    // The extent goes back to 0 with the rows it was measured from.
    m_extent = 0;
    return true;
}

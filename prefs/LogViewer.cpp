#include "prefs/LogViewer.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "prefs/PageTexts.h"
#include "prefs/PromptSeam.h"
#include "sync/FileHelpers.h"
#include "sync/GuidexLogger.h"
#include "sync/Settings.h"

namespace {
constexpr int kIdCaption = 62501;  // "Log"
}  // namespace

CVELKLogViewer::CVELKLogViewer(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dialogLog"));
    setWindowTitle(VelkText(kIdCaption));
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("listLog"));
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    layout->addWidget(m_list, 1);
    auto* row = new QHBoxLayout;
    m_delete = new QPushButton(VelkText(2073), this);
    m_delete->setObjectName(QStringLiteral("buttonDeleteLog"));
    m_close = new QPushButton(VelkText(2074), this);
    m_close->setObjectName(QStringLiteral("buttonCloseLog"));
    row->addWidget(m_delete);
    row->addStretch(1);
    row->addWidget(m_close);
    layout->addLayout(row);
    connect(m_delete, &QPushButton::clicked, this, [this] { DeleteLog(); });
    connect(m_close, &QPushButton::clicked, this, [this] { done(0); });
    resize(640, 420);
    load();
}

void CVELKLogViewer::addLine(const QString& line)
{
    auto* item = new QListWidgetItem(line, m_list);
    // The widest line sets how far the list scrolls sideways.
    const int border = QApplication::style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_list);
    const int width = m_list->fontMetrics().horizontalAdvance(line) + 3 * std::max(1, border);
    if (width > m_extent) {
        m_extent = width;
        item->setSizeHint(QSize(m_extent, m_list->fontMetrics().height() + 2));
    }
}

void CVELKLogViewer::load()
{
    const std::string root = QRTGetAllUserDataPath();
    if (root.empty())
        return;
    const std::string path = root + "/velkforPC/velkforPC.log";
    m_path = QString::fromStdString(path);
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        GuidexLog(GUIDEX_LOG_ERROR, "Could'nt open file at path: %s !", path.c_str());
        return;
    }
    char buffer[1024];
    m_list->setUpdatesEnabled(false);
    while (std::fgets(buffer, sizeof buffer, file)) {
        if (std::strlen(buffer) <= 2)
            continue;
        std::string line;
        for (const char* p = buffer; *p; ++p)
            if (*p != '\r' && *p != '\n')
                line += *p;
        addLine(VelkFromSystem(line));
    }
    std::fclose(file);
    m_list->setUpdatesEnabled(true);
    // Open at the end of the log.
    if (m_list->count() > 0) {
        m_list->setCurrentRow(m_list->count() - 1);
        m_list->scrollToBottom();
    }
}

bool CVELKLogViewer::DeleteLog()
{
    if (VelkPromptId(this, QMessageBox::Information, 2105, QMessageBox::Ok | QMessageBox::Cancel) ==
        QMessageBox::Cancel)
        return false;
    if (!m_path.isEmpty()) {
        const std::string path = m_path.toStdString();
        HANDLE handle = QRTOpenFileForWriting(path.c_str());
        if (handle == INVALID_HANDLE_VALUE) {
            // The log is still there: keep showing it.
            GuidexLog(GUIDEX_LOG_ERROR, "Could'nt open file at path: %s !", path.c_str());
            return false;
        }
        QRTCloseFile(handle);
    }
    m_list->clear();
    m_extent = 0;
    return true;
}

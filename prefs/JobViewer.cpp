#include "prefs/JobViewer.h"

#include <QTreeWidget>
#include <QVBoxLayout>

#include <tinyxml.h>

#include <cstdio>

#include "prefs/PageTexts.h"
#include "sync/CQRTTime.h"
#include "sync/GuidexLogger.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "sync/XmlStore.h"

namespace {
constexpr int kIdCaption = 62502;  // "Jobs"
constexpr int kIdNoJobs = 2120;    // "no jobs pending"

const char* firstChildText(const TiXmlElement* element)
{
    const TiXmlNode* child = element->FirstChild();
    return child ? child->Value() : nullptr;
}
}  // namespace

QString VelkJobItemText(const char* startTime, const QString& title, const char* channel)
{
    if (!startTime)
        return {};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, zone = 0;
    if (std::sscanf(startTime, "%d-%d-%d %d:%d:%d %d", &year, &month, &day, &hour, &minute, &second, &zone) < 7)
        return {};
    const CQRTTime local = CQRTTime::GetLocalTimeFromOther(year, month, day, hour, minute, second, zone);
    QString text = VelkFromSystem(local.Format("%d.%m %H:%M "));
    text += title;
    if (channel)
        text += QStringLiteral(" (") + VelkFromSystem(channel) + QStringLiteral(")");
    return text;
}

CVELKJobViewer::CVELKJobViewer(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dialogJobs"));
    setWindowTitle(VelkText(kIdCaption));
    auto* layout = new QVBoxLayout(this);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("treeJobs"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    layout->addWidget(m_tree);
    resize(520, 420);
    load();
}

void CVELKJobViewer::addEmptyText()
{
    m_tree->addTopLevelItem(new QTreeWidgetItem(QStringList{VelkText(kIdNoJobs)}));
}

void CVELKJobViewer::load()
{
    const std::string root = QRTGetAllUserDataPath();
    if (root.empty()) {
        addEmptyText();
        GuidexLog(GUIDEX_LOG_ERROR, "Guidex: Sync failed user path not found!");
        return;
    }
    {
        QRTRegKey key;
        if (!key.open(HKEY_LOCAL_MACHINE, kVelkServiceKey)) {
            addEmptyText();
            return;
        }
    }
    const std::string path = root + "/velkforPC/" + "jobs.xml";
    TiXmlDocument doc;
    if (GuidexXmlLoadDoc(doc, path) != GuidexLoadResult::Loaded) {
        addEmptyText();
        GuidexLog(GUIDEX_LOG_INFO, "GuidexTree: Job db not found at %s", path.c_str());
        return;
    }
    int added = 0;
    if (const TiXmlElement* rootElement = doc.RootElement()) {
        for (const TiXmlElement* job = rootElement->FirstChildElement(); job; job = job->NextSiblingElement()) {
            QString title;
            QString action;
            for (const TiXmlElement* child = job->FirstChildElement(); child; child = child->NextSiblingElement()) {
                const char* text = firstChildText(child);
                if (!text)
                    continue;
                if (child->ValueStr() == "title")
                    title += VelkFromSystem(text);
                else if (child->ValueStr() == "action")
                    action = VelkFromSystem(text);
            }
            const QString itemText = VelkJobItemText(job->Attribute("starttime"), title, job->Attribute("channel"));
            if (itemText.isEmpty())
                continue;
            auto* item = new QTreeWidgetItem(QStringList{itemText});
            m_tree->addTopLevelItem(item);
            if (!action.isEmpty())
                item->addChild(new QTreeWidgetItem(QStringList{action}));
            ++added;
        }
    }
    if (added == 0)
        addEmptyText();
    m_tree->expandAll();
}

/*
 * Lets the user pick a target system from a combo box and keeps the choice as the "targetSystem"
 * value of the service's key in HKEY_LOCAL_MACHINE. OnInitDialog reads the stored value, then
 * fills the list so that row i stands for m_targets[i]; Save relies on that match to turn the
 * current row back into a name. Save writes only after OnSetActive has run and while a save is
 * requested: OnSetActive and OnApply request one outright, OnWizardNext only for a changed choice.
 */
#include "prefs/CVELKPropTarget.h"

#include <QComboBox>
#include <QGroupBox>
#include <QVBoxLayout>

#include "prefs/Latin1Text.h"
#include "prefs/PageTexts.h"
#include "sync/GuidexLogger.h"
#include "sync/QRTRegKey.h"
#include "sync/ServerRequest.h"
#include "sync/Settings.h"
#include "sync/StoreReaders.h"
#include "sync/SyncRun.h"

namespace {
constexpr int kIdGroup = 1050;
constexpr int kIdList = 1015;
}  // namespace

CVELKPropTarget::CVELKPropTarget(QWidget* parent)
    : CVELKPropPage(1078, 2004, "textPopUp/Target.txt", "target", parent)
{
    setObjectName(QStringLiteral("pageTarget"));
    auto* layout = new QVBoxLayout(this);
    m_group = new QGroupBox(VelkText(2100), this);
    m_group->setObjectName(QStringLiteral("groupTarget"));
    auto* inner = new QVBoxLayout(m_group);
    m_list = new QComboBox(m_group);
    m_list->setObjectName(QStringLiteral("comboTarget"));
    m_list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_list->setMinimumContentsLength(24);
    inner->addWidget(m_list);
    layout->addWidget(m_group);
    layout->addStretch(1);
    SetHelpId(m_group, kIdGroup);
    SetHelpId(m_list, kIdList);
    // activated fires for a choice by the user only, so filling the list and setCurrentIndex do
    // not mark the page as modified.
    connect(m_list, qOverload<int>(&QComboBox::activated), this, [this](int) { SetModified(true); });
}

int CVELKPropTarget::Read()
{
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkServiceKey)) {
        GuidexLog(GUIDEX_LOG_ERROR, "PropTarget: Key not found!");
        return 0;
    }
    const std::string value = key.queryString("targetSystem", kServiceValueBuffer);
    // A missing or empty value keeps the previous m_stored and still counts as a successful read.
    if (!value.empty())
        m_stored = value;
    return 1;
}

void CVELKPropTarget::OnInitDialog()
{
    m_list->clear();
    m_saveRequested = false;
    Read();
    if (IsWizard())
        SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);

    if (m_targets.empty() && QRTGetTargetsFromXMLFile(m_targets) != 0)
        m_list->setEnabled(false);
    if (m_targets.empty()) {
        // No store yet: ask the service for its target systems only.
        GuidexNow(1, 0, nullptr);
        m_targets.clear();
        // Enables the list again if this second attempt works, since a failed first one has
        // disabled it.
        m_list->setEnabled(QRTGetTargetsFromXMLFile(m_targets) == 0);
    }

    // Row 0 stays selected when the stored name is not in the list.
    int selected = 0;
    for (size_t i = 0; i < m_targets.size(); ++i) {
        m_list->addItem(VelkFromLatin1(m_targets[i]));
        if (m_targets[i] == m_stored)
            selected = static_cast<int>(i);
    }
    if (m_list->count() > 0)
        m_list->setCurrentIndex(selected);
    // Has to come after the loading above, which may enable the list.
    if (!UserMayWrite())
        m_list->setEnabled(false);
}

int CVELKPropTarget::Save()
{
    if (!m_activated || !m_saveRequested)
        return 1;
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkServiceKey, true)) {
        GuidexLog(GUIDEX_LOG_ERROR, "PropTarget: Save failed no key found!");
        return 0;
    }
    // With no targets, or a list that does not match them row for row, nothing is written and the
    // result is still 1.
    if (!m_targets.empty() && m_targets.size() == static_cast<size_t>(m_list->count())) {
        const int index = m_list->currentIndex();
        const std::string value = index >= 0 && static_cast<size_t>(index) < m_targets.size()
                                      ? m_targets[static_cast<size_t>(index)]
                                      : GuidexServiceHost();
        // m_stored follows a successful write only, so OnWizardNext goes on comparing with the
        // value last read or written.
        if (key.setValue("targetSystem", value))
            m_stored = value;
    }
    return 1;
}

bool CVELKPropTarget::OnApply()
{
    // A failed save is logged; it does not keep the sheet open.
    m_saveRequested = true;
    if (WasShown())
        Save();
    SetModified(false);
    return true;
}

void CVELKPropTarget::OnSetActive()
{
    m_activated = true;
    m_saveRequested = true;
    if (IsWizard())
        SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
}

bool CVELKPropTarget::OnWizardNext()
{
    EnsureRead();
    const int index = m_list->currentIndex();
    // Replaces the request OnSetActive made: with "a" stored and "a" selected it becomes false and
    // Save returns without opening the key.
    m_saveRequested = m_targets.size() == static_cast<size_t>(m_list->count()) && index >= 0 &&
                      static_cast<size_t>(index) < m_targets.size() &&
                      m_targets[static_cast<size_t>(index)] != m_stored;
    Save();
    return true;
}

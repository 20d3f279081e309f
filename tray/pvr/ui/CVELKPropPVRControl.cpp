/*
 * Offers four drop-down lists for collision priority, pre-roll, post-roll and recording quality,
 * and moves their positions to and from the settings. The lists are built from the fixed tables of
 * PvrxSettings.h, and a list's current index is what Read and Save exchange through
 * PvrxControlChoice. A pick by the user sets m_changed, without which OnApply writes nothing.
 */
#include "tray/pvr/ui/CVELKPropPVRControl.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include "prefs/PageTexts.h"
#include "sync/GuidexLogger.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tray/pvr/PvrxSettings.h"

namespace {

// Builds a list from a table and selects the entry at position initial, counted from 0, so 1
// preselects the second entry. Entries are added in table order and must stay unsorted, because
// Read and Save treat the index as the table position.
template <size_t N>
QComboBox* makeList(QWidget* parent, const char* name, const std::array<PvrxListEntry, N>& entries, int initial)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(QLatin1String(name));
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The index of an entry is its position; the value rides along as item data.
    for (const PvrxListEntry& entry : entries)
        list->addItem(VelkText(entry.stringId), QVariant::fromValue(entry.value));
    list->setCurrentIndex(initial);
    return list;
}

// The quality list shows words; the codes "SP" and "HQ" (the entries' own texts) stay what
// --set-quality takes and the help names.
int qualityWordId(int codeId)
{
    // Only the shown text is mapped, for instance id 119 to 64372. An id not named here comes back
    // unchanged, so a further entry in the table would appear with its own text.
    switch (codeId) {
        case 119: return 64372;  // "Standard quality (SP)"
        case 118: return 64373;  // "High quality (HQ)"
        default: return codeId;
    }
}

// A list without a selection reports -1, which the cast alone would turn into 4294967295. It is
// raised to 0, the first entry.
uint32_t indexOf(const QComboBox* list) { return static_cast<uint32_t>(std::max(0, list->currentIndex())); }

}  // namespace

CVELKPropPVRControl::CVELKPropPVRControl(uint32_t /*session*/, QWidget* parent)
    : CVELKPropPage(1005, 4043, "textPopUp/PVRControl.txt", "pvrcontrol", parent)
{
    setObjectName(QStringLiteral("pagePVRControl"));
    auto* layout = new QVBoxLayout(this);

    auto* priorityGroup = new QGroupBox(VelkText(140), this);
    priorityGroup->setObjectName(QStringLiteral("groupPriority"));
    auto* priorityLayout = new QVBoxLayout(priorityGroup);
    m_priority = makeList(priorityGroup, "comboPriority", kPvrxPriorityList, 1);
    priorityLayout->addWidget(m_priority, 0, Qt::AlignLeft);
    layout->addWidget(priorityGroup);

    auto* rollGroup = new QGroupBox(VelkText(141), this);
    rollGroup->setObjectName(QStringLiteral("groupRolls"));
    auto* rollLayout = new QFormLayout(rollGroup);
    auto* preLabel = new QLabel(VelkText(142), rollGroup);
    preLabel->setObjectName(QStringLiteral("labelPreRoll"));
    auto* postLabel = new QLabel(VelkText(143), rollGroup);
    postLabel->setObjectName(QStringLiteral("labelPostRoll"));
    m_preRoll = makeList(rollGroup, "comboPreRoll", kPvrxTimingList, 0);
    m_postRoll = makeList(rollGroup, "comboPostRoll", kPvrxTimingList, 1);
    preLabel->setBuddy(m_preRoll);
    postLabel->setBuddy(m_postRoll);
    rollLayout->addRow(preLabel, m_preRoll);
    rollLayout->addRow(postLabel, m_postRoll);
    layout->addWidget(rollGroup);

    auto* qualityGroup = new QGroupBox(VelkText(144), this);
    qualityGroup->setObjectName(QStringLiteral("groupQuality"));
    auto* qualityLayout = new QVBoxLayout(qualityGroup);
    m_quality = makeList(qualityGroup, "comboQuality", kPvrxQualityList, 1);
    // Replaces the text only; index and item data stay as makeList set them. Row i belongs to
    // kPvrxQualityList[i] because the list was filled in that order.
    for (int i = 0; i < m_quality->count(); ++i)
        m_quality->setItemText(i, VelkText(qualityWordId(kPvrxQualityList[static_cast<size_t>(i)].stringId)));
    qualityLayout->addWidget(m_quality, 0, Qt::AlignLeft);
    layout->addWidget(qualityGroup);
    layout->addStretch(1);

    const std::pair<QWidget*, int> help[] = {
        {priorityGroup, 1025}, {m_priority, 1021}, {rollGroup, 1026}, {preLabel, 1030},
        {m_preRoll, 1022},     {postLabel, 1031},  {m_postRoll, 1023}, {qualityGroup, 1032},
        {m_quality, 1018},
    };
    for (const auto& [control, id] : help)
        SetHelpId(control, id);

    for (QComboBox* list : {m_priority, m_preRoll, m_postRoll, m_quality}) {
        // activated fires only when the user picks an entry, not on setCurrentIndex, so the values
        // set by Read do not count as changes.
        connect(list, qOverload<int>(&QComboBox::activated), this, [this](int) {
            m_changed = true;
            SetModified(true);
        });
        // Without the right to write, the lists still show the stored values but cannot be
        // operated, so m_changed stays false.
        if (!UserMayWrite())
            list->setEnabled(false);
    }
}

int CVELKPropPVRControl::Read()
{
    // The choice starts out with what the lists show, the constructor's defaults on the first
    // call. If reading fails, the method leaves before any list is touched and those selections
    // remain.
    PvrxControlChoice choice;
    choice.priority = indexOf(m_priority);
    choice.preRoll = indexOf(m_preRoll);
    choice.postRoll = indexOf(m_postRoll);
    choice.quality = indexOf(m_quality);
    if (!PvrxReadControlChoice(&choice)) {
        GuidexLog(GUIDEX_LOG_INFO, "PropChannel: Reading failed no key found!");
        return 0;
    }
    m_priority->setCurrentIndex(static_cast<int>(choice.priority));
    m_preRoll->setCurrentIndex(static_cast<int>(choice.preRoll));
    m_postRoll->setCurrentIndex(static_cast<int>(choice.postRoll));
    m_quality->setCurrentIndex(static_cast<int>(choice.quality));
    return 1;
}

// Collects the four positions and hands them over in one call. The result is 1 or 0 for the
// caller; OnApply does not use it.
int CVELKPropPVRControl::Save()
{
    PvrxControlChoice choice;
    choice.priority = indexOf(m_priority);
    choice.preRoll = indexOf(m_preRoll);
    choice.postRoll = indexOf(m_postRoll);
    choice.quality = indexOf(m_quality);
    return PvrxSaveControlChoice(choice) ? 1 : 0;
}

bool CVELKPropPVRControl::OnApply()
{
    // A failed save is logged; it does not keep the sheet open.
    if (WasShown() && m_changed)
        Save();
    // Reached with or without a save, so the sheet's modified mark is gone after every Apply.
    SetModified(false);
    return true;
}

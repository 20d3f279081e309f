#include "prefs/CVELKPropSchedule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "platform/MessageSink.h"
#include "prefs/CVELKPreferences.h"
#include "prefs/PrefsText.h"
#include "prefs/PromptSeam.h"
#include "prefs/ScheduleMask.h"
#include "prefs/UiDateTime.h"
#include "sync/GuidexLogger.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"

namespace {

// Registry value names for the per-day masks, Monday first. The order must match the day bits:
// index 0 is bit 0, index 6 (Sun) is bit 6.
const char* const kDayNames[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
// The defaults are list indexes, not item data. For the hour lists the two are equal, so the range
// runs from hour 6 to hour 22.
constexpr int kDefaultStart = 6;
constexpr int kDefaultInterval = 0;
constexpr int kDefaultEnd = 22;

QComboBox* MakeList(const char* name, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return combo;
}

// An out-of-range value becomes 0, not max: with max 23, 23 stays 23 and 24 gives 0. This keeps a
// bad registry value from selecting a row that does not exist.
uint32_t Clamped(uint32_t value, uint32_t max) { return value > max ? 0 : value; }

}  // namespace

CVELKPropSchedule::CVELKPropSchedule(QWidget* parent)
    : CVELKPropPage(1075, 2001, "textPopUp/Schedule.txt", "schedule", parent)
{
    setObjectName(QStringLiteral("pageSchedule"));
    {
        QRTRegKey key;
        if (key.open(HKEY_LOCAL_MACHINE, kVelkScheduleKey))
            m_fiveMinAllowed = key.queryDWORD("enable5MinSync", 0) != 0;
    }

    auto* layout = new QVBoxLayout(this);
    auto* groupSchedule = new QGroupBox(VelkText(2085), this);
    groupSchedule->setObjectName(QStringLiteral("groupSchedule"));
    auto* scheduleLayout = new QVBoxLayout(groupSchedule);
    m_checkAutoSync = new QCheckBox(VelkText(2086), groupSchedule);
    m_checkAutoSync->setObjectName(QStringLiteral("checkAutoSync"));
    m_checkAutoDial = new QCheckBox(VelkText(2087), groupSchedule);
    m_checkAutoDial->setObjectName(QStringLiteral("checkAutoDial"));
    m_checkAutoDial->hide();
    m_checkAutoDial->setEnabled(false);
    m_comboType = MakeList("comboType", groupSchedule);
    scheduleLayout->addWidget(m_checkAutoSync);
    scheduleLayout->addWidget(m_checkAutoDial);
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(m_comboType);
    typeRow->addStretch(1);
    scheduleLayout->addLayout(typeRow);

    auto buildGroup = [](QGroupBox* box, Group& group, int firstDayBit, int dayCount,
                             const char* const* dayNames, const int* dayTextIds,
                             const char* intervalName, const char* startName, const char* endName) {
        auto* v = new QVBoxLayout(box);
        auto* days = new QHBoxLayout;
        group.dayCount = dayCount;
        group.firstDayBit = firstDayBit;
        for (int i = 0; i < dayCount; ++i) {
            auto* check = new QCheckBox(VelkText(dayTextIds[i]), box);
            check->setObjectName(QString::fromLatin1(dayNames[i]));
            group.days[i] = check;
            days->addWidget(check);
        }
        days->addStretch(1);
        v->addLayout(days);
        auto* grid = new QGridLayout;
        group.interval = MakeList(intervalName, box);
        group.start = MakeList(startName, box);
        group.end = MakeList(endName, box);
        const int labels[3] = {2097, 2098, 2099};
        QComboBox* lists[3] = {group.interval, group.start, group.end};
        for (int i = 0; i < 3; ++i) {
            auto* label = new QLabel(VelkText(labels[i]), box);
            label->setObjectName(QString::fromLatin1(lists[i]->objectName().toLatin1() + "Label"));
            label->setBuddy(lists[i]);
            grid->addWidget(label, 0, i * 2);
            grid->addWidget(lists[i], 0, i * 2 + 1);
        }
        grid->setColumnStretch(6, 1);
        v->addLayout(grid);
    };
    m_groupWorkdays = new QGroupBox(VelkText(2088), groupSchedule);
    m_groupWorkdays->setObjectName(QStringLiteral("groupWorkdays"));
    static const char* const workdayNames[5] = {"checkMon", "checkTue", "checkWed", "checkThu", "checkFri"};
    static const int workdayTexts[5] = {2089, 2090, 2091, 2092, 2093};
    buildGroup(m_groupWorkdays, m_workdays, 0, 5, workdayNames, workdayTexts, "comboIntervalD",
               "comboStartD", "comboEndD");
    m_groupWeekend = new QGroupBox(VelkText(2096), groupSchedule);
    m_groupWeekend->setObjectName(QStringLiteral("groupWeekend"));
    static const char* const weekendNames[2] = {"checkSat", "checkSun"};
    static const int weekendTexts[2] = {2094, 2095};
    buildGroup(m_groupWeekend, m_weekend, 5, 2, weekendNames, weekendTexts, "comboIntervalW",
               "comboStartW", "comboEndW");
    scheduleLayout->addWidget(m_groupWorkdays);
    scheduleLayout->addWidget(m_groupWeekend);
    layout->addWidget(groupSchedule);
    layout->addStretch(1);

    fillLists();

    SetHelpId(groupSchedule, 1044);
    SetHelpId(m_checkAutoSync, 1000);
    SetHelpId(m_checkAutoDial, 1001);
    SetHelpId(m_comboType, 1002);
    SetHelpId(m_groupWorkdays, 1045);
    SetHelpId(m_groupWeekend, 1046);
    const int workdayIds[5] = {1003, 1004, 1005, 1006, 1007};
    for (int i = 0; i < 5; ++i)
        SetHelpId(m_workdays.days[i], workdayIds[i]);
    SetHelpId(m_weekend.days[0], 1019);
    SetHelpId(m_weekend.days[1], 1020);
    SetHelpId(m_workdays.interval, 1008);
    SetHelpId(m_workdays.start, 1009);
    SetHelpId(m_workdays.end, 1010);
    SetHelpId(m_weekend.interval, 1021);
    SetHelpId(m_weekend.start, 1022);
    SetHelpId(m_weekend.end, 1023);

    connect(m_checkAutoSync, &QCheckBox::clicked, this, [this] {
        m_autoSync = m_checkAutoSync->isChecked();
        applyAutoSyncState();
        SetModified(true);
    });
    connect(m_comboType, &QComboBox::activated, this, [this] {
        onTypeChosen();
        SetModified(true);
    });
    for (Group* group : {&m_workdays, &m_weekend}) {
        for (int i = 0; i < group->dayCount; ++i)
            connect(group->days[i], &QCheckBox::clicked, this, [this, group] {
                updateGroupLists(*group);
                SetModified(true);
            });
        connect(group->start, &QComboBox::activated, this, [this, group] {
            onStartEndChosen(*group);
            SetModified(true);
        });
        connect(group->end, &QComboBox::activated, this, [this, group] {
            onStartEndChosen(*group);
            SetModified(true);
        });
        connect(group->interval, &QComboBox::activated, this, [this, group] {
            onIntervalChosen(*group);
            SetModified(true);
        });
    }
}

void CVELKPropSchedule::fillLists()
{
    m_comboType->clear();
    m_comboType->addItem(VelkText(2041), DefaultSchedule);
    m_comboType->addItem(VelkText(2042), CustomSchedule);
    if (m_fiveMinAllowed)
        m_comboType->addItem(VelkText(2069), FiveMinuteSchedule);
    for (Group* group : {&m_workdays, &m_weekend}) {
        group->interval->clear();
        for (int i = 0; i < kScheduleIntervalItems; ++i)
            group->interval->addItem(VelkText(2006 + i), i + 1);
        for (QComboBox* list : {group->start, group->end}) {
            list->clear();
            for (int h = 0; h < kScheduleHourItems; ++h)
                list->addItem(VelkTimeText(QTime(h, 0)), h);
        }
    }
}

void CVELKPropSchedule::OnInitDialog()
{
    if (IsWizard())
        SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    Read();
}

int CVELKPropSchedule::SelectedType() const
{
    return m_comboType->currentData().toInt();
}

// Shows a type without raising a signal. The five-minute type has no entry when it is not allowed;
// index 0, the default schedule, is then shown.
void CVELKPropSchedule::selectType(int type)
{
    const QSignalBlocker block(m_comboType);
    const int index = m_comboType->findData(type);
    m_comboType->setCurrentIndex(index >= 0 ? index : 0);
}

void CVELKPropSchedule::loadDefaultSettings()
{
    for (Group* group : {&m_workdays, &m_weekend}) {
        for (int i = 0; i < group->dayCount; ++i) {
            const QSignalBlocker block(group->days[i]);
            group->days[i]->setChecked(true);
        }
        const QSignalBlocker b1(group->interval), b2(group->start), b3(group->end);
        group->interval->setCurrentIndex(kDefaultInterval);
        group->start->setCurrentIndex(kDefaultStart);
        group->end->setCurrentIndex(kDefaultEnd);
    }
}

// Fills the controls from the Custom subkey. Without that subkey the type stays custom but the
// controls show the default values, which gives the user a schedule to start from.
void CVELKPropSchedule::loadCustomSettings()
{
    selectType(CustomSchedule);
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, std::string(kVelkScheduleKey) + "\\Custom")) {
        loadDefaultSettings();
        return;
    }
    // The current value is the fallback. The starting value 31 is binary 0011111: bits 0 to 4
    // check Monday to Friday, bits 5 and 6 leave the weekend clear.
    m_storedWeekDays = key.queryDWORD("weekDays", m_storedWeekDays);
    for (Group* group : {&m_workdays, &m_weekend})
        for (int i = 0; i < group->dayCount; ++i) {
            const QSignalBlocker block(group->days[i]);
            group->days[i]->setChecked((m_storedWeekDays >> (group->firstDayBit + i)) & 1u);
        }
    struct Pick { QComboBox* list; const char* name; uint32_t max; };
    const Pick picks[] = {
        {m_weekend.interval, "intervalW", kScheduleIntervalItems - 1},
        {m_workdays.interval, "intervalD", kScheduleIntervalItems - 1},
        {m_weekend.start, "startW", kScheduleHourItems - 1},
        {m_workdays.start, "startD", kScheduleHourItems - 1},
        {m_weekend.end, "endW", kScheduleHourItems - 1},
        {m_workdays.end, "endD", kScheduleHourItems - 1},
    };
    for (const Pick& pick : picks) {
        const QSignalBlocker block(pick.list);
        pick.list->setCurrentIndex(static_cast<int>(Clamped(key.queryDWORD(pick.name, 0), pick.max)));
    }
}

// Puts the lists on their first rows and checks every day, for display only. Save writes no
// details for this type, so these positions do not replace the stored Custom or Default values.
void CVELKPropSchedule::fiveMinuteLayout()
{
    selectType(FiveMinuteSchedule);
    for (Group* group : {&m_workdays, &m_weekend}) {
        for (QComboBox* list : {group->interval, group->start, group->end}) {
            const QSignalBlocker block(list);
            list->setCurrentIndex(0);
        }
        for (int i = 0; i < group->dayCount; ++i) {
            const QSignalBlocker block(group->days[i]);
            group->days[i]->setChecked(true);
        }
    }
}

bool CVELKPropSchedule::groupHasDay(const Group& group) const
{
    for (int i = 0; i < group.dayCount; ++i)
        if (group.days[i]->isChecked())
            return true;
    return false;
}

// A group without a checked day has nothing to schedule, so its lists are disabled until a day is
// checked. The day boxes call this on each click.
void CVELKPropSchedule::updateGroupLists(Group& group)
{
    const bool enable = m_dayControlsEnabled && groupHasDay(group) && UserMayWrite();
    for (QComboBox* list : {group.interval, group.start, group.end})
        list->setEnabled(enable);
}

void CVELKPropSchedule::setDayControlsEnabled(bool enabled)
{
    // Set before the loop, because updateGroupLists reads it.
    m_dayControlsEnabled = enabled && UserMayWrite();
    for (Group* group : {&m_workdays, &m_weekend}) {
        for (int i = 0; i < group->dayCount; ++i)
            group->days[i]->setEnabled(m_dayControlsEnabled);
        updateGroupLists(*group);
    }
}

// Derives the enabled state from m_autoSync, the selected type and the user's rights, so it must
// run after these are settled: Read calls it last. The day controls open only for the custom type
// with auto sync on.
void CVELKPropSchedule::applyAutoSyncState()
{
    const bool mayWrite = UserMayWrite();
    m_checkAutoSync->setEnabled(mayWrite);
    m_comboType->setEnabled(m_autoSync && mayWrite);
    setDayControlsEnabled(m_autoSync && SelectedType() == CustomSchedule);
}

void CVELKPropSchedule::setAllInputsEnabled(bool enabled)
{
    m_checkAutoSync->setEnabled(enabled);
    m_comboType->setEnabled(enabled);
    m_dayControlsEnabled = enabled;
    for (Group* group : {&m_workdays, &m_weekend}) {
        for (int i = 0; i < group->dayCount; ++i)
            group->days[i]->setEnabled(enabled);
        for (QComboBox* list : {group->interval, group->start, group->end})
            list->setEnabled(enabled);
    }
}

int CVELKPropSchedule::Read()
{
    m_storedWeekDays = 31;
    QRTRegKey key;
    // Without the key there are no settings to edit: the page shows the defaults, locks its inputs
    // and reports failure.
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkScheduleKey)) {
        GuidexLog(0, "PropSchedule: Path not found switching to default settings!");
        selectType(DefaultSchedule);
        loadDefaultSettings();
        setAllInputsEnabled(false);
        return 0;
    }
    m_autoSync = key.queryDWORD("isAutoSync", 0) != 0;
    m_autoDial = key.queryDWORD("isAutoDial", 0) != 0;
    {
        const QSignalBlocker b1(m_checkAutoSync), b2(m_checkAutoDial);
        m_checkAutoSync->setChecked(m_autoSync);
        m_checkAutoDial->setChecked(m_autoDial);
    }
    // The five-minute flag is tested before the custom one and wins if both are set. If that type
    // is not allowed, the page shows the default schedule instead.
    if (key.queryDWORD("is5MinSync", 0) != 0) {
        if (m_fiveMinAllowed) {
            fiveMinuteLayout();
        } else {
            selectType(DefaultSchedule);
            loadDefaultSettings();
        }
    } else if (key.queryDWORD("isCustomSchedule", 0) != 0) {
        loadCustomSettings();
    } else {
        QRTRegKey custom;
        if (custom.open(key, "Custom"))
            m_storedWeekDays = custom.queryDWORD("weekDays", m_storedWeekDays);
        selectType(DefaultSchedule);
        loadDefaultSettings();
    }
    applyAutoSyncState();
    return 1;
}

void CVELKPropSchedule::onTypeChosen()
{
    switch (SelectedType()) {
    case FiveMinuteSchedule:
        fiveMinuteLayout();
        setDayControlsEnabled(false);
        break;
    case CustomSchedule:
        // This reads the registry again, so it replaces what the controls held, including custom
        // edits not saved yet.
        loadCustomSettings();
        // Matters when the Custom subkey is missing: loadCustomSettings has then checked all seven
        // days, and this pass puts back m_storedWeekDays, which at 31 clears Saturday and Sunday.
        for (Group* group : {&m_workdays, &m_weekend})
            for (int i = 0; i < group->dayCount; ++i) {
                const QSignalBlocker block(group->days[i]);
                group->days[i]->setChecked((m_storedWeekDays >> (group->firstDayBit + i)) & 1u);
            }
        setDayControlsEnabled(m_autoSync);
        break;
    default:
        loadDefaultSettings();
        setDayControlsEnabled(false);
        break;
    }
}

void CVELKPropSchedule::onStartEndChosen(Group& group)
{
    // Keeps the end from lying before the start by moving the end, whichever list was changed:
    // start 10 with end 8 gives end 10. A range across midnight can therefore not be chosen here.
    if (group.end->currentIndex() < group.start->currentIndex()) {
        const QSignalBlocker block(group.end);
        group.end->setCurrentIndex(group.start->currentIndex());
    }
}

void CVELKPropSchedule::onIntervalChosen(Group& group)
{
    // An empty selection has no item data, and toInt would turn that into 0, which is a valid
    // hour.
    if (group.start->currentIndex() < 0 || group.end->currentIndex() < 0)
        return;
    const int clamped = VelkClampIntervalIndex(group.interval->currentIndex(),
                                               group.start->currentData().toInt(),
                                               group.end->currentData().toInt());
    if (clamped != group.interval->currentIndex()) {
        const QSignalBlocker block(group.interval);
        group.interval->setCurrentIndex(clamped);
    }
}

// Packs the checked boxes the way loadCustomSettings unpacks them. Monday, Wednesday and Sunday
// give 1 + 4 + 64 = 69.
uint32_t CVELKPropSchedule::weekDayBits() const
{
    uint32_t bits = 0;
    for (const Group* group : {&m_workdays, &m_weekend})
        for (int i = 0; i < group->dayCount; ++i)
            if (group->days[i]->isChecked())
                bits |= 1u << (group->firstDayBit + i);
    return bits;
}

uint32_t CVELKPropSchedule::groupMask(const Group& group) const
{
    return VelkScheduleHourMask(group.interval->currentData().toInt(),
                                group.start->currentData().toInt(), group.end->currentData().toInt());
}

int CVELKPropSchedule::Save()
{
    m_autoSync = m_checkAutoSync->isChecked();
    // Saving with auto sync off needs the user's consent; Cancel returns 0 before anything is
    // written.
    if (!m_autoSync &&
        VelkPromptId(this, QMessageBox::Information, 2068, QMessageBox::Ok | QMessageBox::Cancel) ==
            QMessageBox::Cancel)
        return 0;
    if (!m_activated || !m_saveRequested)
        return 1;
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkScheduleKey, true)) {
        GuidexLog(1, "PropSchedule: Save failed no key available!");
        return 0;
    }
    const int type = SelectedType();
    key.setValue("isCustomSchedule", static_cast<uint32_t>(type == CustomSchedule ? 1 : 0));
    key.setValue("isAutoDial", static_cast<uint32_t>(m_autoDial ? 1 : 0));
    key.setValue("isAutoSync", static_cast<uint32_t>(m_autoSync ? 1 : 0));
    if (type == FiveMinuteSchedule) {
        key.setValue("is5MinSync", static_cast<uint32_t>(1));
    } else {
        key.setValue("is5MinSync", static_cast<uint32_t>(0));
        const bool custom = type == CustomSchedule;
        const char* subKey = custom ? "Custom" : "Default";
        QRTRegKey details;
        if (!details.open(key, subKey, true) && !details.create(key, subKey) && !details.isOpen()) {
            GuidexLog(1, custom ? "PropSchedule: Customset key creation failed!"
                                : "PropSchedule: Key creation failed!");
        } else {
            details.setValue("weekDays", weekDayBits());
            details.setValue("intervalW", static_cast<uint32_t>(m_weekend.interval->currentIndex()));
            details.setValue("intervalD", static_cast<uint32_t>(m_workdays.interval->currentIndex()));
            details.setValue("startW", static_cast<uint32_t>(m_weekend.start->currentIndex()));
            details.setValue("startD", static_cast<uint32_t>(m_workdays.start->currentIndex()));
            details.setValue("endW", static_cast<uint32_t>(m_weekend.end->currentIndex()));
            details.setValue("endD", static_cast<uint32_t>(m_workdays.end->currentIndex()));
            const uint32_t workdayMask = groupMask(m_workdays);
            const uint32_t weekendMask = groupMask(m_weekend);
            for (int day = 0; day < 7; ++day) {
                const Group& group = day < 5 ? m_workdays : m_weekend;
                const QCheckBox* check = group.days[day < 5 ? day : day - 5];
                const uint32_t mask = day < 5 ? workdayMask : weekendMask;
                // A cleared day gets the mask 0 rather than being left out, so a mask from an
                // earlier save does not survive. The page reads its boxes back from weekDays, not
                // from these masks.
                details.setValue(kDayNames[day], check->isChecked() ? mask : 0u);
            }
        }
    }
    // The key is closed before the message goes out, so the restart comes after the values are
    // written. In the wizard no restart is requested.
    key.close();
    if (!IsWizard())
        PostAppMessage(WM_RESTART_SCHEDULER);
    return 1;
}

void CVELKPropSchedule::OnSetActive()
{
    m_activated = true;
    m_saveRequested = true;
    if (IsWizard())
        SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
}

bool CVELKPropSchedule::OnApply()
{
    // A page that was not read has its auto sync box unchecked, so Save would put up the prompt
    // for switching it off.
    if (!WasShown())
        return true;
    m_saveRequested = true;
    Save();
    SetModified(false);
    return true;
}

bool CVELKPropSchedule::OnWizardFinish()
{
    EnsureRead();
    m_saveRequested = true;
    if (Save())
        return true;
    // A refused prompt or a key that cannot be opened keeps the wizard on this page, with the
    // changes marked unsaved.
    SetModified(true);
    return false;
}

bool CVELKPropSchedule::OnQueryCancel()
{
    // Refused when another page vetoes (the base asks the sheet).
    return CVELKPropPage::OnQueryCancel();
}

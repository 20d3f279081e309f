/*
 * Property page that assigns service channels to the PVR's channels. fillList builds the table and
 * m_items from the PVR's listing and the channel database, and fillCountries loads the service's
 * channels into m_map for the two drop-down lists. Choosing a row shows its assignment; choosing
 * in the lists changes m_items in memory and marks the page changed. Only Save, called by OnApply,
 * writes the assignments and the check box. Each table row carries its index into m_items, and
 * each service channel in the drop-down its index into m_offered, so both vectors must be refilled
 * together with their widgets.
 */
#include "tray/pvr/ui/CVELKPropChannel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <set>

#include "prefs/CVELKPreferences.h"
#include "prefs/Latin1Text.h"
#include "prefs/PageTexts.h"
#include "prefs/PromptSeam.h"
#include "sync/Connectivity.h"
#include "sync/GuidexLogger.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "sync/SyncRun.h"
#include "tray/pvr/PvrxSettings.h"

namespace {

const QString kNone = QStringLiteral("--");
constexpr int kLeaveWithoutSaving = 152;

// Keeps "--" first and the rest in alphabetical order, as a sorted drop-down list does.
void insertSorted(QComboBox* list, const QString& text, const QVariant& data = QVariant())
{
    // Starts at the end, for a text that sorts after all others. With "--", "Austria", "Germany"
    // in the list, "France" is not before "Austria" but is before "Germany", so it goes in at 2.
    int at = list->count();
    for (int i = 1; i < list->count(); ++i)
        if (QString::compare(text, list->itemText(i), Qt::CaseInsensitive) < 0) {
            at = i;
            break;
        }
    list->insertItem(at, text, data);
}

// A column heading without the trailing colon its text has as a field's label ("... :" in French).
QString columnHeading(int id)
{
    QString text = VelkText(id);
    // Takes off colons and spaces in whichever order they come: "Nom :" loses the colon, then the
    // space, and gives "Nom".
    while (!text.isEmpty() && (text.back() == QLatin1Char(':') || text.back().isSpace()))
        text.chop(1);
    return text;
}

void copyText(char* out, size_t size, const std::string& text)
{
    // strncpy writes no terminator when the text fills its limit, hence the explicit one. Longer
    // texts are cut: a field of 4 bytes keeps 3 characters.
    std::strncpy(out, text.c_str(), size - 1);
    out[size - 1] = '\0';
}

}  // namespace

CVELKPropChannel::CVELKPropChannel(uint32_t session, QWidget* parent)
    : CVELKPropPage(1006, 4042, "textPopUp/ChannelList.txt", "channel", parent), m_session(session)
{
    setObjectName(QStringLiteral("pageChannel"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(VelkText(135), this);
    group->setObjectName(QStringLiteral("groupChannelList"));
    auto* grid = new QGridLayout(group);

    m_table = new QTableWidget(0, 2, group);
    m_table->setObjectName(QStringLiteral("tableChannels"));
    m_table->setHorizontalHeaderLabels({columnHeading(136), columnHeading(137)});
    // 140 pixels each, or what the column's title needs.
    for (int column = 0; column < 2; ++column) {
        const QString title = m_table->horizontalHeaderItem(column)->text();
        m_table->setColumnWidth(column, std::max(140, m_table->fontMetrics().horizontalAdvance(title) + 24));
    }
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 8);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(true);
    m_table->setMinimumWidth(300);
    grid->addWidget(m_table, 0, 0, 4, 1);

    auto* label = new QLabel(VelkText(137), group);
    label->setObjectName(QStringLiteral("labelServiceChannels"));
    m_countries = new QComboBox(group);
    m_countries->setObjectName(QStringLiteral("comboCountry"));
    m_channels = new QComboBox(group);
    m_channels->setObjectName(QStringLiteral("comboServiceChannel"));
    m_channels->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_channels->setMinimumContentsLength(16);
    // The two lists under the heading say what each one chooses.
    auto* countryLabel = new QLabel(VelkText(64370), group);
    countryLabel->setObjectName(QStringLiteral("labelCountry"));
    countryLabel->setBuddy(m_countries);
    auto* channelLabel = new QLabel(VelkText(64371), group);
    channelLabel->setObjectName(QStringLiteral("labelServiceChannel"));
    channelLabel->setBuddy(m_channels);
    auto* lists = new QFormLayout;
    lists->setContentsMargins(0, 0, 0, 0);
    lists->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    lists->addRow(countryLabel, m_countries);
    lists->addRow(channelLabel, m_channels);
    m_personal = new QCheckBox(VelkText(138), group);
    m_personal->setObjectName(QStringLiteral("checkPersonal"));
    m_update = new QPushButton(VelkText(139), group);
    m_update->setObjectName(QStringLiteral("buttonUpdateChannels"));
    grid->addWidget(label, 0, 1);
    grid->addLayout(lists, 1, 1);
    grid->addWidget(m_personal, 2, 1);
    grid->addWidget(m_update, 3, 1, Qt::AlignBottom);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(3, 1);
    layout->addWidget(group);

    const std::pair<QWidget*, int> help[] = {
        {group, 1024}, {m_table, 1008}, {label, 1029}, {countryLabel, 1003}, {m_countries, 1003},
        {channelLabel, 1002}, {m_channels, 1002}, {m_personal, 1041}, {m_update, 1028},
    };
    for (const auto& [control, id] : help)
        SetHelpId(control, id);

    // Two signals, because a click on the row that is already current changes no cell, and moving
    // by keyboard sends no click. A click on another row may run SelectRow twice, which only shows
    // the same assignment again.
    connect(m_table, &QTableWidget::cellClicked, this, [this](int row, int) { SelectRow(row); });
    connect(m_table, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
        if (row != previous)
            SelectRow(row);
    });
    // activated and clicked are sent for the user's actions, not for setCurrentIndex or
    // setChecked. The page can therefore set its own controls without being marked as changed.
    connect(m_countries, qOverload<int>(&QComboBox::activated), this, [this](int index) { ChooseCountry(index); });
    connect(m_channels, qOverload<int>(&QComboBox::activated), this, [this](int index) { ChooseServiceChannel(index); });
    connect(m_personal, &QCheckBox::clicked, this, [this](bool on) { SetShowOnlyPersonal(on); });
    connect(m_update, &QPushButton::clicked, this, [this] { UpdateFromService(); });
}

// The channel map is filled by fillCountries and belongs to the page, which releases it here.
CVELKPropChannel::~CVELKPropChannel() { QRTFreeChannelMap(m_map); }

bool CVELKPropChannel::IsBusy() const { return m_busy || CVELKPropPage::IsBusy(); }

// Returns 1 when the key could be read. On 0 the check box and m_showPersonal stay as they were.
int CVELKPropChannel::Read()
{
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkPvrxKey)) {
        GuidexLog(GUIDEX_LOG_INFO, "PropChannel: Reading failed no key found!");
        return 0;
    }
    m_showPersonal = key.queryDWORD(kPvrxIsVELKCheck, 0) != 0;
    m_personal->setChecked(m_showPersonal);
    return 1;
}

void CVELKPropChannel::OnInitDialog()
{
    // The order matters: fillCountries filters by the m_showPersonal that Read sets, and ends by
    // showing the assignment of the row that fillList selected.
    Read();
    fillList();
    fillCountries();
    if (!UserMayWrite())
        setInputsEnabled(false);
}

void CVELKPropChannel::fillList()
{
    {
        // Signals stay blocked while rows change, or currentCellChanged would run SelectRow while
        // the table and m_items do not match.
        QSignalBlocker block(m_table);
        m_table->setRowCount(0);
    }
    m_items.clear();
    // With their keys the rows find the entries of renumbered channels; showing the page
    // writes nothing (saving it holds the entries to the listing).
    VorlexChannelEx keyed;
    std::memset(&keyed, 0, sizeof keyed);
    // The version announces the extended structure, whose key is read below; the pointer passed is
    // that of its channel part.
    keyed.channel.version = VORLEX_VERSION_CHANNEL_EX;
    const VorlexChannel& channel = keyed.channel;
    int32_t cursor = 0;
    std::set<uint16_t> listed;
    for (int32_t rc = VorlexGetFirstChannel(m_session, &cursor, &keyed.channel); rc == 0;
         rc = VorlexGetNextChannel(m_session, &cursor, &keyed.channel)) {
        // The first channel with a number wins.
        if (!listed.insert(channel.chNumber).second)
            continue;
        PvrxChannelAssignment item;
        item.pvrChannel = channel;
        // The item keeps just the plain channel part, so its version has to say so; the key is
        // stored beside it in pvrKey.
        item.pvrChannel.version = VORLEX_VERSION_CHANNEL;
        // Bounded by the array's size, in case the key fills it without a terminator.
        item.pvrKey = std::string(keyed.key, strnlen(keyed.key, sizeof keyed.key));
        PvrxChannelDbFindServiceChannel(PvrxPvrChannel(item.pvrChannel, item.pvrKey), item.serviceChannel);
        m_items.push_back(item);
        const int row = m_table->rowCount();
        QSignalBlocker block(m_table);
        m_table->insertRow(row);
        auto* name = new QTableWidgetItem(VelkFromLatin1(channel.name));
        // The row finds its item through this index, which selectedItem checks against m_items
        // before use.
        name->setData(Qt::UserRole, static_cast<int>(m_items.size() - 1));
        m_table->setItem(row, 0, name);
        m_table->setItem(row, 1, new QTableWidgetItem(VelkFromLatin1(item.serviceChannel.sname)));
    }
    if (m_table->rowCount() > 0) {
        // Selecting the first row must not trigger SelectRow yet: the caller fills the drop-down
        // lists afterwards.
        QSignalBlocker block(m_table);
        m_table->setCurrentCell(0, 0);
        m_table->selectRow(0);
    }
}

// With the check box off every channel counts; with it on, those of category "unused" drop out.
bool CVELKPropChannel::counts(const QRTChannelProps& channel) const
{
    return !m_showPersonal || channel.category != "unused";
}

void CVELKPropChannel::fillCountries()
{
    // Emptied before reading again, as this runs anew after each service update and each click on
    // the check box.
    QRTFreeChannelMap(m_map);
    const bool read = QRTGetChannelsFromXMLFile(m_map) == 0;
    m_countries->clear();
    m_channels->clear();
    m_offered.clear();
    m_countries->addItem(kNone);
    if (read) {
        for (const auto& [country, channels] : m_map.countries()) {
            bool any = false;
            // A country is offered only if at least one of its channels has a name and passes the
            // filter; otherwise choosing it would open an empty list.
            for (const QRTChannelProps& channel : channels)
                any = any || (!channel.sname.empty() && counts(channel));
            if (any)
                insertSorted(m_countries, VelkFromLatin1(country));
        }
    }
    showAssignment(true);
}

// Index into m_items of the current row, or -1 when there is none. Callers must check for -1
// before indexing.
int CVELKPropChannel::selectedItem() const
{
    const int row = m_table->currentRow();
    if (row < 0 || !m_table->item(row, 0))
        return -1;
    const int index = m_table->item(row, 0)->data(Qt::UserRole).toInt();
    return index >= 0 && static_cast<size_t>(index) < m_items.size() ? index : -1;
}

// Brings both drop-down lists in line with the current row. afterReload tells that the channel
// data was read anew, so a row without an assignment is looked up in the database once more.
void CVELKPropChannel::showAssignment(bool afterReload)
{
    const int index = selectedItem();
    if (index < 0) {
        m_channels->clear();
        m_offered.clear();
        m_channels->addItem(kNone);
        m_channels->setCurrentIndex(0);
        return;
    }
    // A copy: what the lookup below finds is shown in the lists but not put into m_items.
    VELKChannel service = m_items[static_cast<size_t>(index)].serviceChannel;
    if (afterReload && service.id[0] == '\0')
        PvrxChannelDbFindServiceChannel(
            PvrxPvrChannel(m_items[static_cast<size_t>(index)].pvrChannel, m_items[static_cast<size_t>(index)].pvrKey),
            service);
    if (service.country[0] != '\0') {
        const int at = m_countries->findText(VelkFromLatin1(service.country), Qt::MatchExactly);
        // findText gives -1 for a country that is not offered, perhaps because of the filter; the
        // list then shows "--" at 0.
        m_countries->setCurrentIndex(at < 0 ? 0 : at);
        fillChannels(m_countries->currentText(), service.id);
    } else {
        // Without an assignment the country chosen last stays, with its channels offered, so
        // several rows can be assigned from one country in turn.
        fillChannels(m_countries->currentText(), std::string());
        m_channels->setCurrentIndex(0);
    }
}

void CVELKPropChannel::fillChannels(const QString& country, const std::string& id)
{
    m_channels->clear();
    m_offered.clear();
    m_channels->addItem(kNone);
    std::set<std::string> assigned;
    for (const PvrxChannelAssignment& item : m_items)
        if (item.serviceChannel.id[0] != '\0')
            assigned.insert(item.serviceChannel.id);
    if (const QRTChannelMap::Channels* channels = m_map.channelsOf(VelkToLatin1(country))) {
        for (const QRTChannelProps& channel : *channels) {
            if (channel.sname.empty() || channel.id.empty() || assigned.count(channel.id) || !counts(channel))
                continue;
            m_offered.push_back(channel);
            // Sorting separates list positions from m_offered, so the index travels as item data.
            // If "B" is offered before "A", the list reads "--", "A", "B" with data 1 for "A" and
            // 0 for "B".
            insertSorted(m_channels, VelkFromLatin1(channel.sname), static_cast<int>(m_offered.size() - 1));
        }
    }
    int select = 0;
    // Starts at 1 because "--" has no data, and toInt would turn that into 0, the first offered
    // channel. An empty id matches nothing, since channels without an id are not offered.
    for (int i = 1; i < m_channels->count(); ++i)
        if (m_offered[static_cast<size_t>(m_channels->itemData(i).toInt())].id == id) {
            select = i;
            break;
        }
    m_channels->setCurrentIndex(select);
}

void CVELKPropChannel::clearAssignment(int index)
{
    if (index < 0)
        return;
    // An empty id is what marks an item as unassigned, so zeroing the whole structure removes the
    // assignment.
    std::memset(&m_items[static_cast<size_t>(index)].serviceChannel, 0, sizeof(VELKChannel));
    m_countries->setCurrentIndex(0);
    m_channels->setCurrentIndex(0);
    // The text is cleared in the current row, so index must be that row's item, as both callers
    // ensure by passing selectedItem().
    if (QTableWidgetItem* cell = m_table->item(m_table->currentRow(), 1))
        cell->setText(QString());
}

// assignments is false for the check box alone; Save then leaves the channel database untouched.
void CVELKPropChannel::markChanged(bool assignments)
{
    m_changed = true;
    if (assignments)
        m_assignmentsChanged = true;
    SetModified(true);
}

void CVELKPropChannel::SelectRow(int row)
{
    // The table reports row -1 when it has no current cell.
    if (row < 0 || row >= m_table->rowCount())
        return;
    if (m_table->currentRow() != row) {
        // Without the block setCurrentCell would come back here through currentCellChanged.
        QSignalBlocker block(m_table);
        m_table->setCurrentCell(row, 0);
        m_table->selectRow(row);
    }
    showAssignment(false);
}

void CVELKPropChannel::ChooseCountry(int index)
{
    if (index < 0 || index >= m_countries->count())
        return;
    m_countries->setCurrentIndex(index);
    // A country by itself assigns nothing: it only fills the channel list with "--" selected.
    // Choosing "--" as the country removes the row's assignment.
    if (index != 0)
        fillChannels(m_countries->currentText(), std::string());
    else
        clearAssignment(selectedItem());
    markChanged(true);
}

void CVELKPropChannel::ChooseServiceChannel(int index)
{
    if (index < 0 || index >= m_channels->count())
        return;
    m_channels->setCurrentIndex(index);
    const int item = selectedItem();
    if (item < 0)
        return;
    if (index == 0) {
        clearAssignment(item);
    } else {
        // Must go through the item data, as the list position differs from the position in
        // m_offered.
        const QRTChannelProps& chosen = m_offered[static_cast<size_t>(m_channels->itemData(index).toInt())];
        // A reference into m_items, so the copies below change the assignment that Save will
        // write.
        VELKChannel& service = m_items[static_cast<size_t>(item)].serviceChannel;
        copyText(service.sname, sizeof service.sname, chosen.sname);
        copyText(service.category, sizeof service.category, chosen.category);
        copyText(service.country, sizeof service.country, chosen.country);
        copyText(service.id, sizeof service.id, chosen.id);
        if (QTableWidgetItem* cell = m_table->item(m_table->currentRow(), 1))
            cell->setText(VelkFromLatin1(service.sname));
    }
    markChanged(true);
}

void CVELKPropChannel::SetShowOnlyPersonal(bool on)
{
    // Set before the refill, because counts() reads it while the countries and channels are
    // filtered.
    m_showPersonal = on;
    m_personal->setChecked(on);
    fillCountries();
    markChanged(false);
}

void CVELKPropChannel::setInputsEnabled(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{m_update, m_personal, m_countries, m_channels, m_table})
        w->setEnabled(enabled);
}

// Returns the result of GuidexNow, 0 for success. After a failed sync the table, the lists and the
// unsaved assignments stay as they are.
int CVELKPropChannel::UpdateFromService()
{
    bool dialled = false;
    // Dialling is tried only when neither of the first two calls reports a connection and the
    // third reports a modem.
    if (QRTHasInternetConnect() == 0 && QRTHasInternetConnectLan() == 0 && QRTHasInternetConnectModem() != 0) {
        setInputsEnabled(false);
        // While this is set, IsBusy holds back leaving the page, cancelling and closing until the
        // line is released.
        m_busy = true;
        if (Sheet())
            Sheet()->SetPageChangeAllowed(false);
        dialled = AutoDialUp() != 0;
        if (!dialled) {
            setInputsEnabled(true);
            m_busy = false;
            if (Sheet())
                Sheet()->SetPageChangeAllowed(true);
        }
    }
    const int result = GuidexNow(2, 1, nullptr);
    if (result != 0) {
        GuidexLog(GUIDEX_LOG_ERROR, "GuidexXml: Sync failed!");
    } else {
        // Assignments not saved yet survive the refill.
        const PvrxChannelAssignmentList kept = m_items;
        fillList();
        if (m_assignmentsChanged)
            for (PvrxChannelAssignment& item : m_items)
                for (const PvrxChannelAssignment& old : kept)
                    if (old.pvrChannel.chNumber == item.pvrChannel.chNumber) {
                        // Matching by number is unambiguous, as fillList keeps one item for a
                        // number. A cleared assignment is carried over as well, since the whole
                        // structure is copied.
                        item.serviceChannel = old.serviceChannel;
                        break;
                    }
        // fillList wrote the names from the database, so the second column is set again from the
        // merged items.
        for (int row = 0; row < m_table->rowCount(); ++row) {
            const int index = m_table->item(row, 0)->data(Qt::UserRole).toInt();
            m_table->item(row, 1)->setText(VelkFromLatin1(m_items[static_cast<size_t>(index)].serviceChannel.sname));
        }
        fillCountries();
    }
    // Only a connection made here is hung up; one that existed before stays.
    if (dialled) {
        AutoDialDown();
        setInputsEnabled(true);
        m_busy = false;
        if (Sheet())
            Sheet()->SetPageChangeAllowed(true);
    }
    return result;
}

// Returns 1 when everything was written. The assignments go first, and if they fail the check box
// is not stored either. m_dbSaveFailed tells OnApply that it was the channel database that failed.
int CVELKPropChannel::Save()
{
    PvrxCreateDefaultSettings();
    if (m_assignmentsChanged) {
        const int rc = PvrxChannelDbSave(m_session, m_items);
        if (rc != 0) {
            GuidexLog(GUIDEX_LOG_ERROR, "PropChannel: Saving the channel assignments failed (%d)!", rc);
            m_dbSaveFailed = true;
            return 0;
        }
    }
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkPvrxKey, true)) {
        GuidexLog(GUIDEX_LOG_ERROR, "PropChannel: Save failed no key found!");
        return 0;
    }
    key.setValue(kPvrxIsVELKCheck, uint32_t{m_showPersonal ? 1u : 0u});
    return 1;
}

bool CVELKPropChannel::OnApply()
{
    // A page that was not shown or not changed has nothing to write and must not hold up the
    // sheet.
    if (!WasShown() || !m_changed)
        return true;
    // Cleared before each try, or a failure from an earlier one would be reported again.
    m_dbSaveFailed = false;
    Save();
    if (m_dbSaveFailed) {
        // The assignments did not reach the channel database: keep them and the sheet.
        VelkPromptId(this, QMessageBox::Warning, 2065, QMessageBox::Ok);
        // m_changed and m_assignmentsChanged are still set here, so the next apply tries the same
        // assignments again.
        return false;
    }
    m_changed = false;
    m_assignmentsChanged = false;
    SetModified(false);
    return true;
}

bool CVELKPropChannel::OnKillActive() { return !IsBusy(); }

bool CVELKPropChannel::askLeaveWithoutSaving()
{
    // Any answer but Cancel counts as agreement to lose the changes.
    return VelkPromptId(this, QMessageBox::Information, kLeaveWithoutSaving,
                        QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Cancel;
}

bool CVELKPropChannel::OnQueryCancel()
{
    // The busy test comes before the question, so the user is not asked about leaving while that
    // is impossible anyway. The sheet is told last, once the user has agreed.
    if (IsBusy())
        return false;
    if (m_changed && !askLeaveWithoutSaving())
        return false;
    if (Sheet() && Sheet()->PageGotCancel() == 0)
        return false;
    return true;
}

// 1 holds the sheet open, while busy or when the user cancels; 0 lets it go, with nothing changed
// or the loss accepted.
intptr_t CVELKPropChannel::OnQueryUnsaved()
{
    if (IsBusy())
        return 1;
    if (!m_changed)
        return 0;
    return askLeaveWithoutSaving() ? 0 : 1;
}

/*
 * Asks the user which PVR channel belongs to a service channel and records the answer in the
 * channel database. The service channel must be set through SetServiceChannel or SetQuestion
 * before DoModal, because OnInitDialog reads it when it fills the texts and picks the first
 * suggestion. A timer started there cancels the dialog if nobody answers. VelkGuiChannelAssigner
 * wraps one such dialog per question and translates its result.
 */
#include "tray/pvr/ui/ChannelDialog.h"

#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cstring>

#include "platform/Strings.h"
#include "prefs/Latin1Text.h"
#include "prefs/UiDateTime.h"
#include "tray/TrayIds.h"
#include "tray/TrayTiming.h"
#include "tray/pvr/PvrxChannelDB.h"

namespace {
QString text(int id) { return QString::fromStdString(VelkLoadStringUtf8(id)); }
}  // namespace

CVELKChannelAssignDlg::CVELKChannelAssignDlg(QWidget* parent, uint32_t session, std::atomic<bool>* dialogOpen)
    : QDialog(parent), m_session(session), m_dialogOpen(dialogOpen) {
    setObjectName("channelAssignDialog144");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);

    m_label = new QLabel(this);
    m_label->setObjectName("label1028");
    m_name = new QLabel(this);
    m_name->setObjectName("serviceChannel1023");
    m_name->setAlignment(Qt::AlignCenter);
    m_job = new QLabel(this);
    m_job->setObjectName("job");
    m_job->setAlignment(Qt::AlignCenter);
    m_job->setWordWrap(true);
    m_list = new QComboBox(this);
    m_list->setObjectName("channelList1022");
    m_list->setEditable(false);
    m_list->setMaxVisibleItems(12);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName("cancel");
    m_ok = new QPushButton(this);
    m_ok->setObjectName("ok");
    m_ok->setDefault(true);
    m_ok->setEnabled(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_label, 0, 0, 1, 3);
    grid->addWidget(m_name, 1, 0, 1, 3);
    grid->addWidget(m_job, 2, 0, 1, 3);
    grid->addWidget(m_list, 3, 0, 1, 3);
    grid->addWidget(m_cancel, 4, 0);
    grid->setColumnStretch(1, 1);
    grid->addWidget(m_ok, 4, 2);
    setMinimumWidth(300);

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimeout(); });
    connect(m_list, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnSelChange(i); });
    connect(m_list, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) { OnSelChange(i); });
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
}

CVELKChannelAssignDlg::~CVELKChannelAssignDlg() = default;

// Sets the channel alone and leaves m_question as it is; with an empty title there, the dialog
// hides the line about the recording.
void CVELKChannelAssignDlg::SetServiceChannel(const VELKChannel& channel) { m_serviceChannel = channel; }

// Takes the service channel from the question as well, replacing one set earlier.
void CVELKChannelAssignDlg::SetQuestion(const PvrxChannelQuestion& question) {
    m_question = question;
    m_serviceChannel = question.serviceChannel;
}

void CVELKChannelAssignDlg::OnInitDialog() {
    setWindowTitle(text(4047));
    m_label->setText(text(134));
    m_cancel->setText(text(132));
    m_ok->setText(text(133));
    m_timedOut = false;
    // The timeout runs from here and is not restarted by a selection, so it limits the whole time
    // the dialog is open.
    m_timer->start(static_cast<int>(VelkTiming().channelDialogTimeout.count()));

    {
        // Sorted by name as the list box sorts (case-insensitive); the item data leads back
        // to the record.
        const QSignalBlocker block(m_list);
        // The first item inserted into an empty combo box becomes current by itself. The blocker
        // keeps that from enabling OK through OnSelChange, and the -1 after the loop removes the
        // selection.
        m_list->clear();
        m_channels.clear();
        int32_t cursor = 0;
        VorlexChannel channel;
        std::memset(&channel, 0, sizeof channel);
        channel.version = 256;
        int32_t r = VorlexGetFirstChannel(m_session, &cursor, &channel);
        // Any result other than 0 ends the loop. If the first call already fails, the list stays
        // empty and OK disabled.
        while (r == 0) {
            // Makes sure the name ends inside its field before it is converted and before the
            // record is kept.
            channel.name[sizeof channel.name - 1] = '\0';
            const QString name = VelkFromLatin1(channel.name);
            m_channels.push_back(channel);
            // The position in m_channels, which keeps the order of reading, not the row. The third
            // record read may stand in row 0 and still carry 2.
            const int index = static_cast<int>(m_channels.size()) - 1;
            // Walks past every name that sorts before or equal to the new one. With "Arte" and
            // "ZDF" listed, "arte" gets position 1, behind its equal.
            int at = 0;
            while (at < m_list->count() && m_list->itemText(at).compare(name, Qt::CaseInsensitive) <= 0) ++at;
            m_list->insertItem(at, name, index);
            r = VorlexGetNextChannel(m_session, &cursor, &channel);
        }
        m_list->setCurrentIndex(-1);
    }
    m_name->setText(VelkFromLatin1(m_serviceChannel.sname));
    m_ok->setEnabled(false);

    // The channel whose name is most alike, when alike enough, is offered first.
    const int likeliest = PvrxLikeliestChannel(
        std::string(m_serviceChannel.sname, strnlen(m_serviceChannel.sname, sizeof m_serviceChannel.sname)),
        m_channels);
    if (likeliest >= 0) {
        // likeliest counts in m_channels, so findData looks up the row that carries it. A negative
        // value means no suggestion, and the user has to choose before OK is enabled.
        m_list->setCurrentIndex(m_list->findData(likeliest));
        m_ok->setEnabled(m_list->currentIndex() >= 0);
    }

    if (m_question.title.empty()) {
        m_job->hide();
    } else {
        // "For the recording of %1 on %2 at %3": the title as the job store holds it.
        const QDateTime start = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(m_question.start));
        // A start of 0 leaves date and time empty instead of showing a day in 1970. All three
        // values go into one arg call, so a "%2" within the title stays as it is.
        m_job->setText(text(63000).arg(VelkFromLatin1(m_question.title),
                                       m_question.start ? VelkDateText(start.date()) : QString(),
                                       m_question.start ? VelkTimeText(start.time()) : QString()));
        m_job->show();
    }
}

// Only enables: the -1 of a cleared selection is ignored here, and OnInitDialog disables OK
// itself.
void CVELKChannelAssignDlg::OnSelChange(int index) {
    if (index >= 0) m_ok->setEnabled(true);
}

void CVELKChannelAssignDlg::stopTimer() { m_timer->stop(); }

// The assignment is made here through the item data, so the caller learns only that OK was
// pressed, not which channel was picked. The range check guards the access to m_channels.
void CVELKChannelAssignDlg::OnOK() {
    const int current = m_list->currentIndex();
    if (current >= 0) {
        bool ok = false;
        const int index = m_list->itemData(current).toInt(&ok);
        if (ok && index >= 0 && index < static_cast<int>(m_channels.size()))
            PvrxChannelDbAssign(m_session, m_channels[static_cast<size_t>(index)], m_serviceChannel);
    }
    stopTimer();
    done(IDOK);
}

// QDialog also calls this for Escape and for the window's close button, so those stop the timer
// just as Cancel does.
void CVELKChannelAssignDlg::reject() {
    stopTimer();
    done(IDCANCEL);
}

// The result is the same as for Cancel; m_timedOut is what tells the two apart. The single-shot
// timer needs no stopping.
void CVELKChannelAssignDlg::OnTimeout() {
    m_timedOut = true;
    done(IDCANCEL);
}

// The shared flag, if one was given, is true from before the list is filled until the modal loop
// has ended. Any result but IDOK is reported as IDCANCEL.
int CVELKChannelAssignDlg::DoModal() {
    if (m_dialogOpen) m_dialogOpen->store(true);
    OnInitDialog();
    const int result = exec();
    if (m_dialogOpen) m_dialogOpen->store(false);
    return result == IDOK ? IDOK : IDCANCEL;
}

int VelkGuiChannelAssigner::AskForChannel(uint32_t session, const PvrxChannelQuestion& question) {
    // A modal loop begun after the main loop was told to end would keep the program alive.
    if (m_quitting && m_quitting->load()) return kPvrxIdCancel;
    // A new dialog for each question, so no selection or timer is carried over from the one
    // before.
    CVELKChannelAssignDlg dialog(nullptr, session, m_dialogOpen);
    dialog.SetQuestion(question);
    return dialog.DoModal() == IDOK ? kPvrxIdOk : kPvrxIdCancel;
}

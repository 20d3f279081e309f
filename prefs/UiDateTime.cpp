#include "prefs/UiDateTime.h"

#include <QDateTime>
#include <QRegularExpression>

#include "platform/Strings.h"
#include "prefs/Latin1Text.h"
#include "sync/SyncRun.h"

QLocale VelkUiLocale() { return QLocale(QString::fromStdString(VelkLanguage())); }

QString VelkDateText(const QDate& date)
{
    // The short formats drop the century ("1/4/27"): kept in the language's order, widened.
    const QLocale locale = VelkUiLocale();
    QString format = locale.dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    format.replace(QRegularExpression(QStringLiteral("\\bd\\b")), QStringLiteral("dd"));
    format.replace(QRegularExpression(QStringLiteral("\\bM\\b")), QStringLiteral("MM"));
    return locale.toString(date, format);
}

QString VelkTimeText(const QTime& time)
{
    const QLocale locale = VelkUiLocale();
    // A plain blank before AM/PM: some locale data has a narrow no-break space there, which
    // the dialogs' fonts may lack.
    QString text = locale.toString(time, locale.timeFormat(QLocale::ShortFormat));
    text.replace(QChar(0x202F), QLatin1Char(' '));
    return text;
}

QString VelkDateTimeText(time_t t)
{
    if (t == 0)
        return {};
    const QDateTime local = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t));
    return VelkDateText(local.date()) + QLatin1Char(' ') + VelkTimeText(local.time());
}

QString VelkStoredTimeText(const std::string& stored)
{
    time_t when = 0;
    if (!GuidexReadSyncTimeText(stored, &when))
        return VelkFromLatin1(stored);
    return VelkDateTimeText(when);
}

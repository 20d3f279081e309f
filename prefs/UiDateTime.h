#pragma once
// Dates and times as people read them: in the format of the chosen user-interface language
// (VelkLanguage: "01/04/2027 12:53 PM" in English, "04.01.2027 12:53" in German,
// "04/01/2027 12:53" in French and Italian), whatever the machine's own locale says. Every
// widget, tooltip and notice takes its dates and times from here; stored files and log lines
// keep their own fixed formats.
#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

#include <ctime>
#include <string>

// The locale of the user-interface language.
QLocale VelkUiLocale();
// The language's short date with a four-digit year and two-digit day and month.
QString VelkDateText(const QDate& date);
// Hours and minutes.
QString VelkTimeText(const QTime& time);
// t (seconds since 1970) in local time: date, a blank, time. Empty for 0.
QString VelkDateTimeText(time_t t);
// A time text of "common.xml" ("%H:%M:%S %d.%m.%Y", local) read and shown as above; a text
// that is not one is shown as it stands.
QString VelkStoredTimeText(const std::string& stored);

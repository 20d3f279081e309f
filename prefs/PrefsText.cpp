/*
 * Copies by explicit length, so embedded NUL characters survive the conversion.
 */
#include "prefs/PrefsText.h"

std::string VelkToLatin1(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

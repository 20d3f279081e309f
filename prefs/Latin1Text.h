#pragma once
// The system's 8-bit text (ISO-8859-1: the XML stores, the settings, the recorder's records,
// the texts built from them) meets Unicode here and nowhere else: as UTF-8 for a terminal or
// the journal, as QString for a widget. Read as UTF-8 (QString::fromStdString, a const char*
// handed to QString) every accented letter turns into a replacement character;
// tests/prefs/text_boundary_test.cpp keeps the program's Qt code to these functions.
#include <QString>

#include <cstring>
#include <string>

#include "platform/Strings.h"  // VelkLatin1ToUtf8, for a terminal or the journal

inline QString VelkFromLatin1(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// A fixed-size field of a record (VELKChannel, VorlexChannel): up to its first NUL, never
// past its end.
template <size_t N>
inline QString VelkFromLatin1(const char (&field)[N]) {
    return QString::fromLatin1(field, static_cast<qsizetype>(strnlen(field, N)));
}

// Characters outside Latin-1 become '?'.
inline std::string VelkToLatin1(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

#pragma once
// Texts of the string tables for the widgets of this library's pages.
#include <QString>

#include "platform/Strings.h"

inline QString VelkText(int id) { return QString::fromStdString(VelkLoadStringUtf8(id)); }
// 8-bit system text (ISO-8859-1) for a widget.
inline QString VelkFromSystem(const std::string& text) { return QString::fromLatin1(text.c_str(), static_cast<int>(text.size())); }

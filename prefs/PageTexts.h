#pragma once
// Texts of the string tables for the widgets of this library's pages.
#include <QString>

#include "platform/Strings.h"

inline QString VelkText(int id) { return QString::fromStdString(VelkLoadStringUtf8(id)); }

#pragma once
// The system's 8-bit text (ISO-8859-1) for a terminal or the journal, which expect UTF-8:
// VelkLatin1ToUtf8, kept with the string tables so that every layer converts the same way.
#include "platform/Strings.h"

#pragma once
// User-interface texts by id from res/strings/<area>.<lang>.tsv (all areas of one language
// form one table). Lines are "<id><TAB><text>" in UTF-8 with \n, \t and \\ as escapes.
// Lookup order: the chosen language, then English, then the empty string.
// Thread-safe; tables load on first use and again after the language changes.
#include <string>
#include <vector>

// Text in the system's 8-bit encoding (ISO-8859-1; characters outside it become '?').
std::string VelkLoadString(int id);
// Text as stored (UTF-8), for the GUI.
std::string VelkLoadStringUtf8(int id);
// The same with "%1" .. "%9" replaced by args (UTF-8); a number without its argument is dropped.
std::string VelkLoadStringUtf8(int id, const std::vector<std::string>& args);
// The system's 8-bit text (ISO-8859-1) as UTF-8, for a terminal, the journal or the GUI.
std::string VelkLatin1ToUtf8(const std::string& text);

// "en", "de", "fr" or "it"; anything else (es included) becomes "en".
void VelkSetLanguage(const std::string& lang);
std::string VelkLanguage();  // the chosen one; from the locale until set
// From LC_ALL, LC_MESSAGES, LANG (first set wins), e.g. "de_DE.UTF-8" -> "de".
std::string VelkLanguageFromLocale();
// Normalises a code as VelkSetLanguage does.
std::string VelkNormaliseLanguage(const std::string& lang);

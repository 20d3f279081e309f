#pragma once
// Qt's own texts (the standard buttons "Yes", "Cancel", "Close", the wizard's "Next", ...) in
// the language of our string tables, from the translations Qt ships.
#include <string>

// Installs Qt's translation for `lang` ("en", "de", "fr", "it") on the running application
// and drops the one installed before; English needs none. True when a translation for the
// language was found (always for "en"). Call on the GUI thread after QCoreApplication exists.
bool VelkLoadQtTranslations(const std::string& lang);
// Loads the translation for the language the string tables use now.
bool VelkLoadQtTranslationsForCurrentLanguage();

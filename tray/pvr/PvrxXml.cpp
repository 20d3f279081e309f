#include "tray/pvr/PvrxXml.h"

TiXmlElement* PvrxXmlLoadOrStart(TiXmlDocument& doc, const std::string& path) {
    const bool loaded = GuidexXmlLoadDoc(doc, path) == GuidexLoadResult::Loaded;
    if (!loaded) doc.Clear();  // a half-parsed file is started anew
    if (!doc.FirstChildElement()) {
        bool declared = false;
        for (TiXmlNode* n = doc.FirstChild(); n; n = n->NextSibling())
            if (n->ToDeclaration()) declared = true;
        if (!declared) doc.InsertEndChild(TiXmlDeclaration("1.0", "iso-8859-1", ""));
        doc.InsertEndChild(TiXmlElement(kPvrxXmlRoot));
    }
    return doc.FirstChildElement();
}

TiXmlElement* PvrxXmlLoad(TiXmlDocument& doc, const std::string& path, bool& loaded) {
    loaded = !path.empty() && GuidexXmlLoadDoc(doc, path) == GuidexLoadResult::Loaded;
    return loaded ? doc.FirstChildElement() : nullptr;
}

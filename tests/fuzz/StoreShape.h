#pragma once
// Shared by the store fuzz targets: what a reader of a store takes, written out as one text
// per entry (name, attributes in order, content), for both documents the readers use: the
// TinyXML document of the PVR extension and the pugixml document of the sync library.
#include <tinyxml.h>

#include <string>
#include <vector>

#include <pugixml.hpp>

#include "sync/XmlStore.h"
#include "sync/XmlStoreDoc.h"

namespace velkfuzz {

inline void shapeOf(const TiXmlNode* n, std::string& out) {
    if (const TiXmlText* t = n->ToText()) {
        out += t->CDATA() ? "[cdata:" : "[text:";
        out += t->ValueStr();
        out += ']';
    } else if (n->ToComment()) {
        out += "[comment:" + n->ValueStr() + "]";
    } else if (const TiXmlElement* e = n->ToElement()) {
        out += '<' + e->ValueStr();
        for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) out += ' ' + a->NameTStr() + "=\"" + a->ValueStr() + '"';
        out += '>';
        for (const TiXmlNode* c = e->FirstChild(); c; c = c->NextSibling()) shapeOf(c, out);
        out += "</>";
    }
}

inline void shapeOf(pugi::xml_node n, std::string& out) {
    switch (n.type()) {
    case pugi::node_pcdata: out += "[text:" + std::string(n.value()) + "]"; break;
    case pugi::node_cdata: out += "[cdata:" + std::string(n.value()) + "]"; break;
    case pugi::node_comment: out += "[comment:" + std::string(n.value()) + "]"; break;
    case pugi::node_element:
        out += '<' + std::string(n.name());
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
            out += ' ' + std::string(a.name()) + "=\"" + a.value() + '"';
        out += '>';
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) shapeOf(c, out);
        out += "</>";
        break;
    default: break;
    }
}

// The root's own tag and one text per child of the root; empty with `loaded` false when the
// file does not load or has no root element.
struct StoreShape {
    bool loaded = false;
    std::string root;
    std::vector<std::string> children;
    bool operator==(const StoreShape& o) const { return loaded == o.loaded && root == o.root && children == o.children; }
    bool operator!=(const StoreShape& o) const { return !(*this == o); }
    std::string text() const {
        std::string t = loaded ? root + "\n" : "(not loaded)\n";
        for (const std::string& c : children) t += "  " + c + "\n";
        return t;
    }
};

inline StoreShape tinyShape(const std::string& path) {
    StoreShape s;
    TiXmlDocument doc;
    if (GuidexXmlLoadDoc(doc, path) != GuidexLoadResult::Loaded || !doc.RootElement()) return s;
    const TiXmlElement* root = doc.RootElement();
    s.loaded = true;
    s.root = root->ValueStr();
    for (const TiXmlAttribute* a = root->FirstAttribute(); a; a = a->Next()) s.root += ' ' + a->NameTStr() + "=\"" + a->ValueStr() + '"';
    for (const TiXmlNode* c = root->FirstChild(); c; c = c->NextSibling()) {
        std::string one;
        shapeOf(c, one);
        if (!one.empty()) s.children.push_back(one);
    }
    return s;
}

inline StoreShape pugiShape(const GuidexStoreDoc& store) {
    StoreShape s;
    pugi::xml_node root = store.root();
    if (!root) return s;
    s.loaded = true;
    s.root = root.name();
    for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute())
        s.root += ' ' + std::string(a.name()) + "=\"" + a.value() + '"';
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
        std::string one;
        shapeOf(c, one);
        if (!one.empty()) s.children.push_back(one);
    }
    return s;
}

inline StoreShape pugiShape(const std::string& path) {
    GuidexStoreDoc store;
    if (GuidexXmlLoadStore(store, path) != GuidexLoadResult::Loaded) return StoreShape();
    return pugiShape(store);
}

}  // namespace velkfuzz

#pragma once
// Internal to the sync library: a store as the sync run reads and writes it. The file is read
// into a buffer of our own and parsed by pugixml (bytes pass through as they are, so Latin-1
// text stays Latin-1); entities and character references are then read by our own rule
// (GuidexXmlDecode), so every name and value in the document is the plain 8-bit text.
// Blanks are kept as written, also a text of blanks only.
//
// Saving writes the layout TinyXML always gave the stores (declaration line, four blanks per
// level, an element holding one text on one line), so stores look as they always did.
#include <string>

#include <pugixml.hpp>

#include "sync/XmlStore.h"

struct GuidexStoreDoc {
    pugi::xml_document doc;

    // The first element of the document, null without one.
    pugi::xml_node root() const { return doc.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; }); }
    void clear() { doc.reset(); }
};

// Loads a store (the rules of GuidexXmlLoadDoc).
GuidexLoadResult GuidexXmlLoadStore(GuidexStoreDoc& store, const std::string& path);
// The rules of GuidexXmlLoadOrStartDoc.
GuidexError GuidexXmlLoadOrStartStore(GuidexStoreDoc& store, const std::string& path);
// An empty document with the root "epg_data"; returns the root.
pugi::xml_node GuidexXmlStartStore(GuidexStoreDoc& store);
// The rules of GuidexXmlSaveDoc.
bool GuidexXmlSaveStore(const GuidexStoreDoc& store, const char* path);

// The root serial ("epg_data" attribute "serial") of the document; empty without one.
std::string GuidexXmlStoreSerial(const GuidexStoreDoc& store);

#pragma once
// Loading the extension's own XML files ("seJobDB.xml", "seChannelDB.xml"): root "velk_data",
// declared version "1.0", encoding "iso-8859-1".
#include <string>

#include <sys/types.h>
#include <tinyxml.h>

#include "sync/XmlKeptStore.h"
#include "sync/XmlStore.h"

inline constexpr const char* kPvrxXmlRoot = "velk_data";
inline constexpr const char* kPvrxXmlEntry = "velk_data_element";

// Loads the file; when it is missing, unreadable or without a root element, the document
// gets the declaration and an empty root. Returns the first child element (the root), or null.
TiXmlElement* PvrxXmlLoadOrStart(TiXmlDocument& doc, const std::string& path);
// The same for a store kept as its entries' texts; false when it has no root all the same.
bool PvrxXmlLoadOrStart(GuidexXmlKeptStore& store, const std::string& path);
// Loads the file; the root, or null when the file cannot be loaded (`loaded` false) or has no
// root element (`loaded` true).
TiXmlElement* PvrxXmlLoad(TiXmlDocument& doc, const std::string& path, bool& loaded);

// A file as seen from outside: inode, size, modification time. A changed stamp means someone
// wrote it (our saves replace the file, so each one gets a new inode).
struct PvrxFileStamp {
    bool exists = false;
    ino_t inode = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const PvrxFileStamp& o) const {
        return exists == o.exists && inode == o.inode && size == o.size && mtimeNs == o.mtimeNs;
    }
};
PvrxFileStamp PvrxStampOf(const std::string& path);

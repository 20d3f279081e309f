#pragma once
// Internal to the store code: what the process knows about stores it has just loaded or
// saved, so that one sync run does not parse a long job store more often than it must. A
// file counts as known while its identity (device, inode, size, change and modification
// times) is what it was when this process loaded or wrote it; any other writer changes it.
//
// Threads: guarded by one mutex; any thread.
#include <cstdint>
#include <memory>
#include <string>

struct GuidexStoreDoc;

// The root serial of a store this process loaded or saved and nobody changed since; false
// when the file is not known as it is now.
bool GuidexXmlKnownSerial(const std::string& path, std::string& serial);

// Keeps the document just loaded from or saved to `path` (one document at most; a later one
// replaces it). Nothing is kept when the file is not known as it is now.
void GuidexXmlKeepDoc(const std::string& path, std::unique_ptr<GuidexStoreDoc> doc);
// The kept document of `path` when the file is still the one it was loaded from or saved to,
// else null. A document kept for another path stays kept.
std::unique_ptr<GuidexStoreDoc> GuidexXmlTakeDoc(const std::string& path);
// True when the kept document is that of `path` and the file is still the one it holds.
bool GuidexXmlKeptDocIsCurrent(const std::string& path);
// Frees a kept document.
void GuidexXmlDropKeptDoc();

// The serial of the store at `path` as QRTGetDWORDVersionFromXMLFile reads it; the document
// read for it is kept for the merge of the reply that follows.
uint32_t GuidexXmlSerialForMerge(const char* path);

#pragma once
// Internal to the store code: what the process knows about stores it has just loaded or
// saved, so that one sync run does not parse a long job store more often than it must. A
// file counts as known while its identity (device, inode, size, change and modification
// times) is what it was when this process loaded or wrote it; any other writer changes it.
//
// Threads: guarded by one mutex; any thread.
#include <memory>
#include <string>

#include <tinyxml.h>

// The root serial of a store this process loaded or saved and nobody changed since; false
// when the file is not known as it is now.
bool GuidexXmlKnownSerial(const std::string& path, std::string& serial);

// Keeps the document just saved to `path` (one document at most; a later one replaces it).
void GuidexXmlKeepDoc(const std::string& path, std::unique_ptr<TiXmlDocument> doc);
// The kept document of `path` when the file is still the one it was saved to, else null.
// Either way nothing is kept afterwards.
std::unique_ptr<TiXmlDocument> GuidexXmlTakeDoc(const std::string& path);
// Frees a kept document.
void GuidexXmlDropKeptDoc();

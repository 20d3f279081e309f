#pragma once
// Matching the service's channel names to the local PVR's channel names by their character
// fingerprints, the two-column lookup file of the pairs, and channel numbers from the PVR's
// channel file (an XML file whose root holds "ch" elements with "caption" and "channel").
#include <memory>
#include <string>

#include "sync/CStringParser.h"
#include "sync/ChannelLookup.h"

// What GetLocalChannelForVELKChannel answers when nothing is alike enough.
extern const char* const kQRTNoChannelMatch;  // "no match"

// Fingerprints of the local channel file's captions; empty when the file cannot be read,
// null only when memory runs out. Free with DeleteChannelLookupMap.
std::unique_ptr<QRTChannelLookupMap> BuildKeruChannelLookupTable(const std::string& path);

// Cosine-like likeness of a query and a candidate in [0, 1]: letters the candidate lacks
// count against it, letters it has more often than the query count nothing. Values of 0.4
// and below become 0.
double CalcChannelSimilarity(const QRTChannelCounts& query, const QRTChannelCounts& candidate);
// The key of the most alike entry in map order (the first met wins a tie), or "no match".
std::string FindClosestChannel(const QRTChannelCounts& query, const QRTChannelLookupMap* local);
// FindClosestChannel for the fingerprint of the service channel name; "no match" for null.
std::string GetLocalChannelForVELKChannel(const std::string& name, const QRTChannelLookupMap* local);

// The number in the "channel" element of the first entry captioned exactly `name` that has
// one; -1 when none has or the file cannot be read.
int GetChannelPosForLocalChannel(const std::string& name, const std::string& path);

// Writes one line "\"service\",\"local\"" + CR LF per service entry, in map order. False
// when a map is missing or the file cannot be opened; write failures are not checked.
bool CreateChannelLookupTable(const QRTChannelLookupMap* service, const QRTChannelLookupMap* local,
                              const std::string& path);
// Service name -> local name from a lookup file, reading up to the first empty line; lines
// without exactly two fields are skipped. Null when the file cannot be opened.
std::unique_ptr<QRTStringMap> GetVELK2KeruLookupTable(const std::string& path);
void DeleteVELK2KeruLookupTable(std::unique_ptr<QRTStringMap>& table);  // null allowed

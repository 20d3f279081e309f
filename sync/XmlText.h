#pragma once
// The text rules of the XML stores: which column names can be element and attribute names,
// how texts are written (escaped as the stores always were) and read back, and what becomes
// of bytes that XML 1.0 cannot carry.
//
// Texts are 8-bit ISO-8859-1. XML 1.0 has no place for the C0 controls except tab, CR and
// LF, not even as character references, so each of them is stored as a blank: a title keeps
// its length and its word breaks, and every XML reader can load the store.
#include <string>
#include <string_view>

class GuidexTextBuffer;

// True when `name` can be an element or attribute name in a store: a name that every reader
// of the stores takes (TinyXML's rule within XML 1.0's, for the Latin-1 range): a letter or
// '_' first, then letters, digits, '_', '-', '.', ':' and the middle dot.
bool GuidexXmlIsName(std::string_view name);

// The text as the store keeps it: C0 controls other than tab, CR and LF become blanks.
std::string GuidexXmlStoreText(std::string_view text);
// True when GuidexXmlStoreText(text) == text.
bool GuidexXmlIsStoreText(std::string_view text);
// True when `text` and `stored` are the same text once stored (a store written before may
// still hold controls), without building copies.
bool GuidexXmlStoresAs(std::string_view text, std::string_view stored);

// Appends `text` escaped: & < > " ' as entities, tab, LF and CR as character references (so
// that attribute values and line ends come back as they were), other C0 controls as blanks.
void GuidexXmlAppendEscaped(std::string& out, std::string_view text);
void GuidexXmlAppendEscaped(GuidexTextBuffer& out, std::string_view text);
// How many bytes from p on (up to end) the escaping above leaves as they are.
size_t GuidexXmlPlainBytes(const char* p, const char* end);
// True when `text` begins with `value` escaped as above; `text` then starts after it.
bool GuidexXmlMatchEscaped(std::string_view& text, std::string_view value);

// Reads the entities and character references of a raw text; a reference above 255 becomes
// '?', an unknown entity stays as written; a control other than tab, LF and CR becomes a blank,
// as a save writes it.
std::string GuidexXmlDecode(std::string_view raw);

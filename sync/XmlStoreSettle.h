#pragma once
// Internal to the store code: a parsed store made what the store writer writes back. The
// writer leaves out elements and attributes whose name no store can carry, writes each
// attribute once and puts its indentation beside texts; a reader that took any of that
// differently would count entries that the next save drops, or read a text that grows with
// every save. So every reader settles what it parsed first:
// - entities and character references are read by our rule (GuidexXmlDecode), and controls in
//   CDATA and comments become blanks, as the writer writes them;
// - an element or attribute whose name GuidexXmlIsName refuses is left out, with its content;
// - an attribute named twice in one element is taken once, the first, as the file says it;
// - markup the writer never writes (processing instructions, declarations inside the
//   document) is left out, and texts that then meet become one;
// - where an element's content goes on lines of its own (more than one child, or a child that
//   is no text), the blanks at both ends of each text are the writer's indentation, not text.
#include <string>

#include <pugixml.hpp>

struct GuidexXmlReadNotes {
    bool oddName = false;   // an element or attribute was left out for its name
    bool repeated = false;  // an attribute was named twice
    bool changed = false;   // anything else differs from the text as it was read
    bool any() const { return oddName || repeated || changed; }
};

// Settles the content of a document or element (the element's own name and attributes are
// not looked at; see GuidexXmlSettleElement).
void GuidexXmlSettle(pugi::xml_node node, GuidexXmlReadNotes& notes);
// Settles an element's attributes and its content.
void GuidexXmlSettleElement(pugi::xml_node element, GuidexXmlReadNotes& notes);
// One log line per kind of thing left out, naming the file.
void GuidexXmlLogReadNotes(const GuidexXmlReadNotes& notes, const std::string& path);

// True when a raw text holds a reference, or a control that a save turns into a blank.
bool GuidexXmlNeedsDecoding(const char* text);

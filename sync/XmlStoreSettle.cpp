// A parsed store made what the store writer writes back (see XmlStoreSettle.h).
#include "sync/XmlStoreSettle.h"

#include <cstring>
#include <string>

#include "sync/GuidexLogger.h"
#include "sync/XmlText.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isText(pugi::xml_node n) { return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata; }

void settleAttributes(pugi::xml_node element, GuidexXmlReadNotes& notes) {
    for (pugi::xml_attribute a = element.first_attribute(); a;) {
        pugi::xml_attribute next = a.next_attribute();
        bool drop = false;
        if (!GuidexXmlIsName(a.name())) {
            notes.oddName = true;
            drop = true;
        } else {
            // Elements carry a handful of attributes: a look back costs less than any index.
            for (pugi::xml_attribute b = element.first_attribute(); b != a; b = b.next_attribute())
                if (b.name()[0] == a.name()[0] && std::strcmp(b.name(), a.name()) == 0) {
                    notes.repeated = true;
                    drop = true;
                    break;
                }
        }
        if (drop) element.remove_attribute(a);
        else if (GuidexXmlNeedsDecoding(a.value())) a.set_value(GuidexXmlDecode(a.value()).c_str());
        a = next;
    }
}

// The text without the blanks at its ends; false when there were none.
bool trimmed(const char* text, std::string& out) {
    const size_t size = std::strlen(text);
    size_t from = 0, to = size;
    while (from < to && isBlank(text[from])) ++from;
    while (to > from && isBlank(text[to - 1])) --to;
    if (from == 0 && to == size) return false;
    out.assign(text + from, to - from);
    return true;
}

}  // namespace

bool GuidexXmlNeedsDecoding(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p == '&' || (*p < 0x20 && *p != '\t' && *p != '\n' && *p != '\r')) return true;
    return false;
}

void GuidexXmlSettle(pugi::xml_node node, GuidexXmlReadNotes& notes) {
    const bool document = node.type() == pugi::node_document;
    bool texts = false;
    pugi::xml_node previous;  // the last child kept
    for (pugi::xml_node child = node.first_child(); child;) {
        pugi::xml_node next = child.next_sibling();
        bool keep = true;
        switch (child.type()) {
        case pugi::node_pcdata:
            if (GuidexXmlNeedsDecoding(child.value())) child.set_value(GuidexXmlDecode(child.value()).c_str());
            if (previous.type() == pugi::node_pcdata) {
                // Two texts that met where something was left out: the writer writes them as one.
                previous.set_value((std::string(previous.value()) + child.value()).c_str());
                notes.changed = true;
                keep = false;
            }
            texts = true;
            break;
        case pugi::node_cdata:
        case pugi::node_comment:
            // Controls are written as blanks there too.
            if (!GuidexXmlIsStoreText(child.value())) {
                child.set_value(GuidexXmlStoreText(child.value()).c_str());
                notes.changed = true;
            }
            break;
        case pugi::node_element:
            if (GuidexXmlIsName(child.name())) {
                GuidexXmlSettleElement(child, notes);
            } else {
                notes.oddName = true;
                keep = false;
            }
            break;
        case pugi::node_declaration:
            // The document's own declaration stays; the writer writes its own in its place.
            keep = document;
            if (!keep) notes.changed = true;
            break;
        default:
            notes.changed = true;
            keep = false;
            break;
        }
        if (keep) previous = child;
        else node.remove_child(child);
        child = next;
    }
    if (!texts) return;
    size_t written = 0;
    pugi::xml_node first;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() != pugi::node_declaration) {
            if (!written) first = child;
            ++written;
        }
    const bool ownLines = document || written > 1 || (written == 1 && !isText(first));
    if (!ownLines) return;
    std::string kept;
    for (pugi::xml_node child = node.first_child(); child;) {
        pugi::xml_node next = child.next_sibling();
        if (child.type() == pugi::node_pcdata && trimmed(child.value(), kept)) {
            notes.changed = true;
            if (kept.empty()) node.remove_child(child);
            else child.set_value(kept.c_str());
        }
        child = next;
    }
}

void GuidexXmlSettleElement(pugi::xml_node element, GuidexXmlReadNotes& notes) {
    if (element.first_attribute()) settleAttributes(element, notes);
    if (element.first_child()) GuidexXmlSettle(element, notes);
}

void GuidexXmlLogReadNotes(const GuidexXmlReadNotes& notes, const std::string& path) {
    if (notes.oddName)
        GuidexLog(GUIDEX_LOG_ERROR, "GuidexXml: Elements or attributes without a valid name in %s were passed over!",
                  path.c_str());
    if (notes.repeated)
        GuidexLog(GUIDEX_LOG_ERROR, "GuidexXml: Attributes named twice in %s, the first of each is taken!", path.c_str());
}

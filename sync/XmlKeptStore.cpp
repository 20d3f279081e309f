// A store kept as the saved texts of its entries; see XmlKeptStore.h. A file of the usual shape
// is read by the scan of the saved layout, its entries left in the file's text where they are
// exactly as a save writes them; any other file is read as a document, whose entries stay
// document nodes. Entries appended or changed are saved texts after those.
#include "sync/XmlKeptStore.h"

#include <cstdint>
#include <vector>

#include <pugixml.hpp>

#include "sync/XmlStoreDoc.h"
#include "sync/XmlText.h"

namespace {

constexpr uint32_t kNoText = UINT32_MAX;
constexpr size_t kNone = std::string_view::npos;

// An entry: a node of the document, or a text of the store's tail.
struct Slot {
    pugi::xml_node node;
    uint32_t text = kNoText;
};

// Walks the start tag of an entry's saved text ("\n    <name a=\"1\" b='2' />", or ending in
// '>' before its content): `each` gets every attribute's name and the places of the quotes
// around its value. Returns where the tag ends (the blank of " />", or its '>'); kNone for a
// text that is not so.
template <class Each>
size_t walkStartTag(std::string_view t, Each&& each) {
    size_t p = t.find('<');
    if (p == kNone) return kNone;
    while (++p < t.size() && t[p] != ' ' && t[p] != '/' && t[p] != '>') {
    }
    for (;;) {
        if (p >= t.size()) return kNone;
        if (t.compare(p, 3, " />") == 0 || t[p] == '>') return p;
        if (t[p] != ' ') return kNone;
        const size_t name = p + 1;
        const size_t equals = t.find('=', name);
        if (equals == kNone || equals + 1 >= t.size()) return kNone;
        const char quote = t[equals + 1];
        if (quote != '"' && quote != '\'') return kNone;
        const size_t close = t.find(quote, equals + 2);
        if (close == kNone) return kNone;
        each(t.substr(name, equals - name), equals + 1, close);
        p = close + 1;
    }
}

}  // namespace

struct GuidexXmlKeptStore::Impl {
    std::string rootName, entryName;
    GuidexStoreDoc store;
    std::vector<Slot> slots;
    bool scanned = false;  // read by the scan: no document node points into the file's text
    size_t liveBytes = 0;  // of the texts of entries
    size_t deadBytes = 0;  // of texts no entry uses any more

    std::string_view textOf(const Slot& s) const { return store.textOf(store.tailEntries[s.text]); }

    void put(Slot& s, std::string text) {
        GuidexStoreTailEntry& e = store.tailEntries[s.text];
        deadBytes += e.length;
        liveBytes = liveBytes - e.length + text.size();
        e.offset = store.tail.size();
        e.length = text.size();
        e.inSource = false;
        store.tail.append(text);
        compactIfWorth();
    }

    // Once most of the texts held are no entry's, the entries' texts are copied together and
    // the rest let go.
    void compactIfWorth() {
        if (deadBytes < (size_t{1} << 20) || deadBytes < liveBytes) return;
        GuidexTextBuffer fresh;
        fresh.reserve(liveBytes);
        for (GuidexStoreTailEntry& e : store.tailEntries) {
            if (!e.live) continue;
            const std::string_view text = store.textOf(e);
            e.offset = fresh.size();
            e.inSource = false;
            fresh.append(text);
        }
        store.tail = std::move(fresh);
        if (scanned) store.source.release();
        deadBytes = 0;
    }
};

GuidexXmlKeptStore::GuidexXmlKeptStore(std::string rootName, std::string entryName) : impl_(std::make_unique<Impl>()) {
    impl_->rootName = std::move(rootName);
    impl_->entryName = std::move(entryName);
}

GuidexXmlKeptStore::~GuidexXmlKeptStore() = default;

void GuidexXmlKeptStore::Clear() {
    Impl& m = *impl_;
    m.store.clear();
    m.slots.clear();
    m.scanned = false;
    m.liveBytes = m.deadBytes = 0;
}

GuidexLoadResult GuidexXmlKeptStore::Load(const std::string& path) {
    Clear();
    Impl& m = *impl_;
    GuidexStoreShape shape;
    shape.root = m.rootName;
    shape.entry = m.entryName;
    shape.key = "";
    shape.savedLayoutOnly = true;
    if (GuidexXmlLoadStoreForMerge(m.store, path, shape)) {
        m.scanned = true;
        m.slots.reserve(m.store.tailEntries.size());
        for (size_t i = 0; i < m.store.tailEntries.size(); ++i) {
            m.slots.push_back(Slot{pugi::xml_node(), static_cast<uint32_t>(i)});
            m.liveBytes += m.store.tailEntries[i].length;
        }
        return GuidexLoadResult::Loaded;
    }
    const GuidexLoadResult loaded = GuidexXmlLoadStore(m.store, path);
    if (loaded == GuidexLoadResult::Loaded)
        for (pugi::xml_node n = m.store.root().first_child(); n; n = n.next_sibling())
            if (n.type() == pugi::node_element) m.slots.push_back(Slot{n, kNoText});
    return loaded;
}

bool GuidexXmlKeptStore::HasRoot() const { return static_cast<bool>(impl_->store.root()); }

void GuidexXmlKeptStore::AddRoot() {
    if (!HasRoot()) impl_->store.doc.append_child(impl_->rootName.c_str());
}

namespace {

void setAttribute(pugi::xml_node node, std::string_view name, std::string_view value) {
    const std::string key(name);
    pugi::xml_attribute a = node.attribute(key.c_str());
    if (!a) a = node.append_attribute(key.c_str());
    a.set_value(std::string(value).c_str());
}

}  // namespace

void GuidexXmlKeptStore::RootAttributes(
    const std::function<void(std::string_view name, std::string_view value)>& each) const {
    for (pugi::xml_attribute a = impl_->store.root().first_attribute(); a; a = a.next_attribute()) each(a.name(), a.value());
}

void GuidexXmlKeptStore::SetRootAttribute(std::string_view name, std::string_view value) {
    if (pugi::xml_node root = impl_->store.root()) setAttribute(root, name, value);
}

size_t GuidexXmlKeptStore::Slots() const { return impl_->slots.size(); }

bool GuidexXmlKeptStore::Live(size_t slot) const {
    const Slot& s = impl_->slots[slot];
    return s.node || s.text != kNoText;
}

void GuidexXmlKeptStore::Attributes(
    size_t slot, const std::function<void(std::string_view name, std::string_view value)>& each) const {
    const Impl& m = *impl_;
    const Slot& s = m.slots[slot];
    if (s.node) {
        for (pugi::xml_attribute a = s.node.first_attribute(); a; a = a.next_attribute()) each(a.name(), a.value());
        return;
    }
    if (s.text == kNoText) return;
    const std::string_view text = m.textOf(s);
    walkStartTag(text, [&](std::string_view name, size_t open, size_t close) {
        const std::string_view raw = text.substr(open + 1, close - open - 1);
        if (raw.find('&') == kNone) each(name, raw);
        else each(name, GuidexXmlDecode(raw));
    });
}

size_t GuidexXmlKeptStore::Append(const TiXmlElement& element) {
    Impl& m = *impl_;
    const std::string text = "\n" + GuidexXmlSavedText(&element, 1);
    GuidexStoreTailEntry e;
    e.offset = m.store.tail.size();
    e.length = text.size();
    m.store.tail.append(text);
    m.store.tailEntries.push_back(std::move(e));
    m.liveBytes += text.size();
    m.slots.push_back(Slot{pugi::xml_node(), static_cast<uint32_t>(m.store.tailEntries.size() - 1)});
    return m.slots.size() - 1;
}

void GuidexXmlKeptStore::Remove(size_t slot) {
    Impl& m = *impl_;
    Slot& s = m.slots[slot];
    if (s.node) {
        s.node.parent().remove_child(s.node);
        s.node = pugi::xml_node();
        return;
    }
    if (s.text == kNoText) return;
    GuidexStoreTailEntry& e = m.store.tailEntries[s.text];
    e.live = false;
    m.liveBytes -= e.length;
    m.deadBytes += e.length;
    s.text = kNoText;
    m.compactIfWorth();
}

void GuidexXmlKeptStore::SetAttribute(size_t slot, std::string_view name, std::string_view value) {
    Impl& m = *impl_;
    Slot& s = m.slots[slot];
    if (s.node) {
        setAttribute(s.node, name, value);
        return;
    }
    if (s.text == kNoText) return;
    const std::string_view text = m.textOf(s);
    size_t open = kNone, close = kNone;
    const size_t tagEnd = walkStartTag(text, [&](std::string_view n, size_t o, size_t c) {
        if (open == kNone && n == name) {
            open = o;
            close = c;
        }
    });
    if (tagEnd == kNone) return;
    // The writer's choice of quotes.
    const char quote = value.find('"') == kNone ? '"' : '\'';
    std::string next;
    next.reserve(text.size() + name.size() + value.size() + 8);
    if (open != kNone) {
        next.append(text.substr(0, open));
    } else {
        next.append(text.substr(0, tagEnd));
        next += ' ';
        next.append(name);
        next += '=';
    }
    next += quote;
    GuidexXmlAppendEscaped(next, value);
    next += quote;
    next.append(text.substr(open != kNone ? close + 1 : tagEnd));
    m.put(s, std::move(next));
}

size_t GuidexXmlKeptStore::Bytes() const {
    const Impl& m = *impl_;
    return m.liveBytes + (m.scanned ? 0 : m.store.source.size()) + 256;
}

GuidexXmlDocText GuidexXmlKeptStore::Text() const { return GuidexXmlStoreDocText(impl_->store, Bytes() + 4096); }

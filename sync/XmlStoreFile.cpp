// Loading and saving the XML stores: no symbolic links followed, exclusive temporary file,
// fsync and rename, damaged stores kept beside.
#include "sync/XmlStore.h"
#include "sync/XmlStoreCache.h"
#include "sync/XmlStoreDoc.h"
#include "sync/XmlStoreSettle.h"
#include "sync/XmlText.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "sync/GuidexLogger.h"
#include "sync/StoreReaders.h"

namespace {

struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime = {};
    struct timespec ctime = {};

    bool operator==(const FileIdentity& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

FileIdentity identityFrom(const struct stat& st) {
    FileIdentity id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    id.ctime = st.st_ctim;
    return id;
}

bool identityOfPath(const std::string& path, FileIdentity& out) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out = identityFrom(st);
    return true;
}

std::string rootSerialOf(const TiXmlDocument& doc) {
    const TiXmlNode* node = doc.FirstChild("epg_data");
    const TiXmlElement* root = node ? node->ToElement() : nullptr;
    const char* serial = root ? root->Attribute("serial") : nullptr;
    return serial ? serial : std::string();
}

std::mutex gCacheMutex;
std::map<std::string, std::pair<FileIdentity, std::string>> gKnownSerials;
struct KeptDoc {
    std::string path;
    FileIdentity id;
    std::unique_ptr<GuidexStoreDoc> doc;
} gKept;

void rememberSerial(const std::string& path, const FileIdentity& id, std::string serial) {
    std::lock_guard<std::mutex> lock(gCacheMutex);
    gKnownSerials[path] = std::make_pair(id, std::move(serial));
}

void forgetFile(const std::string& path) {
    std::unique_ptr<GuidexStoreDoc> old;
    std::lock_guard<std::mutex> lock(gCacheMutex);
    gKnownSerials.erase(path);
    if (gKept.doc && gKept.path == path) old = std::move(gKept.doc);
}

std::mutex gHookMutex;
std::function<bool(const std::string&)> gBeforeRename;

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void syncFolder(const std::string& path) {
    int dfd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    ::fsync(dfd);
    ::close(dfd);
}

bool copyBytes(int from, int to) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += w;
        }
    }
}

// Keeps the unreadable store under a new name beside it: a hard link when the file system
// allows it, else a copy. Returns the name, empty when nothing could be kept.
std::string keepDamagedCopy(const std::string& path) {
    char stamp[32];
    time_t now = velk::ClockNow();
    struct tm local;
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string base = path + ".damaged-" + stamp;
    for (int n = 0; n < 100; ++n) {
        std::string name = n == 0 ? base : base + "-" + std::to_string(n);
        if (::link(path.c_str(), name.c_str()) == 0) return name;
        if (errno == EEXIST) continue;
        int in = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0) return std::string();
        int out = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
        if (out < 0) {
            ::close(in);
            if (errno == EEXIST) continue;
            return std::string();
        }
        bool ok = copyBytes(in, out) && ::fsync(out) == 0;
        ::close(in);
        if (::close(out) != 0) ok = false;
        if (ok) return name;
        ::unlink(name.c_str());
        return std::string();
    }
    return std::string();
}


// ---- reading

constexpr unsigned kParseFlags = pugi::parse_cdata | pugi::parse_eol | pugi::parse_comments |
                                 pugi::parse_declaration | pugi::parse_ws_pcdata_single;

bool isBlank(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i)
        if (!std::isspace(static_cast<unsigned char>(data[i]))) return false;
    return true;
}

// Reads the whole regular file at `path` without following a symbolic link into `out`
// (followed by one NUL byte that is not counted). Loaded means read.
GuidexLoadResult readWhole(const std::string& path, GuidexTextBuffer& out, FileIdentity& id) {
    out.clear();
    // Non-blocking so that a FIFO planted in the shared folder cannot hang the reader; the
    // flag means nothing for the regular file that is then required.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? GuidexLoadResult::Missing : GuidexLoadResult::Unreadable;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return GuidexLoadResult::Unreadable;
    }
    id = identityFrom(st);
    if (st.st_size == 0) {
        ::close(fd);
        return GuidexLoadResult::Empty;
    }
    bool failed = false;
    try {
        // One byte more than the file, so that its end is seen by the first read.
        size_t chunk = static_cast<size_t>(st.st_size) + 1;
        for (;;) {
            char* to = out.room(chunk);
            ssize_t n = ::read(fd, to, chunk);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                failed = true;
                break;
            }
            out.commit(static_cast<size_t>(n));
            // The file grew while it was read; take what is there.
            if (static_cast<size_t>(n) == chunk) chunk = out.size();
        }
        *out.room(1) = '\0';
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    ::close(fd);
    if (failed) {
        out.release();
        return GuidexLoadResult::Unreadable;
    }
    return GuidexLoadResult::Loaded;
}

bool needsDecoding(const char* text) { return GuidexXmlNeedsDecoding(text); }

std::string storeSerial(const pugi::xml_document& doc) {
    pugi::xml_node root = doc.child("epg_data");
    pugi::xml_attribute serial = root.attribute("serial");
    return serial ? serial.value() : std::string();
}

GuidexLoadResult loadStore(GuidexStoreDoc& store, const std::string& path) {
    store.clear();
    FileIdentity id;
    GuidexLoadResult read = readWhole(path, store.source, id);
    if (read != GuidexLoadResult::Loaded) return read;
    if (isBlank(store.source.data(), store.source.size())) {
        store.clear();
        return GuidexLoadResult::Empty;
    }
    // Bytes pass through unconverted: the stores are Latin-1, whatever a declaration says.
    // Parsed in place: the document's texts point into the buffer it keeps.
    pugi::xml_parse_result parsed =
        store.doc.load_buffer_inplace(store.source.data(), store.source.size(), kParseFlags, pugi::encoding_utf8);
    if (!parsed && parsed.status != pugi::status_no_document_element) {
        store.clear();
        return GuidexLoadResult::Damaged;
    }
    GuidexXmlReadNotes notes;
    GuidexXmlSettle(store.doc, notes);
    GuidexXmlLogReadNotes(notes, path);
    // Blanks around the entries of a root that had none are no content of the store.
    if (pugi::xml_node root = store.root())
        for (pugi::xml_node child = root.first_child(); child;) {
            pugi::xml_node next = child.next_sibling();
            if (child.type() == pugi::node_pcdata && isBlank(child.value(), std::strlen(child.value())))
                root.remove_child(child);
            child = next;
        }
    rememberSerial(path, id, storeSerial(store.doc));
    return GuidexLoadResult::Loaded;
}

void copyInto(pugi::xml_node from, TiXmlNode& to) {
    for (pugi::xml_node n = from.first_child(); n; n = n.next_sibling()) {
        switch (n.type()) {
        case pugi::node_element: {
            auto* e = new TiXmlElement(n.name());
            for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
                e->SetAttribute(a.name(), a.value());
            to.LinkEndChild(e);
            copyInto(n, *e);
            break;
        }
        case pugi::node_pcdata: to.LinkEndChild(new TiXmlText(n.value())); break;
        case pugi::node_cdata: {
            auto* t = new TiXmlText(n.value());
            t->SetCDATA(true);
            to.LinkEndChild(t);
            break;
        }
        case pugi::node_comment: {
            auto* c = new TiXmlComment();
            c->SetValue(n.value());
            to.LinkEndChild(c);
            break;
        }
        case pugi::node_declaration:
            to.LinkEndChild(new TiXmlDeclaration(n.attribute("version").value(), n.attribute("encoding").value(),
                                                 n.attribute("standalone").value()));
            break;
        default: break;
        }
    }
}

// ---- writing, in the layout TinyXML gave the stores

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n";

class StoreOut {
public:
    // reserve: room for a text shorter than a chunk (one node's).
    explicit StoreOut(int fd, std::string* into = nullptr, size_t reserve = kChunk + 4096) : fd_(fd), into_(into) {
        buffer_.reserve(reserve);
    }

    std::string& text() { return buffer_; }
    void indent(int depth) { buffer_.append(static_cast<size_t>(depth) * 4, ' '); }
    void escaped(std::string_view text) { GuidexXmlAppendEscaped(buffer_, text); }
    void attribute(const char* name, const char* value) {
        // TinyXML's choice of quotes, kept so that files stay byte for byte as they were.
        char quote = std::strchr(value, '"') ? '\'' : '"';
        buffer_ += ' ';
        buffer_ += name;
        buffer_ += '=';
        buffer_ += quote;
        escaped(value);
        buffer_ += quote;
    }
    // Character data as CDATA where it can be, else as escaped text.
    void cdata(std::string_view value, int depth) {
        std::string clean = GuidexXmlStoreText(value);
        if (clean.find("]]>") != std::string::npos) {
            escaped(clean);
            return;
        }
        buffer_ += '\n';
        indent(depth);
        buffer_ += "<![CDATA[";
        buffer_ += clean;
        buffer_ += "]]>\n";
    }
    void comment(std::string_view value, int depth) {
        indent(depth);
        buffer_ += "<!--";
        buffer_ += GuidexXmlStoreText(value);
        buffer_ += "-->";
    }
    void maybeFlush() {
        if (buffer_.size() >= kChunk) flush();
    }
    // Long texts go to the file as they are, not through the buffer.
    void bulk(std::string_view text) {
        if (text.size() < kChunk / 4) {
            buffer_ += text;
            maybeFlush();
            return;
        }
        flush();
        writeAll(text.data(), text.size());
    }
    bool finish() {
        flush();
        return ok_;
    }

private:
    static constexpr size_t kChunk = 1 << 18;

    void flush() {
        writeAll(buffer_.data(), buffer_.size());
        buffer_.clear();
    }
    void writeAll(const char* data, size_t size) {
        if (into_) {
            into_->append(data, size);
            return;
        }
        for (size_t done = 0; ok_ && done < size;) {
            ssize_t w = ::write(fd_, data + done, size - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                ok_ = false;
                break;
            }
            done += static_cast<size_t>(w);
        }
    }

    int fd_;
    std::string* into_;  // collects the text instead of writing it
    bool ok_ = true;
    std::string buffer_;
};

bool isText(pugi::xml_node n) { return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata; }

// A child that is written: what a reader can take back. Elements and attributes of a name
// that is no store name, declarations inside the document and other markup are left out.
bool isWritten(pugi::xml_node n) {
    switch (n.type()) {
    case pugi::node_element: return GuidexXmlIsName(n.name());
    case pugi::node_pcdata:
    case pugi::node_cdata:
    case pugi::node_comment: return true;
    default: return false;
    }
}

// Content with a text beside other children, as the readers read it back (XmlStoreSettle.h):
// texts that meet are one, and where the content goes on lines of its own, a text goes without
// the blanks at its ends, as the indentation stands there. Rare (stores edited by hand), so it
// is worked out apart from the usual content.
enum class PieceKind { text, cdata, comment, element };

template <class Node>
struct Piece {
    Node node;
    PieceKind kind;
    std::string value;  // of a text: as written
};

bool kindOf(pugi::xml_node n, PieceKind& kind) {
    switch (n.type()) {
    case pugi::node_pcdata: kind = PieceKind::text; return true;
    case pugi::node_cdata: kind = PieceKind::cdata; return true;
    case pugi::node_comment: kind = PieceKind::comment; return true;
    case pugi::node_element: kind = PieceKind::element; return GuidexXmlIsName(n.name());
    default: return false;
    }
}

bool kindOf(const TiXmlNode* n, PieceKind& kind) {
    if (const TiXmlText* t = n->ToText()) {
        kind = t->CDATA() ? PieceKind::cdata : PieceKind::text;
        return true;
    }
    if (n->ToComment()) {
        kind = PieceKind::comment;
        return true;
    }
    kind = PieceKind::element;
    return n->ToElement() && GuidexXmlIsName(n->ValueStr());
}

pugi::xml_node firstChildOf(pugi::xml_node n) { return n.first_child(); }
pugi::xml_node nextOf(pugi::xml_node n) { return n.next_sibling(); }
const char* textOf(pugi::xml_node n) { return n.value(); }
const TiXmlNode* firstChildOf(const TiXmlNode* n) { return n->FirstChild(); }
const TiXmlNode* nextOf(const TiXmlNode* n) { return n->NextSibling(); }
const std::string& textOf(const TiXmlNode* n) { return n->ValueStr(); }

bool isTextPiece(PieceKind k) { return k == PieceKind::text || k == PieceKind::cdata; }

bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The pieces of `parent`'s content; true when they go on lines of their own (always with
// `lines`), false for none or one text written inline.
template <class Node>
bool planContent(Node parent, bool lines, std::vector<Piece<Node>>& pieces) {
    pieces.clear();
    for (Node c = firstChildOf(parent); c; c = nextOf(c)) {
        PieceKind kind;
        if (!kindOf(c, kind)) continue;
        if (kind == PieceKind::text && !pieces.empty() && pieces.back().kind == PieceKind::text) {
            pieces.back().value += textOf(c);
            continue;
        }
        pieces.push_back(Piece<Node>{c, kind, kind == PieceKind::text ? std::string(textOf(c)) : std::string()});
    }
    if (!lines && (pieces.empty() || (pieces.size() == 1 && isTextPiece(pieces[0].kind)))) return false;
    size_t kept = 0;
    for (Piece<Node>& p : pieces) {
        if (p.kind == PieceKind::text) {
            size_t from = 0, to = p.value.size();
            while (from < to && isBlankByte(p.value[from])) ++from;
            while (to > from && isBlankByte(p.value[to - 1])) --to;
            if (from == to) continue;
            p.value = p.value.substr(from, to - from);
        }
        if (&pieces[kept] != &p) pieces[kept] = std::move(p);
        ++kept;
    }
    pieces.resize(kept);
    return lines || !(pieces.empty() || (pieces.size() == 1 && isTextPiece(pieces[0].kind)));
}

// Whether the usual ways of writing an element's content do: no text beside other children.
template <class Node>
bool plainContent(Node parent) {
    size_t written = 0;
    bool text = false;
    for (Node c = firstChildOf(parent); c; c = nextOf(c)) {
        PieceKind kind;
        if (!kindOf(c, kind)) continue;
        ++written;
        text = text || kind == PieceKind::text;
        if (written > 1 && text) return false;
    }
    return true;
}

void writeNode(StoreOut& out, pugi::xml_node n, int depth);
void writeNode(StoreOut& out, const TiXmlNode* n, int depth, GuidexXmlKeptTexts* kept = nullptr);

// From the start tag's end on: the content as planned and the end tag.
template <class Node>
void writePlanned(StoreOut& out, Node n, const char* name, int depth) {
    std::vector<Piece<Node>> pieces;
    const bool lines = planContent(n, false, pieces);
    std::string& text = out.text();
    if (pieces.empty()) {
        text += " />";
        return;
    }
    text += '>';
    for (const Piece<Node>& p : pieces) {
        if (p.kind == PieceKind::text) {
            out.escaped(p.value);
            continue;
        }
        if (lines && !isTextPiece(p.kind)) out.text() += '\n';
        writeNode(out, p.node, depth + 1);
    }
    if (lines) {
        out.text() += '\n';
        out.indent(depth);
    }
    out.text() += "</";
    out.text() += name;
    out.text() += '>';
}

void writeNode(StoreOut& out, pugi::xml_node n, int depth) {
    switch (n.type()) {
    case pugi::node_pcdata: out.escaped(n.value()); return;
    case pugi::node_cdata: out.cdata(n.value(), depth); return;
    case pugi::node_comment: out.comment(n.value(), depth); return;
    case pugi::node_element: break;
    default: return;
    }
    std::string& text = out.text();
    out.indent(depth);
    text += '<';
    text += n.name();
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
        if (GuidexXmlIsName(a.name())) out.attribute(a.name(), a.value());
    if (!plainContent(n)) {
        writePlanned(out, n, n.name(), depth);
        return;
    }
    pugi::xml_node first;
    size_t written = 0;
    for (pugi::xml_node c = n.first_child(); c && written < 2; c = c.next_sibling())
        if (isWritten(c)) {
            if (!written) first = c;
            ++written;
        }
    if (written == 0) {
        text += " />";
    } else if (written == 1 && isText(first)) {
        text += '>';
        writeNode(out, first, depth + 1);
        text += "</";
        text += n.name();
        text += '>';
    } else {
        text += '>';
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
            if (!isWritten(c)) continue;
            if (!isText(c)) out.text() += '\n';
            writeNode(out, c, depth + 1);
            if (depth == 0) out.maybeFlush();
        }
        out.text() += '\n';
        out.indent(depth);
        out.text() += "</";
        out.text() += n.name();
        out.text() += '>';
    }
}

// The root with the entries of the document, then the live entries of the tail.
void writeRootWithTail(StoreOut& out, pugi::xml_node root, const GuidexStoreDoc& store) {
    std::string& text = out.text();
    text += '<';
    text += root.name();
    for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute())
        if (GuidexXmlIsName(a.name())) out.attribute(a.name(), a.value());
    text += '>';
    // The entries of the tail follow, so the content goes on lines of its own.
    std::vector<Piece<pugi::xml_node>> pieces;
    planContent(root, true, pieces);
    for (const Piece<pugi::xml_node>& p : pieces) {
        if (p.kind == PieceKind::text) {
            out.escaped(p.value);
            continue;
        }
        if (!isTextPiece(p.kind)) out.text() += '\n';
        writeNode(out, p.node, 1);
        out.maybeFlush();
    }
    // Entries that follow each other in memory are written as one run.
    std::string_view run;
    for (const GuidexStoreTailEntry& e : store.tailEntries) {
        if (!e.live) continue;
        const std::string_view text = store.textOf(e);
        if (!run.empty() && run.data() + run.size() == text.data()) {
            run = std::string_view(run.data(), run.size() + text.size());
            continue;
        }
        if (!run.empty()) out.bulk(run);
        run = text;
    }
    if (!run.empty()) out.bulk(run);
    out.text() += "\n</";
    out.text() += root.name();
    out.text() += '>';
}

bool writeStore(StoreOut& out, const GuidexStoreDoc& store) {
    const pugi::xml_document& doc = store.doc;
    bool anyTail = false;
    for (const GuidexStoreTailEntry& e : store.tailEntries) anyTail = anyTail || e.live;
    const pugi::xml_node root = store.root();
    out.text() += kDeclaration;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_declaration || !isWritten(n)) continue;
        if (anyTail && n == root) writeRootWithTail(out, n, store);
        else writeNode(out, n, 0);
        out.text() += '\n';
    }
    return out.finish();
}

bool isWritten(const TiXmlNode* n) {
    switch (n->Type()) {
    case TiXmlNode::TINYXML_ELEMENT: return GuidexXmlIsName(n->ValueStr());
    case TiXmlNode::TINYXML_TEXT:
    case TiXmlNode::TINYXML_COMMENT: return true;
    default: return false;
    }
}

void writeNode(StoreOut& out, const TiXmlNode* n, int depth, GuidexXmlKeptTexts* kept) {
    if (const TiXmlText* t = n->ToText()) {
        if (t->CDATA()) out.cdata(t->ValueStr(), depth);
        else out.escaped(t->ValueStr());
        return;
    }
    if (n->ToComment()) {
        out.comment(n->ValueStr(), depth);
        return;
    }
    const TiXmlElement* e = n->ToElement();
    if (!e) return;
    std::string& text = out.text();
    out.indent(depth);
    text += '<';
    text += e->ValueStr();
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next())
        if (GuidexXmlIsName(a->NameTStr())) out.attribute(a->Name(), a->Value());
    if (!plainContent<const TiXmlNode*>(e)) {
        writePlanned<const TiXmlNode*>(out, e, e->Value(), depth);
        return;
    }
    const TiXmlNode* first = nullptr;
    size_t written = 0;
    for (const TiXmlNode* c = e->FirstChild(); c && written < 2; c = c->NextSibling())
        if (isWritten(c)) {
            if (!written) first = c;
            ++written;
        }
    if (written == 0) {
        text += " />";
    } else if (written == 1 && first->ToText()) {
        text += '>';
        writeNode(out, first, depth + 1);
        text += "</";
        text += e->ValueStr();
        text += '>';
    } else {
        text += '>';
        for (const TiXmlNode* c = e->FirstChild(); c; c = c->NextSibling()) {
            if (!isWritten(c)) continue;
            if (!c->ToText()) out.text() += '\n';
            if (kept) {
                auto known = kept->find(c);
                if (known != kept->end()) {
                    out.text() += known->second;
                } else {
                    const size_t from = out.text().size();
                    writeNode(out, c, depth + 1);
                    kept->emplace(c, out.text().substr(from));
                }
            } else {
                writeNode(out, c, depth + 1);
            }
            if (depth == 0) out.maybeFlush();
        }
        out.text() += '\n';
        out.indent(depth);
        out.text() += "</";
        out.text() += e->ValueStr();
        out.text() += '>';
    }
}

bool writeStore(StoreOut& out, const TiXmlDocument& doc, GuidexXmlKeptTexts* kept = nullptr) {
    out.text() += kDeclaration;
    for (const TiXmlNode* n = doc.FirstChild(); n; n = n->NextSibling()) {
        if (!isWritten(n)) continue;
        writeNode(out, n, 0, n == doc.RootElement() ? kept : nullptr);
        out.text() += '\n';
    }
    return out.finish();
}

// Writes the store at `path` through an exclusive temporary file: fsync, rename, folder sync.
bool saveWith(const char* path, const std::function<bool(StoreOut&)>& write, const std::string& serial) {
    if (!path || !*path) return false;
    std::string target(path);
    std::string temp = target + "_velktmpXXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        GuidexLog(GUIDEX_LOG_ERROR, "GuidexXml: Could not save file %s (%s)!", path, std::strerror(errno));
        return false;
    }
    // The store keeps its mode and group; a new one is writable by the data folder's group.
    struct stat old;
    if (::lstat(path, &old) == 0 && S_ISREG(old.st_mode)) {
        ::fchmod(fd, old.st_mode & 07777);
        if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
            // Not a member of the store's group: the setgid folder's group stays.
        }
    } else {
        ::fchmod(fd, 0660);
    }
    forgetFile(target);
    int savedErrno = 0;
    StoreOut out(fd);
    bool ok = write(out);
    if (!ok) savedErrno = errno;
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        savedErrno = errno;
    }
    ino_t written = 0;
    struct stat st;
    if (::fstat(fd, &st) == 0) written = st.st_ino;
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok) {
        std::function<bool(const std::string&)> hook;
        {
            std::lock_guard<std::mutex> lock(gHookMutex);
            hook = gBeforeRename;
        }
        if (hook && !hook(temp)) {
            ok = false;
            savedErrno = EIO;
        }
    }
    if (ok && ::rename(temp.c_str(), path) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        GuidexLog(GUIDEX_LOG_ERROR, "GuidexXml: Could not save file %s (%s)!", path,
                  std::strerror(savedErrno ? savedErrno : EIO));
        return false;
    }
    syncFolder(target);
    FileIdentity id;
    if (identityOfPath(target, id) && id.ino == written) rememberSerial(target, id, serial);
    return true;
}

}  // namespace

GuidexLoadResult GuidexXmlLoadStore(GuidexStoreDoc& store, const std::string& path) { return loadStore(store, path); }

GuidexLoadResult GuidexXmlLoadDoc(TiXmlDocument& doc, const std::string& path) {
    doc.Clear();
    doc.ClearError();
    // TinyXML's own parser never sees the file: it is parsed into a document of ours and
    // copied, which also keeps blanks and every byte of the texts as written.
    GuidexStoreDoc store;
    GuidexLoadResult loaded = loadStore(store, path);
    if (loaded == GuidexLoadResult::Loaded) copyInto(store.doc, doc);
    return loaded;
}

GuidexXmlEntries::GuidexXmlEntries() : store_(std::make_unique<GuidexStoreDoc>()) {}
GuidexXmlEntries::~GuidexXmlEntries() = default;

GuidexLoadResult GuidexXmlEntries::Load(const std::string& path) { return loadStore(*store_, path); }

bool GuidexXmlEntries::HasRoot() const { return static_cast<bool>(store_->root()); }

size_t GuidexXmlEntries::Count() const {
    size_t n = 0;
    for (pugi::xml_node e = store_->root().first_child(); e; e = e.next_sibling())
        if (e.type() == pugi::node_element) ++n;
    return n;
}

void GuidexXmlEntries::ForEach(const std::function<void(const TiXmlElement& entry)>& each) const {
    for (pugi::xml_node n = store_->root().first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        TiXmlElement entry(n.name());
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
            entry.SetAttribute(a.name(), a.value());
        copyInto(n, entry);
        each(entry);
    }
}

void GuidexXmlEntries::Clear() { store_->clear(); }

pugi::xml_node GuidexXmlStartStore(GuidexStoreDoc& store) {
    store.clear();
    pugi::xml_node decl = store.doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "iso-8859-1";
    return store.doc.append_child("epg_data");
}

TiXmlElement* GuidexXmlStartDoc(TiXmlDocument& doc) {
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "iso-8859-1", ""));
    doc.LinkEndChild(new TiXmlElement("epg_data"));
    return doc.RootElement();
}

namespace {

// Logs and decides for both kinds of document: 0 to go on with the loaded document, 1 to
// start anew, or the error.
int loadOrStartVerdict(GuidexLoadResult loaded, bool hasRoot, const std::string& path) {
    if (loaded == GuidexLoadResult::Unreadable) {
        GuidexLog(GUIDEX_LOG_ERROR, "GuidexXml: Cant read file %s, it is left as it is!", path.c_str());
        return 1008;
    }
    bool damaged = loaded == GuidexLoadResult::Damaged || (loaded == GuidexLoadResult::Loaded && !hasRoot);
    if (damaged) {
        std::string kept = keepDamagedCopy(path);
        if (kept.empty()) {
            GuidexLog(GUIDEX_LOG_ERROR, "GuidexXml: Damaged file %s could not be kept, it is left as it is!",
                      path.c_str());
            return 1008;
        }
        GuidexLog(GUIDEX_LOG_ERROR, "GuidexXml: Damaged file %s kept as %s, starting anew!", path.c_str(),
                  kept.c_str());
    }
    return loaded != GuidexLoadResult::Loaded || damaged ? 1 : 0;
}

}  // namespace

GuidexError GuidexXmlLoadOrStartDoc(TiXmlDocument& doc, const std::string& path) {
    GuidexLoadResult loaded = GuidexXmlLoadDoc(doc, path);
    int verdict = loadOrStartVerdict(loaded, doc.RootElement() != nullptr, path);
    if (verdict > 1) return static_cast<GuidexError>(verdict);
    if (verdict == 1) {
        doc.Clear();
        GuidexXmlStartDoc(doc);
    }
    if (!doc.RootElement()) return static_cast<GuidexError>(1012);
    return static_cast<GuidexError>(0);
}

GuidexError GuidexXmlLoadOrStartStore(GuidexStoreDoc& store, const std::string& path) {
    GuidexLoadResult loaded = loadStore(store, path);
    int verdict = loadOrStartVerdict(loaded, static_cast<bool>(store.root()), path);
    if (verdict > 1) return static_cast<GuidexError>(verdict);
    if (verdict == 1) GuidexXmlStartStore(store);
    if (!store.root()) return static_cast<GuidexError>(1012);
    return static_cast<GuidexError>(0);
}

void GuidexXmlSetBeforeRenameHook(std::function<bool(const std::string& tempPath)> hook) {
    std::lock_guard<std::mutex> lock(gHookMutex);
    gBeforeRename = std::move(hook);
}

bool GuidexXmlSaveDoc(TiXmlDocument& doc, const char* path) {
    return saveWith(path, [&doc](StoreOut& out) { return writeStore(out, doc); }, rootSerialOf(doc));
}

GuidexXmlDocText GuidexXmlTextOf(TiXmlDocument& doc, GuidexXmlKeptTexts& kept) {
    GuidexXmlDocText made;
    made.serial = rootSerialOf(doc);
    StoreOut out(-1, &made.text);
    writeStore(out, doc, &kept);
    return made;
}

bool GuidexXmlSaveText(const char* path, const GuidexXmlDocText& text) {
    return saveWith(path, [&text](StoreOut& out) {
        out.bulk(text.text);
        return out.finish();
    }, text.serial);
}

std::string GuidexXmlSavedText(pugi::xml_node n, int depth) {
    StoreOut out(-1, nullptr, 512);
    writeNode(out, n, depth);
    return std::move(out.text());
}

std::string GuidexXmlSavedText(const TiXmlNode* n, int depth) {
    StoreOut out(-1, nullptr, 512);
    writeNode(out, n, depth);
    return std::move(out.text());
}

GuidexXmlDocText GuidexXmlStoreDocText(const GuidexStoreDoc& store, size_t bytes) {
    GuidexXmlDocText made;
    made.serial = storeSerial(store.doc);
    made.text.reserve(bytes);
    StoreOut out(-1, &made.text);
    writeStore(out, store);
    return made;
}

bool GuidexXmlSaveStore(const GuidexStoreDoc& store, const char* path) {
    return saveWith(path, [&store](StoreOut& out) { return writeStore(out, store); }, storeSerial(store.doc));
}

std::string GuidexXmlStoreSerial(const GuidexStoreDoc& store) { return storeSerial(store.doc); }

bool GuidexXmlParseEntry(GuidexStoreDoc& scratch, std::string_view text) {
    scratch.clear();
    if (!scratch.doc.load_buffer(text.data(), text.size(), kParseFlags, pugi::encoding_utf8)) return false;
    GuidexXmlReadNotes notes;
    GuidexXmlSettle(scratch.doc, notes);
    return static_cast<bool>(scratch.root());
}

bool GuidexXmlKnownSerial(const std::string& path, std::string& serial) {
    FileIdentity id;
    if (!identityOfPath(path, id)) return false;
    std::lock_guard<std::mutex> lock(gCacheMutex);
    auto it = gKnownSerials.find(path);
    if (it == gKnownSerials.end() || !(it->second.first == id)) return false;
    serial = it->second.second;
    return true;
}

void GuidexXmlKeepDoc(const std::string& path, std::unique_ptr<GuidexStoreDoc> doc) {
    FileIdentity id;
    std::unique_ptr<GuidexStoreDoc> old;
    bool present = identityOfPath(path, id);
    std::lock_guard<std::mutex> lock(gCacheMutex);
    auto it = gKnownSerials.find(path);
    bool known = present && it != gKnownSerials.end() && it->second.first == id;
    old = std::move(gKept.doc);  // freed after the lock is released
    if (!known || !doc) return;
    gKept.path = path;
    gKept.id = id;
    gKept.doc = std::move(doc);
}

bool GuidexXmlKeptDocIsCurrent(const std::string& path) {
    FileIdentity id;
    bool present = identityOfPath(path, id);
    std::lock_guard<std::mutex> lock(gCacheMutex);
    return present && gKept.doc && gKept.path == path && gKept.id == id;
}

std::unique_ptr<GuidexStoreDoc> GuidexXmlTakeDoc(const std::string& path) {
    FileIdentity id;
    bool present = identityOfPath(path, id);
    std::unique_ptr<GuidexStoreDoc> doc;
    {
        std::lock_guard<std::mutex> lock(gCacheMutex);
        if (!gKept.doc || gKept.path != path) return nullptr;
        doc = std::move(gKept.doc);
        if (present && gKept.id == id) return doc;
    }
    return nullptr;
}

void GuidexXmlDropKeptDoc() {
    std::unique_ptr<GuidexStoreDoc> old;
    std::lock_guard<std::mutex> lock(gCacheMutex);
    old = std::move(gKept.doc);
}

namespace {

bool startsWith(const char* p, const char* end, const char* text) {
    size_t n = std::strlen(text);
    return static_cast<size_t>(end - p) >= n && std::memcmp(p, text, n) == 0;
}

bool isXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Past the end of the tag that starts at p ('<'), quotes respected; null when it does not end.
const char* pastTag(const char* p, const char* end, bool& selfClosing) {
    char quote = 0;
    for (++p; p < end; ++p) {
        if (quote) {
            if (*p == quote) quote = 0;
        } else if (*p == '"' || *p == '\'') {
            quote = *p;
        } else if (*p == '>') {
            selfClosing = p[-1] == '/';
            return p + 1;
        }
    }
    return nullptr;
}

const char* pastText(const char* p, const char* end, const char* terminator) {
    const char* found = static_cast<const char*>(memmem(p, static_cast<size_t>(end - p), terminator, std::strlen(terminator)));
    return found ? found + std::strlen(terminator) : nullptr;
}

// Past the element that starts at p; null when the markup is not of the kinds we expect.
const char* pastElement(const char* p, const char* end) {
    bool selfClosing = false;
    p = pastTag(p, end, selfClosing);
    if (!p || selfClosing) return p;
    for (int depth = 1; p;) {
        p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
        if (!p) return nullptr;
        if (startsWith(p, end, "<!--")) p = pastText(p, end, "-->");
        else if (startsWith(p, end, "<![CDATA[")) p = pastText(p, end, "]]>");
        else if (startsWith(p, end, "<?")) p = pastText(p, end, "?>");
        else if (startsWith(p, end, "<!")) return nullptr;
        else if (startsWith(p, end, "</")) {
            p = static_cast<const char*>(std::memchr(p, '>', static_cast<size_t>(end - p)));
            if (!p) return nullptr;
            ++p;
            if (--depth == 0) return p;
        } else {
            p = pastTag(p, end, selfClosing);
            if (p && !selfClosing) ++depth;
        }
    }
    return nullptr;
}

// The markup a scan of a store's shape looks for.
struct ScanNames {
    explicit ScanNames(const GuidexStoreShape& shape)
        : open("<" + std::string(shape.entry)),
          close("\n    </" + std::string(shape.entry) + ">"),
          root("<" + std::string(shape.root)),
          rootEnd("</" + std::string(shape.root)),
          key(shape.key),
          savedLayoutOnly(shape.savedLayoutOnly) {}
    std::string open, close, root, rootEnd, key;
    bool savedLayoutOnly;
};

bool isEntryStart(const char* p, const char* end, const ScanNames& names) {
    const size_t n = names.open.size();
    return static_cast<size_t>(end - p) > n && std::memcmp(p, names.open.data(), n) == 0 &&
           (isXmlBlank(p[n]) || p[n] == '/' || p[n] == '>');
}

constexpr size_t kCheckGroup = 512;

// An entry is written back from the file as it is when it stands on a line of its own at the
// depth of an entry and holds no character references or bytes that a save would change (old
// stores wrote controls as references); any other is written anew.
bool isKeptAsWritten(const char* data, size_t from, size_t length) {
    if (from < 5 || std::memcmp(data + from - 5, "\n    ", 5) != 0) return false;
    const char* p = data + from;
    const char* end = p + length;
    for (; p < end; ++p) {
        auto c = static_cast<unsigned char>(*p);
        // A CR would be read as LF; the save writes the LF.
        if (c < 0x20 && c != '\t' && c != '\n') return false;
        if (c == '&' && p + 1 < end && p[1] == '#') return false;
    }
    return true;
}

}  // namespace

namespace {

bool fail(GuidexStoreDoc& store) {
    store.clear();
    return false;
}

// With false every entry of a merge's store is checked by the parser; the groups the scan
// took (test seams).
bool gMergeScan = true;
std::atomic<size_t> gScannedGroups{0};

// One entry of a store read for a merge: where it is in the file, and what the scan of the
// saved layout found in it.
struct EntrySpan {
    size_t from = 0, to = 0;
    bool saved = false;  // in the saved layout, on a line of its own at the depth of an entry
    const char* uid = nullptr;  // the raw value of the first "uid", "endtime"
    size_t uidLength = 0;
    const char* endtime = nullptr;
    size_t endtimeLength = 0;
};

bool isScannedNameByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':' || c >= 0x80;
}

// Past a name at p that GuidexXmlIsName takes; null when there is none.
const char* pastName(const char* p, const char* end) {
    const char* q = p;
    while (q < end && isScannedNameByte(static_cast<unsigned char>(*q))) ++q;
    return q > p && GuidexXmlIsName(std::string_view(p, static_cast<size_t>(q - p))) ? q : nullptr;
}

// Past the bytes of a value or text as the writer leaves them, up to `stop`: no markup, no
// quote, no control, '&' only in one of the five entities the writer writes. Null for
// anything else.
const char* pastWrittenText(const char* p, const char* end, char stop) {
    static constexpr std::string_view kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    // `stop` is a quote or '<', so it ends a run of plain bytes as every other byte that
    // escaping would change does.
    while ((p += GuidexXmlPlainBytes(p, end)) < end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == static_cast<unsigned char>(stop)) return p;
        if (c < 0x20 || c == '<' || c == '>' || c == '"' || c == '\'') return nullptr;
        if (c == '&') {
            size_t n = 0;
            for (std::string_view entity : kEntities)
                if (static_cast<size_t>(end - p) >= entity.size() && std::memcmp(p, entity.data(), entity.size()) == 0) {
                    n = entity.size();
                    break;
                }
            if (!n) return nullptr;
            p += n;
            continue;
        }
        ++p;
    }
    return nullptr;
}

// Past an entry at p ("<epg_data_entry") when it is exactly in the layout the stores are
// saved in: attributes after one blank each, in single quotes when the value holds a '"' and in
// double quotes otherwise, then " />" or children each on a line of their own with a text or
// empty (as the document writer writes it, " />", where only that layout counts), and the
// end tag on a line of its own.
// Every entry so made is one the parser takes and the readers read as it is; null for
// anything else (which then goes to the parser), also for an attribute named twice. Notes the
// raw values of the key attribute ("uid") and "endtime".
const char* pastSavedEntry(const char* p, const char* end, EntrySpan& span, const ScanNames& scan) {
    const std::string_view kOpen = scan.open;
    static constexpr std::string_view kChild = "\n        <";
    const std::string_view kClose = scan.close;
    // The names met so far; entries of more attributes than this go to the parser.
    constexpr size_t kNames = 24;
    std::string_view names[kNames];
    size_t named = 0;
    p += kOpen.size();
    for (;;) {
        if (startsWith(p, end, " />")) return p + 3;
        if (p >= end || *p != ' ') break;
        const char* name = p + 1;
        const char* afterName = pastName(name, end);
        if (!afterName || end - afterName < 2 || afterName[0] != '=') return nullptr;
        const char quote = afterName[1];
        if (quote != '"' && quote != '\'') return nullptr;
        const char* value = afterName + 2;
        const char* afterValue = pastWrittenText(value, end, quote);
        if (!afterValue) return nullptr;
        // The writer quotes a value holding a '"' with '\'', any other with '"'.
        const bool holdsQuote =
            memmem(value, static_cast<size_t>(afterValue - value), "&quot;", 6) != nullptr;
        if (holdsQuote != (quote == '\'')) return nullptr;
        const std::string_view attribute(name, static_cast<size_t>(afterName - name));
        if (named == kNames) return nullptr;
        for (size_t i = 0; i < named; ++i)
            if (names[i] == attribute) return nullptr;
        names[named++] = attribute;
        if (attribute == scan.key) {
            span.uid = value;
            span.uidLength = static_cast<size_t>(afterValue - value);
        } else if (attribute == "endtime") {
            span.endtime = value;
            span.endtimeLength = static_cast<size_t>(afterValue - value);
        }
        p = afterValue + 1;
    }
    if (p >= end || *p != '>') return nullptr;
    ++p;
    for (;;) {
        if (startsWith(p, end, kClose.data())) return p + kClose.size();
        if (!startsWith(p, end, kChild.data())) return nullptr;
        const char* name = p + kChild.size();
        const char* afterName = pastName(name, end);
        if (!afterName) return nullptr;
        if (startsWith(afterName, end, " />")) {
            p = afterName + 3;
            continue;
        }
        if (afterName >= end || *afterName != '>') return nullptr;
        const char* afterText = pastWrittenText(afterName + 1, end, '<');
        // The document writer writes an empty child " />" (the merge's own writer as here).
        if (scan.savedLayoutOnly && afterText == afterName + 1) return nullptr;
        const size_t nameLength = static_cast<size_t>(afterName - name);
        // "</" name ">"
        if (!afterText || static_cast<size_t>(end - afterText) < nameLength + 3 || afterText[1] != '/' ||
            std::memcmp(afterText + 2, name, nameLength) != 0 || afterText[2 + nameLength] != '>')
            return nullptr;
        p = afterText + 3 + nameLength;
    }
}

// An entry is written back from the file as it is when it stands on a line of its own at the
// depth of an entry.
bool isIndentedAsSaved(const char* data, const char* entry) {
    return entry - data >= 5 && std::memcmp(entry - 5, "\n    ", 5) == 0;
}

// Found by the uid as a merge stores it.
void noteUid(GuidexStoreTailEntry& meta, std::string value) {
    meta.hasUid = true;
    meta.uid = GuidexXmlIsStoreText(value) ? std::move(value) : GuidexXmlStoreText(value);
}

void noteEnd(GuidexStoreTailEntry& meta, const char* raw) {
    meta.hasEnd = needsDecoding(raw) ? GuidexReadStoreTimeFields(GuidexXmlDecode(raw).c_str(), meta.end)
                                     : GuidexReadStoreTimeFields(raw, meta.end);
}

// A group whose entries are all in the saved layout: each is kept as it is in the file.
bool takeSavedGroup(GuidexStoreDoc& store, const std::vector<EntrySpan>& group) {
    ++gScannedGroups;
    std::string value;
    for (const EntrySpan& span : group) {
        GuidexStoreTailEntry meta;
        meta.inSource = true;
        meta.offset = span.from - 5;
        meta.length = span.to - span.from + 5;
        if (span.uid) {
            value.assign(span.uid, span.uidLength);
            noteUid(meta, needsDecoding(value.c_str()) ? GuidexXmlDecode(value) : value);
        }
        if (span.endtime) {
            value.assign(span.endtime, span.endtimeLength);
            noteEnd(meta, value.c_str());
        }
        store.tailEntries.push_back(std::move(meta));
    }
    return true;
}

// Any other group: every entry checked by the parser.
bool checkGroup(GuidexStoreDoc& store, const char* begin, const std::vector<EntrySpan>& group,
                pugi::xml_document& parsed, std::string& text, GuidexXmlReadNotes& notes, const ScanNames& scan) {
    text.assign("<g>");
    for (const EntrySpan& span : group) text.append(begin + span.from, span.to - span.from);
    text += "</g>";
    // Parsed in place: the group's text is built anew for the next group.
    if (!parsed.load_buffer_inplace(text.data(), text.size(), kParseFlags, pugi::encoding_utf8)) return false;
    // Each entry is read as every reader reads it; one that a save would write otherwise
    // (anything left out, texts trimmed, references) is written anew.
    size_t i = 0;
    for (pugi::xml_node e = parsed.first_child().first_child(); e; e = e.next_sibling()) {
        if (e.type() != pugi::node_element || i >= group.size()) return false;
        GuidexStoreTailEntry meta;
        const size_t from = group[i].from;
        const size_t length = group[i].to - from;
        GuidexXmlReadNotes entryNotes;
        GuidexXmlSettleElement(e, entryNotes);
        notes.oddName = notes.oddName || entryNotes.oddName;
        notes.repeated = notes.repeated || entryNotes.repeated;
        if (!entryNotes.any() && isKeptAsWritten(begin, from, length) && (!scan.savedLayoutOnly || group[i].saved)) {
            meta.inSource = true;
            meta.offset = from - 5;
            meta.length = length + 5;
        } else {
            StoreOut saved(-1);
            saved.text() += '\n';
            writeNode(saved, e, 1);
            meta.offset = store.tail.size();
            meta.length = saved.text().size();
            store.tail += saved.text();
        }
        // Values are read already.
        if (pugi::xml_attribute uid = e.attribute(scan.key.c_str())) noteUid(meta, uid.value());
        if (pugi::xml_attribute endtime = e.attribute("endtime"))
            meta.hasEnd = GuidexReadStoreTimeFields(endtime.value(), meta.end);
        store.tailEntries.push_back(std::move(meta));
        ++i;
    }
    return i == group.size();
}

}  // namespace

bool GuidexXmlLoadStoreForMerge(GuidexStoreDoc& store, const std::string& path, const GuidexStoreShape& shape) {
    const ScanNames scan(shape);
    store.clear();
    FileIdentity id;
    GuidexTextBuffer buffer;
    if (readWhole(path, buffer, id) != GuidexLoadResult::Loaded) return false;
    const char* begin = buffer.data();
    const char* end = begin + buffer.size();
    // The prolog: blanks, the declaration, comments; then the root's start tag.
    const char* p = begin;
    for (;;) {
        while (p < end && isXmlBlank(*p)) ++p;
        if (startsWith(p, end, "<?")) p = pastText(p, end, "?>");
        else if (startsWith(p, end, "<!--")) p = pastText(p, end, "-->");
        else break;
        if (!p) return false;
    }
    const size_t rootLength = scan.root.size();
    if (!startsWith(p, end, scan.root.c_str()) || p + rootLength >= end ||
        !(isXmlBlank(p[rootLength]) || p[rootLength] == '>'))
        return false;
    bool selfClosing = false;
    const char* afterRootTag = pastTag(p, end, selfClosing);
    if (!afterRootTag || selfClosing) return false;
    // The root with its attributes, as a document of its own.
    std::string head(begin, static_cast<size_t>(afterRootTag - begin));
    head += scan.rootEnd + ">";
    if (!store.doc.load_buffer(head.data(), head.size(), kParseFlags, pugi::encoding_utf8)) return fail(store);
    GuidexXmlReadNotes notes;
    GuidexXmlSettle(store.doc, notes);
    // The parser must see the prolog as the scan did: the root it finds is the one the scan
    // found, with nothing inside.
    pugi::xml_node root = store.root();
    if (!root || shape.root != root.name() || root.first_child()) return fail(store);

    // The entries, each with the blanks before it, a group at a time. A group of entries all
    // in the saved layout is taken as the scan found it; any other group is checked by the
    // parser. Either way an entry in the saved layout is kept as it is in the file and any
    // other as it will be saved.
    store.tailEntries.reserve(buffer.size() / 256);
    std::vector<EntrySpan> group;
    group.reserve(kCheckGroup);
    bool groupSaved = true;
    pugi::xml_document parsed;
    std::string text;
    p = afterRootTag;
    for (;;) {
        while (p < end && isXmlBlank(*p)) ++p;
        if (p >= end) return fail(store);
        if (startsWith(p, end, "</")) break;
        if (!isEntryStart(p, end, scan)) return fail(store);
        EntrySpan span;
        const char* after = gMergeScan ? pastSavedEntry(p, end, span, scan) : nullptr;
        span.saved = after && isIndentedAsSaved(begin, p);
        if (!after) after = pastElement(p, end);
        if (!after) return fail(store);
        span.from = static_cast<size_t>(p - begin);
        span.to = static_cast<size_t>(after - begin);
        groupSaved = groupSaved && span.saved;
        group.push_back(span);
        p = after;
        if (group.size() == kCheckGroup) {
            bool ok = groupSaved ? takeSavedGroup(store, group) : checkGroup(store, begin, group, parsed, text, notes, scan);
            if (!ok) return fail(store);
            group.clear();
            groupSaved = true;
        }
    }
    if (!group.empty()) {
        bool ok = groupSaved ? takeSavedGroup(store, group) : checkGroup(store, begin, group, parsed, text, notes, scan);
        if (!ok) return fail(store);
    }
    // The root's end tag and nothing but blanks after it.
    if (!startsWith(p, end, scan.rootEnd.c_str())) return fail(store);
    p += scan.rootEnd.size();
    while (p < end && isXmlBlank(*p)) ++p;
    if (p >= end || *p != '>') return fail(store);
    for (++p; p < end; ++p)
        if (!isXmlBlank(*p)) return fail(store);

    store.source = std::move(buffer);
    GuidexXmlLogReadNotes(notes, path);
    rememberSerial(path, id, storeSerial(store.doc));
    return true;
}

void GuidexXmlSetMergeScan(bool on) { gMergeScan = on; }

size_t GuidexXmlScannedGroups() { return gScannedGroups; }

#include "tray/pvr/PvrxXml.h"

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

#include "platform/Clock.h"
#include "sync/CQRTTime.h"
#include "sync/GuidexLogger.h"

TiXmlElement* PvrxXmlLoadOrStart(TiXmlDocument& doc, const std::string& path) {
    const GuidexLoadResult result = GuidexXmlLoadDoc(doc, path);
    const bool loaded = result == GuidexLoadResult::Loaded;
    if (result == GuidexLoadResult::Damaged) {
        // Started anew, but what the file held stays beside it for whoever looks.
        const std::string kept =
            path + ".damaged-" + CQRTTime(velk::ClockNow()).Format("%Y%m%d-%H%M%S");
        if (std::rename(path.c_str(), kept.c_str()) == 0)
            GuidexLog(GUIDEX_LOG_ERROR, "PVRX: Damaged file %s kept as %s", path.c_str(), kept.c_str());
    }
    if (!loaded) doc.Clear();  // a half-parsed file is started anew
    if (!doc.FirstChildElement()) {
        bool declared = false;
        for (TiXmlNode* n = doc.FirstChild(); n; n = n->NextSibling())
            if (n->ToDeclaration()) declared = true;
        if (!declared) doc.InsertEndChild(TiXmlDeclaration("1.0", "iso-8859-1", ""));
        doc.InsertEndChild(TiXmlElement(kPvrxXmlRoot));
    }
    return doc.FirstChildElement();
}

TiXmlElement* PvrxXmlLoad(TiXmlDocument& doc, const std::string& path, bool& loaded) {
    loaded = !path.empty() && GuidexXmlLoadDoc(doc, path) == GuidexLoadResult::Loaded;
    return loaded ? doc.FirstChildElement() : nullptr;
}

PvrxFileStamp PvrxStampOf(const std::string& path) {
    PvrxFileStamp st;
    struct stat info;
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return st;
    st.exists = true;
    st.inode = info.st_ino;
    st.size = info.st_size;
    st.mtimeNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return st;
}

namespace {

// What TinyXML prints for the node at that depth.
std::string printedText(const TiXmlNode* node, int depth) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* memory = ::open_memstream(&buffer, &size);
    if (!memory) return std::string();
    node->Print(memory, depth);
    std::fclose(memory);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

}  // namespace

void PvrxPrintedRoot::Print(FILE* file, int depth) const {
    const TiXmlNode* first = FirstChild();
    // No children, or text alone: printed on one line, nothing to keep.
    if (!first || (first == LastChild() && first->ToText())) {
        TiXmlElement::Print(file, depth);
        return;
    }
    std::string out;
    for (int i = 0; i < depth; ++i) out += "    ";
    out += "<";
    out += Value();
    for (const TiXmlAttribute* a = FirstAttribute(); a; a = a->Next()) {
        out += " ";
        a->Print(nullptr, depth, &out);
    }
    out += ">";
    for (const TiXmlNode* node = first; node; node = node->NextSibling()) {
        if (!node->ToText()) out += "\n";
        if (!node->ToElement()) {
            out += printedText(node, depth + 1);
            continue;
        }
        auto it = printed_.find(node);
        if (it == printed_.end()) it = printed_.emplace(node, printedText(node, depth + 1)).first;
        out += it->second;
    }
    out += "\n";
    for (int i = 0; i < depth; ++i) out += "    ";
    out += "</";
    out += Value();
    out += ">";
    std::fwrite(out.data(), 1, out.size(), file);
}

PvrxPrintedRoot* PvrxPrintedRoot::Adopt(TiXmlDocument& doc, TiXmlElement* plain) {
    if (!plain) return nullptr;
    if (auto* done = dynamic_cast<PvrxPrintedRoot*>(plain)) return done;
    TiXmlNode* placed = doc.ReplaceChild(plain, PvrxPrintedRoot(*plain));
    return placed ? dynamic_cast<PvrxPrintedRoot*>(placed) : nullptr;
}

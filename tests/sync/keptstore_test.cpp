// A store kept as its entries' texts saves what a TinyXML document of the same file, changed
// the same way, saves: for files in the saved layout, in any other layout, and of other
// shapes (comments, texts, other elements, CDATA beside the entries); and it reads each
// entry's attributes as the document does.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "sync/XmlKeptStore.h"
#include "sync/XmlStore.h"
#include "tests/sync/StoreTestUtil.h"

using namespace storetest;

namespace {

// Each combination of a file body and a change runs through two models of the same store: a
// TinyXML document, and a GuidexXmlKeptStore that is addressed by slot number. Both load the same
// file, are compared attribute by attribute, take the same change, and must then give identical
// bytes. The document is the reference, so an expected text is seldom written out by hand. The
// later tests cover loads without a usable root, a store started from nothing, and thousands of
// repeated changes. One path serves for loading and saving, so the file is written anew before
// each pair of loads.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n";

// The text begins with its own line break and indent and ends without one, so entries can be
// strung together directly after the root's start tag. `more` goes straight behind a closing quote
// and therefore has to begin with a blank.
std::string entry(const std::string& id, const std::string& more = "") {
    return "\n    <velk_data_element endtime=\"2026-07-02 21:45:00 +0200\" jobId=\"" + id +
           "\" jobAction=\"rec\" pvrConfirmed=\"0\"" + more + " />";
}

// One change, made alike to the document's elements and the kept store's slots (both in file
// order).
struct Change {
    // Used only in the trace, to tell which combination failed.
    const char* name;
    std::function<void(std::vector<TiXmlElement*>& elements, TiXmlElement* root)> document;
    std::function<void(GuidexXmlKeptStore& store)> kept;
};

// Takes child elements of any name, since the kept store is expected to hold those as slots too. A
// null root gives an empty list.
std::vector<TiXmlElement*> elementsOf(TiXmlElement* root) {
    std::vector<TiXmlElement*> all;
    for (TiXmlElement* e = root ? root->FirstChildElement() : nullptr; e; e = e->NextSiblingElement())
        all.push_back(e);
    return all;
}

// The n-th live slot.
size_t liveSlot(const GuidexXmlKeptStore& store, size_t n) {
    // The short circuit matters: n counts down only on live slots. With slot 0 removed and slots 1
    // and 2 live, n = 1 passes slot 1 and returns slot 2.
    for (size_t slot = 0; slot < store.Slots(); ++slot)
        if (store.Live(slot) && n-- == 0) return slot;
    // With too few live slots the result is Slots(), one past the last; callers compare against it
    // before they use the slot.
    return store.Slots();
}

// The title holds an ampersand, double quotes, angle brackets and a tab, so both writers have to
// escape it alike.
TiXmlElement newElement() {
    TiXmlElement e("velk_data_element");
    e.SetAttribute("jobId", "new");
    e.SetAttribute("title", "Tom & \"Jerry\" <3>\ttab");
    return e;
}

// Pairs stay in file order, so comparing two lists also checks the order of the attributes.
std::vector<std::pair<std::string, std::string>> attributesOf(const TiXmlElement* e) {
    std::vector<std::pair<std::string, std::string>> all;
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) all.emplace_back(a->Name(), a->Value());
    return all;
}

// The callback gets views; they are copied into strings here, so the list does not depend on how
// long the store keeps its texts.
std::vector<std::pair<std::string, std::string>> attributesOf(const GuidexXmlKeptStore& store, size_t slot) {
    std::vector<std::pair<std::string, std::string>> all;
    store.Attributes(slot, [&](std::string_view name, std::string_view value) { all.emplace_back(name, value); });
    return all;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own temporary
// installation.
class KeptStoreTest : public ::testing::Test {
protected:
    std::string file() const { return inst_.store("seJobDB.xml"); }
    Installation inst_;
};

TEST_F(KeptStoreTest, SavesWhatTheDocumentSavesAfterTheSameChanges) {
    // Each entry departs from the saved layout in its own way: single quotes and blanks around
    // '=', no blank before the closing slash, a doubled blank, a separate end tag, an entity
    // beside a single-quoted value, and a child element.
    const std::string odd = "\n  <velk_data_element  jobId = 'o'\n endtime=\"x\"/>"
                            "\n    <velk_data_element jobId=\"p\"/>\n    <velk_data_element  jobId=\"q\" />"
                            "\n    <velk_data_element jobId=\"r\"></velk_data_element>"
                            "\n    <velk_data_element jobId=\"s\" title=\"say &quot;hi&quot;\" memo='plain' />"
                            "\n    <velk_data_element jobId=\"t\">\n        <c></c>\n    </velk_data_element>";
    // Only the part after the declaration; the loop adds the declaration and the last line break.
    const std::vector<std::pair<const char*, std::string>> files = {
        {"saved layout", "<velk_data>" + entry("1") + entry("2") + entry("3") + "\n</velk_data>"},
        {"other layouts", "<velk_data>" + entry("1") + odd + "<velk_data_element jobId=\"x\"></velk_data_element>" +
                              entry("3") + "</velk_data>"},
        {"references and quotes", "<velk_data>\n    <velk_data_element jobId=\"&#49;\" title='say \"hi\" &amp; &lt;go&gt;' "
                                  "memo=\"a&#10;b&#9;c\" />" + entry("2") + entry("3") + "\n</velk_data>"},
        {"content in an entry", "<velk_data>" + entry("1") +
                                    "\n    <velk_data_element jobId=\"2\">\n        <note>n</note>\n    </velk_data_element>" +
                                    entry("3") + "\n</velk_data>"},
        {"comments beside entries", "<!-- head -->\n<velk_data>" + entry("1") + "\n    <!-- between -->" + entry("2") +
                                        entry("3") + "\n</velk_data>\n<!-- tail -->"},
        {"text beside entries", "<velk_data>loose" + entry("1") + " text " + entry("2") + entry("3") + "</velk_data>"},
        {"CDATA beside entries", "<velk_data><![CDATA[c]]>" + entry("1") + entry("2") + entry("3") + "</velk_data>"},
        {"other elements", "<velk_data><other jobId=\"1\"/>" + entry("2") + "<x/>" + entry("3") + "</velk_data>"},
        {"attributes on the root", "<velk_data version=\"2\" serial=\"7\">" + entry("1") + entry("2") + entry("3") +
                                       "\n</velk_data>"},
        {"a name the writer cannot write", "<velk_data>" + entry("1") + "<velk_data_element\xD7 jobId=\"2\"/>" +
                                               entry("2") + entry("3") + "</velk_data>"},
        {"empty root", "<velk_data />"},
        {"root without entries", "<velk_data>\n</velk_data>"},
    };
    // The two halves of a change carry matching guards: es.size() > 1 on the document corresponds
    // to liveSlot(s, 1) < s.Slots() on the store. For a root without entries both halves then do
    // nothing and the files still have to agree.
    const std::vector<Change> changes = {
        {"nothing", [](auto&, auto) {}, [](auto&) {}},
        {"an attribute set in place",
         [](auto& es, auto) { if (!es.empty()) es[0]->SetAttribute("pvrConfirmed", "1"); },
         [](auto& s) { if (liveSlot(s, 0) < s.Slots()) s.SetAttribute(liveSlot(s, 0), "pvrConfirmed", "1"); }},
        {"an attribute added with quotes and controls",
         [](auto& es, auto) { if (!es.empty()) es.back()->SetAttribute("pvrSetTime", "a \"b\" & 'c'\x01\n"); },
         [](auto& s) {
             // Finds the counterpart of es.back(). Slots() stands for "none": with live slots 0, 1
             // and 2 the walk ends at 2, and with no live slot the change is skipped.
             size_t last = s.Slots();
             for (size_t slot = 0; slot < s.Slots(); ++slot)
                 if (s.Live(slot)) last = slot;
             if (last < s.Slots()) s.SetAttribute(last, "pvrSetTime", "a \"b\" & 'c'\x01\n");
         }},
        {"an entry removed",
         [](auto& es, auto root) { if (es.size() > 1) root->RemoveChild(es[1]); },
         [](auto& s) { if (liveSlot(s, 1) < s.Slots()) s.Remove(liveSlot(s, 1)); }},
        {"every entry removed",
         [](auto& es, auto root) { for (TiXmlElement* e : es) root->RemoveChild(e); },
         [](auto& s) { for (size_t slot = 0; slot < s.Slots(); ++slot) s.Remove(slot); }},
        {"an entry appended",
         [](auto&, auto root) { root->InsertEndChild(newElement()); },
         [](auto& s) { s.Append(newElement()); }},
        {"all of them, an appended entry changed",
         [](auto& es, auto root) {
             // RemoveChild deletes the element, so es[1] dangles from here on and only es[0] may
             // still be used.
             if (es.size() > 1) root->RemoveChild(es[1]);
             if (!es.empty()) es[0]->SetAttribute("pvrConfirmed", "1");
             // InsertEndChild stores a copy and returns it; the later changes must go to that
             // node, as the temporary is gone.
             TiXmlNode* added = root->InsertEndChild(newElement());
             added->ToElement()->SetAttribute("jobId", "renamed");
             added->ToElement()->SetAttribute("extra", "e");
         },
         [](auto& s) {
             // Both slots are looked up before anything is removed. With three entries, asking for
             // the second live slot after the removal would give the third entry.
             const size_t first = liveSlot(s, 0), second = liveSlot(s, 1);
             if (second < s.Slots()) s.Remove(second);
             if (first < s.Slots()) s.SetAttribute(first, "pvrConfirmed", "1");
             // Append hands back the new entry's slot, which the next two calls need.
             const size_t added = s.Append(newElement());
             s.SetAttribute(added, "jobId", "renamed");
             s.SetAttribute(added, "extra", "e");
         }},
    };
    for (const auto& [name, content] : files)
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(name) + ", " + change.name);
            // The previous round left its changed store at this path, so the file has to be put
            // back first.
            writeFile(file(), kDecl + content + "\n");
            TiXmlDocument doc;
            ASSERT_EQ(GuidexLoadResult::Loaded, GuidexXmlLoadDoc(doc, file()));
            GuidexXmlKeptStore store("velk_data", "velk_data_element");
            ASSERT_EQ(GuidexLoadResult::Loaded, store.Load(file()));
            ASSERT_TRUE(store.HasRoot());

            // Both read the same entries.
            std::vector<TiXmlElement*> elements = elementsOf(doc.RootElement());
            size_t live = 0;
            for (size_t slot = 0; slot < store.Slots(); ++slot) {
                ASSERT_TRUE(store.Live(slot));
                // Guards the index below. Should the store hold fewer entries than the document,
                // the count after the loop shows it.
                ASSERT_LT(live, elements.size());
                EXPECT_EQ(attributesOf(elements[live]), attributesOf(store, slot));
                ++live;
            }
            EXPECT_EQ(elements.size(), live);

            // The pointers in `elements` may be dangling after this call and are not read again.
            change.document(elements, doc.RootElement());
            change.kept(store);
            ASSERT_TRUE(GuidexXmlSaveDoc(doc, file().c_str()));
            // Read before the kept store writes to the same path; these are the reference bytes
            // for both comparisons.
            const std::string saved = readFile(file());
            EXPECT_EQ(saved, store.Text().text);
            // And a store saved so reads back as the document does.
            ASSERT_TRUE(GuidexXmlSaveText(file().c_str(), store.Text()));
            GuidexXmlKeptStore again("velk_data", "velk_data_element");
            ASSERT_EQ(GuidexLoadResult::Loaded, again.Load(file()));
            // Loading a saved store and writing it unchanged must give the same bytes again.
            EXPECT_EQ(saved, again.Text().text);
        }
}

// Files that are not a store load as the document loader has them, and a store started anew
// saves an empty root.
TEST_F(KeptStoreTest, LoadsAndStartsAsTheDocumentDoes) {
    // One object goes through all the loads, so each result must hold whatever the load before
    // left in it.
    GuidexXmlKeptStore store("velk_data", "velk_data_element");
    EXPECT_EQ(GuidexLoadResult::Missing, store.Load(file()));
    EXPECT_FALSE(store.HasRoot());
    writeFile(file(), "");
    EXPECT_EQ(GuidexLoadResult::Empty, store.Load(file()));
    // The entry is still open when the root's end tag comes; such a load must leave no slots
    // behind.
    writeFile(file(), kDecl + "<velk_data><velk_data_element jobId=\"1\"></velk_data>");
    EXPECT_EQ(GuidexLoadResult::Damaged, store.Load(file()));
    EXPECT_EQ(0u, store.Slots());
    writeFile(file(), kDecl + "<!-- only a comment -->\n");
    // A file can load and still have no root. AddRoot then supplies one before the first Append,
    // and the comment already read must stay in the saved text.
    EXPECT_EQ(GuidexLoadResult::Loaded, store.Load(file()));
    EXPECT_FALSE(store.HasRoot());
    store.AddRoot();
    store.Append(newElement());
    TiXmlDocument doc;
    ASSERT_EQ(GuidexLoadResult::Loaded, GuidexXmlLoadDoc(doc, file()));
    // The inner call goes to the root copy that the first InsertEndChild returns, so the entry
    // lands inside the document.
    doc.InsertEndChild(TiXmlElement("velk_data"))->InsertEndChild(newElement());
    ASSERT_TRUE(GuidexXmlSaveDoc(doc, file().c_str()));
    EXPECT_EQ(readFile(file()), store.Text().text);

    store.Clear();
    store.AddRoot();
    // Clear drops the comment as well: only the declaration and an empty root remain.
    EXPECT_EQ(kDecl + "<velk_data />\n", store.Text().text);
}

// A long run changes every entry again and again; the texts no entry uses any more are let go
// on the way, and the entries come out as they went in.
TEST_F(KeptStoreTest, EntriesChangedAgainAndAgainSaveAsTheLastChangeLeftThem) {
    std::string content = kDecl + "<velk_data>";
    for (int i = 0; i < 2000; ++i) content += entry(std::to_string(i));
    content += "\n</velk_data>\n";
    writeFile(file(), content);
    GuidexXmlKeptStore store("velk_data", "velk_data_element");
    ASSERT_EQ(GuidexLoadResult::Loaded, store.Load(file()));
    // Ten rounds end with round 9, which is odd and sets "0", the value entry() wrote. The text
    // must therefore equal the original content after 20000 changes.
    for (int round = 0; round < 10; ++round)
        for (size_t slot = 0; slot < store.Slots(); ++slot)
            store.SetAttribute(slot, "pvrConfirmed", round % 2 ? "0" : "1");
    EXPECT_EQ(content, store.Text().text);
    store.Remove(0);
    // Slot 1999 still means the last entry although slot 0 is gone: removal does not renumber the
    // others.
    store.Remove(1999);
    // The closing quote in entry("1") keeps it from matching jobId 10 or 100. The range runs from
    // entry 1 up to the start of entry 1999, so it holds entries 1 to 1998.
    const size_t from = content.find(entry("1")), to = content.find(entry("1999"));
    EXPECT_EQ(kDecl + "<velk_data>" + content.substr(from, to - from) + "\n</velk_data>\n", store.Text().text);
}

}  // namespace

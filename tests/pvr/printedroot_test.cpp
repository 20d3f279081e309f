// Saving the extension's XML files through a root that keeps its entries' printed text: the
// bytes stay exactly what TinyXML prints, before and after entries change, go or come.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <tinyxml.h>

#include "tray/pvr/PvrxXml.h"

namespace {

// Goes through the same SaveFile(FILE*) call that prints to a real file, so a comparison of two
// results covers every byte.
std::string Saved(const TiXmlDocument& doc) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* memory = ::open_memstream(&buffer, &size);
    doc.SaveFile(memory);
    // open_memstream brings buffer and size up to date only on a flush or close, so the stream is
    // closed before the string is built. The buffer then belongs to the caller, hence the free
    // after the copy.
    std::fclose(memory);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// What the document prints, once through a printed root and once plainly.
void ExpectSameBytes(TiXmlDocument& doc, const char* step) {
    TiXmlDocument plain;
    plain.Parse(Saved(doc).c_str());
    TiXmlDocument reference;
    // The reference gets the same nodes in the same order, but its root is copied into a plain
    // TiXmlElement first. InsertEndChild clones what it is given, so the reference is printed by
    // TinyXML alone, without any kept text.
    for (const TiXmlNode* n = doc.FirstChild(); n; n = n->NextSibling()) {
        if (n == doc.FirstChildElement()) {
            reference.InsertEndChild(TiXmlElement(*n->ToElement()));
            continue;
        }
        reference.InsertEndChild(*n);
    }
    EXPECT_EQ(Saved(doc), Saved(reference)) << step;
}

struct FileCase {
    const char* name;
    const char* text;
};
// GoogleTest finds this overload by argument lookup and shows the case name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class PrintedRoot : public ::testing::TestWithParam<FileCase> {};

TEST_P(PrintedRoot, SavesWhatTinyXmlPrintsThroughEveryChange) {
    TiXmlDocument doc;
    doc.Parse(GetParam().text);
    ASSERT_FALSE(doc.Error()) << doc.ErrorDesc();
    const std::string before = Saved(doc);
    PvrxPrintedRoot* root = PvrxPrintedRoot::Adopt(doc, doc.FirstChildElement());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Saved(doc), before) << "adopted";
    // Nothing changed since the save before, so this one can come from kept text and must still
    // match.
    EXPECT_EQ(Saved(doc), before) << "printed again from what it kept";

    TiXmlElement added(kPvrxXmlEntry);
    // The values hold an ampersand, angle brackets, both kinds of quotes, a tab and a two-byte
    // UTF-8 letter, so escaping is compared as well.
    added.SetAttribute("jobId", "new & <odd> \"one\"");
    added.SetAttribute("title", "Caf\xc3\xa9 \t'x'");
    root->InsertEndChild(added);
    ExpectSameBytes(doc, "appended");

    // The entry just appended makes this branch run for every case. With EmptyRoot, the first
    // entry is that new one, so its removal leaves the root empty again before the last append.
    if (TiXmlElement* first = root->FirstChildElement()) {
        // SetAttribute acts on the child and does not pass through the root, so the root is told
        // first to drop the text it kept for that entry. Without this, the save could print the
        // old attributes.
        root->Forget(first);
        first->SetAttribute("pvrConfirmed", "1");
        ExpectSameBytes(doc, "changed in place");
        // The comparison in between saved the document and may have kept the entry's text anew, so
        // it is dropped again before the node goes away.
        root->Forget(first);
        root->RemoveChild(first);
        ExpectSameBytes(doc, "removed");
    }
    TiXmlElement again(kPvrxXmlEntry);
    again.SetAttribute("jobId", "again");
    root->InsertEndChild(again);
    ExpectSameBytes(doc, "appended after a removal");
    EXPECT_EQ(PvrxPrintedRoot::Adopt(doc, root), root) << "adopted once";
}

INSTANTIATE_TEST_SUITE_P(
    Files, PrintedRoot,
    ::testing::Values(
        FileCase{"Entries", "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<velk_data>\n"
                            "    <velk_data_element jobId=\"1\" jobAction=\"rec\" title=\"A &amp; B\" />\n"
                            "    <velk_data_element jobId=\"2\" jobAction=\"delete\" title=\"&quot;Q&quot;\" />\n"
                            "</velk_data>\n"},
        FileCase{"EmptyRoot", "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<velk_data />\n"},
        FileCase{"RootWithTextOnly", "<velk_data>some text</velk_data>"},
        FileCase{"RootAttributesCommentsAndNesting",
                 "<?xml version=\"1.0\" ?>\n<!-- kept by hand -->\n<velk_data owner=\"x&lt;y\" v=\"2\">\n"
                 "<!-- first -->\n<velk_data_element jobId=\"1\"><inner a=\"b\">t</inner></velk_data_element>\n"
                 "text between<velk_data_element jobId=\"3\" />\n</velk_data>\n<!-- after -->\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

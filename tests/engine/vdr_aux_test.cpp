// Our element in a VDR timer's aux field: read among other plugins' elements, written without
// touching theirs, and a uid that could break the field or the SVDRP line is escaped.
#include <gtest/gtest.h>

#include "engine/vdr/VdrAux.h"

using engine::vdr::AuxWithJobId;
using engine::vdr::JobIdFromAux;

namespace {

struct AuxCase {
    const char* aux;
    const char* uid;  // what JobIdFromAux reads
};

TEST(VdrAux, ReadsOurElementAmongOthers) {
    for (const AuxCase& c : {
             AuxCase{"", ""},
             AuxCase{"<velkforpc><uid>4711</uid></velkforpc>", "4711"},
             AuxCase{"<epgsearch><channel>1 - Das Erste</channel><searchtimer>Tatort</searchtimer></epgsearch>"
                     "<velkforpc><uid>4711</uid></velkforpc>",
                     "4711"},
             AuxCase{"<velkforpc><uid>9</uid></velkforpc><pin-plugin><protected>yes</protected></pin-plugin>", "9"},
             AuxCase{"<velkforpc><uid>a&lt;b&amp;c&gt;&#x0A;</uid></velkforpc>", "a<b&c>\n"},
             AuxCase{"<epgsearch><uid>1</uid></epgsearch>", ""},    // another plugin's uid
             AuxCase{"<velkforpc><uid>1</uid>", ""},                // not closed
             AuxCase{"<velkforpc></velkforpc>", ""},                // no uid
             AuxCase{"<velkforpc><uid>a&b</uid></velkforpc>", ""},  // a stray '&'
             AuxCase{"<velkforpc><uid>a&#x00;</uid></velkforpc>", ""},
             AuxCase{"free text: with a colon", ""},
         })
        EXPECT_EQ(JobIdFromAux(c.aux), c.uid) << c.aux;
}

TEST(VdrAux, WritesOursAndLeavesOthersAlone) {
    const std::string epg = "<epgsearch><channel>1</channel></epgsearch>";
    struct Case {
        std::string aux, uid, written;
    };
    for (const Case& c : {
             Case{"", "4711", "<velkforpc><uid>4711</uid></velkforpc>"},
             Case{epg, "4711", epg + "<velkforpc><uid>4711</uid></velkforpc>"},
             Case{"<velkforpc><uid>1</uid></velkforpc>" + epg, "2", "<velkforpc><uid>2</uid></velkforpc>" + epg},
             Case{epg + "<velkforpc><uid>1</uid></velkforpc>", "", epg},
             Case{"", "a<b&c>\r\n", "<velkforpc><uid>a&lt;b&amp;c&gt;&#x0D;&#x0A;</uid></velkforpc>"},
         }) {
        const std::string written = AuxWithJobId(c.aux, c.uid);
        EXPECT_EQ(written, c.written) << c.aux << " + " << c.uid;
        EXPECT_EQ(written.find('\n'), std::string::npos);
        EXPECT_EQ(JobIdFromAux(written), c.uid) << written;
    }
}

}  // namespace

// Definitions turned into the pop-up's HTML by the dictionary's "sametypesequence".
#include "Classes/Utils/DB/DefinitionText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Each case runs definitionHtml on raw definition bytes and a sametypesequence, and the type
// letter alone decides the treatment. 'h' passes markup through with the surrounding whitespace
// trimmed. 'm' escapes "<" and "&" and turns "\n", "\r" and "\n\r" each into one break. 't' is
// copied as is. 'g' keeps a few pango tags, drops unknown ones and rewrites span attributes as
// CSS. For example, size "12288" is in 1024ths of a point, so it becomes 12pt, while a bare "3" is
// dropped.
TEST(DefinitionTextTest, TheTypeDecidesWhetherATextIsMarkup) {
    struct Case {
        const char* story;
        std::string data;
        std::string sameTypeSequence;
        std::string html;
    };
    // Cases built with the "s" literal carry NULs, which end every field but the last. A 'W' field
    // starts with a four-byte big-endian length and adds nothing to the HTML. With length 3 the
    // "wav" bytes are skipped, but length 9 runs past the three bytes left, which empties the
    // result. Fields are joined with "<br />", and a missing second field leaves only the first.
    const std::vector<Case> cases = {
        // WordNet's HTML: breaks inside an entry that does not begin with "<" stay markup.
        {"html", "n 1: a feline<br />2: a person", "h", "n 1: a feline<br />2: a person"},
        {"html trimmed", "  <b>cat</b>\n", "h", "<b>cat</b>"},
        {"plain", "x < y & <b>z</b>", "m", "x &lt; y &amp; &lt;b&gt;z&lt;/b&gt;"},
        {"plain line ends", "a\n\rb\rc\nd", "m", "a<br />b<br />c<br />d"},
        {"phonetic", "k\xc3\xa6t", "t", "k\xc3\xa6t"},
        {"header with CR", "<i>x</i>", "h\r", "<i>x</i>"},
        {"pango tags", "<b>cat</b> <i>n</i>\n<u>pet</u> &amp; <tt>x</tt>", "g",
         "<b>cat</b> <i>n</i><br /><u>pet</u> &amp; <tt>x</tt>"},
        {"pango span", "<span foreground=\"blue\" weight=\"bold\" style=\"italic\">k</span>", "g",
         "<span style=\"color:blue; font-weight:bold; font-style:italic\">k</span>"},
        {"pango span size", "<span size=\"x-large\" underline=\"single\" strikethrough=\"true\">k</span>",
         "g",
         "<span style=\"font-size:x-large; text-decoration:underline; "
         "text-decoration:line-through\">k</span>"},
        {"pango sizes", "<span size=\"12288\">a</span><span size=\"9pt\">b</span><span size=\"3\">c</span>",
         "g", "<span style=\"font-size:12pt\">a</span><span style=\"font-size:9pt\">b</span><span>c</span>"},
        {"pango unknown tag and quote", "<markup>it&apos;s</markup>", "g", "it&#39;s"},
        {"pango attribute cannot escape", "<span color='red\" onclick=\"x'>k</span>", "g",
         "<span style=\"color:red onclick=x\">k</span>"},
        {"pango unclosed", "a <b", "g", "a &lt;b"},
        {"two fields", "k\xc3\xa6t\0a small <cat>"s, "tm", "k\xc3\xa6t<br />a small &lt;cat&gt;"},
        {"phonetic and html", "k\xc3\xa6t\0<b>cat</b>"s, "th", "k\xc3\xa6t<br /><b>cat</b>"},
        {"sound skipped", "\0\0\0\x03wav<b>cat</b>"s, "Wh", "<b>cat</b>"},
        {"sound cut short", "\0\0\0\x09wav"s, "Wh", ""},
        {"field missing", "only one", "tm", "only one"},
        {"empty", "", "m", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(definitionHtml(c.data, c.sameTypeSequence), c.html) << c.story;
}

// 't' ends at the NUL after "abc". 'W' reads the length 0x00000002 and takes "xy". The final 'm'
// field needs no terminator and takes the rest, "def".
TEST(DefinitionTextTest, SplitsFieldsByTheSequence) {
    const std::string data = "abc\0\0\0\0\x02xy"
                             "def"s;
    const auto fields = definitionFields(data, "tWm");
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].type, 't');
    EXPECT_EQ(fields[0].data, "abc");
    EXPECT_EQ(fields[1].type, 'W');
    EXPECT_EQ(fields[1].data, "xy");
    EXPECT_EQ(fields[2].data, "def");
}

} // namespace

/*
 * Tests how HTMLRenderer and text::renderHTML turn HTML into an AttributedString. It covers inline
 * and document styles with a size multiplier, page look taken from the body, whitespace and block
 * rules, links, image, video and frame attachments, paragraph styles and malformed input. One test
 * installs libxml2 input callbacks and an entity loader that record and refuse every open, and a
 * loopback listener, to show that rendering fetches nothing. Options build the defaults that
 * document styles then override.
 */
#include "Platform/Text/HTMLRenderer.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using text::AttributedString;
using text::HTMLRenderer;
using text::Range;

std::string utf8(const AttributedString& s) {
    return s.utf8();
}

// The default text colour in storyletOptions; tests compare against it to show where document
// colour does or doesn't win.
const gfx::Color kGrey = gfx::Color::rgb255(49, 49, 49);

// Defaults of a 12-point base scaled by multiplier, a Georgia family and kGrey text.
HTMLRenderer::Options storyletOptions(double multiplier) {
    HTMLRenderer::Options o;
    o.textSizeMultiplier = multiplier;
    o.defaultFontFamily = "Georgia";
    o.defaultTextColor = kGrey;
    return o;
}

TEST(HTMLRenderer, InlineStylesAtTheRightRanges) {
    const auto s = text::renderHTML("<p>Hello <b>world</b> &amp; <i>friends</i></p>", storyletOptions(1.6));
    ASSERT_EQ(utf8(s), "Hello world & friends");
    struct Case {
        Range range;
        bool bold, italic;
    };
    // Offsets in "Hello world & friends": "Hello " is 0 to 6, "world" 6 to 11, " & " 11 to 14 and
    // "friends" 14 to 21. Each effective range must match exactly, so each style ends at its tag.
    const Case cases[] = {
        {{0, 6}, false, false}, {{6, 5}, true, false}, {{11, 3}, false, false}, {{14, 7}, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range.describe());
        Range effective;
        const auto& a = s.attributesAt(c.range.location, &effective);
        EXPECT_EQ(effective, c.range);
        ASSERT_TRUE(a.font);
        EXPECT_EQ(a.font->isBold(), c.bold);
        EXPECT_EQ(a.font->isItalic(), c.italic);
        EXPECT_EQ(a.font->family(), "Georgia");
        // The base size of 12 is scaled by the multiplier, giving 19.2.
        EXPECT_NEAR(a.font->pointSize(), 12 * 1.6, 1e-9);
        EXPECT_EQ(a.color, kGrey);
    }
}

TEST(HTMLRenderer, DocumentStylesWinOverDefaults) {
    const auto s = text::renderHTML(
        "<span style=\"color:#ff0000; font-size:10px; font-family:'Trebuchet MS', sans-serif\">a</span>"
        "<span style='font-size:2em'>b</span><font color=blue face=Courier size=5>c</font>"
        "<span style=\"color: rgb(0, 128, 0); font-weight: 700; font-style: italic\">d</span>",
        storyletOptions(2));
    ASSERT_EQ(utf8(s), "abcd");
    const auto& a = s.attributesAt(0);
    EXPECT_EQ(a.color, gfx::Color(1, 0, 0));
    EXPECT_EQ(a.font->family(), "Trebuchet MS");
    EXPECT_NEAR(a.font->pointSize(), 20, 1e-9);                 // pixels are multiplied too
    EXPECT_NEAR(s.attributesAt(1).font->pointSize(), 48, 1e-9); // 2em of the multiplied default
    EXPECT_EQ(s.attributesAt(1).color, kGrey);
    EXPECT_EQ(s.attributesAt(2).color, gfx::Color(0, 0, 1));
    EXPECT_EQ(s.attributesAt(2).font->family(), "Courier");
    // With a multiplier of 2 the base is 24, and legacy size 5 is one and a half times that.
    EXPECT_NEAR(s.attributesAt(2).font->pointSize(), 24 * 1.5, 1e-9);
    EXPECT_EQ(s.attributesAt(3).color, gfx::Color::rgb255(0, 128, 0));
    EXPECT_TRUE(s.attributesAt(3).font->isBold());
    EXPECT_TRUE(s.attributesAt(3).font->isItalic());
}

TEST(HTMLRenderer, TheBodyTellsThePageItsBackgroundAndMargins) {
    using text::PageLook;
    struct Case {
        const char* name;
        const char* html;
        PageLook look;
    };
    // Builds an expected PageLook; empty optionals and an empty image string mean the body asked
    // for nothing.
    auto look = [](std::optional<gfx::Color> color, std::string image, std::optional<double> top,
                   std::optional<double> right, std::optional<double> bottom, std::optional<double> left) {
        PageLook l;
        l.backgroundColor = color;
        l.backgroundImage = std::move(image);
        l.marginTop = top;
        l.marginRight = right;
        l.marginBottom = bottom;
        l.marginLeft = left;
        return l;
    };
    // A two-value margin shorthand sets top and bottom to the first value and right and left to
    // the second. The url() form may be quoted or bare. Legacy bgcolor and background attributes
    // feed the same fields.
    const Case cases[] = {
        {"nothing asked", "<body><p>a</p></body>", {}},
        {"picture and top margin",
         "<body style=\"background: url(reader_bg.png); margin-top: 50px\">a</body>",
         look(std::nullopt, "reader_bg.png", 50, std::nullopt, std::nullopt, std::nullopt)},
        {"quoted picture, colour",
         "<body style=\"background-image: url('a b.png'); background-color: #00ff00\">a</body>",
         look(gfx::Color(0, 1, 0), "a b.png", std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
        {"background colour alone", "<body style=\"background: #ff0000\">a</body>",
         look(gfx::Color(1, 0, 0), "", std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
        {"margin shorthand of two", "<body style=\"margin: 10px 20px\">a</body>",
         look(std::nullopt, "", 10, 20, 10, 20)},
        {"margin shorthand of four", "<body style=\"margin: 1px 2px 3px 4px\">a</body>",
         look(std::nullopt, "", 1, 2, 3, 4)},
        {"older attributes", "<body bgcolor=\"#0000ff\" background=\"tile.png\">a</body>",
         look(gfx::Color(0, 0, 1), "tile.png", std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
        {"a fragment has no body look", "<p style=\"margin-top: 9px\">a</p>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageLook got;
        got.marginTop = 123; // every render starts afresh
        const auto s = HTMLRenderer().render(c.html, got);
        EXPECT_EQ(got, c.look);
        EXPECT_FALSE(s.attributesAt(0).backgroundColor) << "the body's colour is the page's, not the text's";
    }

    // The body's font reaches its text.
    const auto s =
        text::renderHTML("<body style=\"font-family: Helvetica, sans-serif; font-size: 36px\">a</body>");
    EXPECT_EQ(s.attributesAt(0).font->family(), "Helvetica");
    EXPECT_NEAR(s.attributesAt(0).font->pointSize(), 36, 1e-9);
}

// Legacy font sizes are levels 1-7 around the base level 3; a step of any length clamps to them
// (a step past the int range once wrapped round to the smallest size).
TEST(HTMLRenderer, LegacyFontSizesClampToTheSevenLevels) {
    struct Case {
        const char* size;
        double factor;
    };
    // Level 3 is factor 1. "+1" is level 4 (1.125) and "5" is 1.5. Levels past 7 or below 1,
    // including signed values too long for an int, clamp to 3.0 or 0.625. A bare "+" stays at the
    // base. "4px" reads as level 4. "junk" gives the level-1 factor, like "0".
    const Case cases[] = {
        {"+1", 1.125},
        {"-1", 0.8125},
        {"5", 1.5},
        {"7", 3.0},
        {"99", 3.0},
        {"0", 0.625},
        {"+2147483647", 3.0},
        {"+99999999999999999999", 3.0},
        {"-2147483648", 0.625},
        {"-99999999999", 0.625},
        {"+", 1.0},
        {"4px", 1.125},
        {"junk", 0.625},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const auto s =
            text::renderHTML(std::string("<font size=\"") + c.size + "\">x</font>", storyletOptions(1.6));
        ASSERT_EQ(utf8(s), "x");
        ASSERT_TRUE(s.attributesAt(0).font);
        EXPECT_NEAR(s.attributesAt(0).font->pointSize(), 12 * 1.6 * c.factor, 1e-9);
    }
}

TEST(HTMLRenderer, WhitespaceBlocksAndBreaks) {
    struct Case {
        const char* html;
        const char16_t* text;
    };
    // A run of collapsed whitespace becomes one space, and leading whitespace is dropped. A block
    // boundary gives "\n", and <br> and newlines inside <pre> give U+2028. Empty paragraphs add no
    // separator. Table cells are joined by a space and rows by "\n". A whitespace-only document
    // renders empty.
    const Case cases[] = {
        {"a  \n\t b", u"a b"},
        {"<p>a</p><p>b</p>", u"a\nb"},
        {"<p> a </p>\n\n<p>\n b \n</p>", u"a\nb"},
        {"a<br>b", u"a\u2028b"},
        {"Hello.  <br /><br />World", u"Hello.\u2028\u2028World"},
        {"<div>a<p>b</p>c</div>", u"a\nb\nc"},
        {"<p>a</p><p></p><p>b</p>", u"a\nb"},
        {"  leading and trailing  ", u"leading and trailing "},
        {"<em>(MUSIC) </em>", u"(MUSIC) "},
        {"<pre>a\n  b</pre>", u"a\u2028  b"},
        {"&lt;tag&gt; &amp; caf&eacute; &nbsp;x", u"<tag> & caf\u00e9 \u00a0x"},
        {"<ul><li>one</li><li>two</li></ul>", u"\u2022 one\n\u2022 two"},
        {"<ol><li>x</li><li>y</li></ol>", u"1. x\n2. y"},
        {"<h1>Title</h1>Body", u"Title\nBody"},
        {"<b>a</b> <i>b</i>", u"a b"},
        {"a<span style='display:none'>hidden</span>b", u"ab"},
        {"<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>", u"1 2\n3"},
        {"", u""},
        {"   ", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(text::renderHTML(c.html).string(), std::u16string(c.text));
    }
}

TEST(HTMLRenderer, ScriptsStylesAndHeadAreNotText) {
    const auto s = text::renderHTML(
        "<html><head><title>T</title><style>p { color: red }</style>"
        "<script>document.write('INJECTED')</script></head>"
        "<body><script type='text/javascript'>var x = 'INJECTED';</script><p>kept</p>"
        "<noscript>no</noscript><iframe src='http://127.0.0.1:9/'>frame</iframe></body></html>");
    // Only the body's paragraph text survives. Head, style, script, noscript and iframe content
    // produce no characters.
    EXPECT_EQ(utf8(s), "kept");
}

TEST(HTMLRenderer, LinksCarryTheirHref) {
    HTMLRenderer::Options o;
    const auto s =
        text::renderHTML("go <a href=\"http://example.com/a?b=1&amp;c=2\">there <b>now</b></a>.", o);
    ASSERT_EQ(utf8(s), "go there now.");
    EXPECT_FALSE(s.attributesAt(0).link);
    // Index 3 is in "there", 9 is the bold "now" and 11 is its last letter. Index 12, the full
    // stop after the link, must carry no link.
    for (std::size_t i : {3u, 9u, 11u}) {
        const auto& a = s.attributesAt(i);
        ASSERT_TRUE(a.link) << i;
        EXPECT_EQ(*a.link, "http://example.com/a?b=1&c=2");
        EXPECT_EQ(a.underline, text::Underline::Single);
        EXPECT_EQ(a.color, *o.linkColor);
    }
    EXPECT_TRUE(s.attributesAt(9).font->isBold());
    EXPECT_FALSE(s.attributesAt(12).link);

    o.linkColor.reset();
    o.underlineLinks = false;
    // With linkColor reset, the link falls back to black. With underlineLinks off, it has no
    // underline.
    const auto plain = text::renderHTML("<a href=x>y</a>", o);
    EXPECT_EQ(plain.attributesAt(0).color, gfx::Color::black());
    EXPECT_EQ(plain.attributesAt(0).underline, text::Underline::None);
}

TEST(HTMLRenderer, ImagesAndVideosBecomeAttachments) {
    const auto s = text::renderHTML(
        "before <img src=\"pics/a.png\" width=\"40\" height=\"30\" alt=\"A\"> mid "
        "<video poster=p.jpg style=\"width:320px;height:180px\"><source src=\"movie.mp4\"></video> after");
    // Each element takes one U+FFFC: the image at index 7, after "before ", and the video at 13,
    // after " mid ".
    ASSERT_EQ(s.string(), u"before \uFFFC mid \uFFFC after");
    const auto& img = s.attributesAt(7).attachment;
    ASSERT_TRUE(img);
    EXPECT_EQ(img->kind, text::TextAttachment::Kind::Image);
    EXPECT_EQ(img->source, "pics/a.png");
    EXPECT_EQ(img->size, gfx::Size(40, 30));
    EXPECT_EQ(img->attributes.at("alt"), "A");
    // The attachment records the source but holds no loaded image.
    EXPECT_FALSE(img->image);
    const auto& video = s.attributesAt(13).attachment;
    ASSERT_TRUE(video);
    EXPECT_EQ(video->kind, text::TextAttachment::Kind::Video);
    EXPECT_EQ(video->source, "movie.mp4");
    EXPECT_EQ(video->size, gfx::Size(320, 180));
    // Other attributes of the element are kept by name, as the poster is here.
    EXPECT_EQ(video->attributes.at("poster"), "p.jpg");
    EXPECT_FALSE(s.attributesAt(8).attachment);
}

// Frames are dropped unless the owner of the text asks for them; asked for, each is an embedded
// frame (the platform's type 2) with its address and size, a browser's 300 x 150 when it gives none.
TEST(HTMLRenderer, FramesBecomeAttachmentsOnlyWhenAskedFor) {
    const std::string html =
        "a <iframe src=\"http://v.example/embed/1\" width=\"280\" height=\"158\" "
        "allowfullscreen>fallback</iframe> b <iframe src=\"http://v.example/2\"></iframe>";
    // Without embeddedFrames, no U+FFFC appears for either iframe.
    EXPECT_EQ(text::renderHTML(html).string().find(u'\uFFFC'), std::u16string::npos);
    HTMLRenderer::Options options;
    options.embeddedFrames = true;
    const auto s = text::renderHTML(html, options);
    ASSERT_EQ(s.string(), u"a \uFFFC b \uFFFC");
    struct Case {
        std::size_t at;
        const char* source;
        gfx::Size size;
    };
    for (const Case& c :
         {Case{2, "http://v.example/embed/1", {280, 158}}, Case{6, "http://v.example/2", {300, 150}}}) {
        SCOPED_TRACE(c.source);
        const auto& frame = s.attributesAt(c.at).attachment;
        ASSERT_TRUE(frame);
        EXPECT_EQ(int(frame->kind), 2);
        EXPECT_EQ(frame->source, c.source);
        EXPECT_EQ(frame->size, c.size);
    }
    // Attribute names without a value, such as allowfullscreen, are still recorded.
    EXPECT_EQ(s.attributesAt(2).attachment->attributes.count("allowfullscreen"), 1u);
}

// Everything libxml2 would open goes through its input callbacks and entity loader; these record
// any attempt and refuse it.
std::vector<std::string>& openAttempts() {
    // Function-local static, so the callbacks (plain function pointers with no user data) can
    // append to it across calls.
    static std::vector<std::string> attempts;
    return attempts;
}
// As the match callback it logs every URI and returns 0, so libxml2 never treats the URI as one it
// can open through this set of callbacks.
int recordMatch(const char* uri) {
    openAttempts().push_back(uri ? uri : "");
    return 0;
}
void* neverOpen(const char*) {
    return nullptr;
}
int neverRead(void*, char*, int) {
    return -1;
}
int neverClose(void*) {
    return 0;
}
// Logs each external entity libxml2 asks for and returns no input, so the entity is never loaded.
xmlParserInputPtr recordEntity(const char* url, const char*, xmlParserCtxtPtr) {
    openAttempts().push_back(url ? url : "");
    return nullptr;
}

TEST(HTMLRenderer, FetchesAndRunsNothing) {
    // A listener on the loopback: any fetch of the document's resources would connect to it.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // Port 0 in a zeroed address lets the system pick a free port, which getsockname then reads
    // back into addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    // Non-blocking, so the accept at the end returns at once with EAGAIN or EWOULDBLOCK when
    // nothing connected, instead of hanging.
    fcntl(listener, F_SETFL, O_NONBLOCK);
    const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

    // Cleared first because the log is static and would keep entries from earlier use.
    openAttempts().clear();
    ASSERT_GE(xmlRegisterInputCallbacks(recordMatch, neverOpen, neverRead, neverClose), 0);
    const xmlExternalEntityLoader previousLoader = xmlGetExternalEntityLoader();
    // The previous loader is saved so it can be restored after the render.
    xmlSetExternalEntityLoader(recordEntity);

    // Every place the document could load from points at the listener: the DTD, a stylesheet, a
    // script, a base href, images, a video, script-written markup, an iframe and an object. One
    // image uses a file URL.
    const std::string html = "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"" + base +
                             "/dtd\">"
                             "<html><head><link rel=stylesheet href='" +
                             base +
                             "/style.css'>"
                             "<script src='" +
                             base + "/script.js'></script><base href='" + base +
                             "/'></head><body>"
                             "<p>text <img src='" +
                             base +
                             "/image.png' width=10 height=10>"
                             "<img src='file:///etc/passwd'><video src='" +
                             base +
                             "/v.mp4'></video></p>"
                             "<script>document.write('<img src=\"" +
                             base +
                             "/written.png\">'); INJECTED</script>"
                             "<iframe src='" +
                             base + "/frame'></iframe><object data='" + base +
                             "/obj'></object>"
                             "</body></html>";
    const auto s = text::renderHTML(html);

    // Restored before any expectation runs, so a failed check can't leave the recording hooks
    // installed for later tests.
    xmlSetExternalEntityLoader(previousLoader);
    xmlPopInputCallbacks();

    // Two images and the video become attachments. Scripts, the iframe (frames are off by default)
    // and the object add no text.
    EXPECT_EQ(s.string(), u"text \uFFFC\uFFFC\uFFFC");
    EXPECT_EQ(s.attributesAt(5).attachment->source, base + "/image.png");
    // The file URL is only copied into the attachment as its source; the empty log below shows
    // that nothing was opened.
    EXPECT_EQ(s.attributesAt(6).attachment->source, "file:///etc/passwd");
    EXPECT_TRUE(openAttempts().empty()) << openAttempts().front();
    // An accepted connection would mean something fetched from the listener; it is closed if one
    // shows up.
    const int conn = accept(listener, nullptr, nullptr);
    EXPECT_LT(conn, 0);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
    if (conn >= 0) close(conn);
    close(listener);
}

TEST(HTMLRenderer, BadInputNeverFails) {
    // 3000 opening angle brackets followed by a tag, and 2000 unclosed nested spans, test deep and
    // broken nesting.
    const std::string deep = std::string(3000, '<') + "b>" + "x";
    std::string nested;
    for (int i = 0; i < 2000; ++i)
        nested += "<span>";
    nested += "deep";
    const std::string cases[] = {
        "<",
        "<<<>>>",
        "<p",
        "</p></p>text",
        "<b><i>x</b></i>y",
        std::string("a\0b", 3),
        "bad \xff\xfe bytes \xc3",
        deep,
        nested,
        "<img>",
        "<video></video>",
        "<a>no href</a>",
        "<span style=';;:;color:;font-size:-5px;font-size:abc'>s</span>",
        "<font size=99 color=nonsense>f</font>",
    };
    // The only check for each case is the run invariant: their lengths add up to the string's
    // length.
    for (const auto& c : cases) {
        const auto s = text::renderHTML(c);
        std::size_t covered = 0;
        for (const auto& r : s.runs())
            covered += r.range.length;
        EXPECT_EQ(covered, s.length());
    }
    // A lone invalid byte becomes U+FFFD.
    EXPECT_EQ(text::renderHTML("bad \xff bytes").string(), u"bad \uFFFD bytes");
    // An embedded NUL is dropped, not carried into the text.
    EXPECT_EQ(text::renderHTML(std::string("a\0b", 3)).string(), u"ab");
}

TEST(HTMLRenderer, TimedTextFragments) {
    // Plain timed text turned into HTML, as the reader does; an italic group rendered on its own.
    const auto s = text::renderHTML("[00:01.00] Hello. <br /><br />[00:02.50] (MUSIC)", storyletOptions(1.6));
    // Two <br /> tags give two U+2028 separators, and the spaces before them collapse away.
    EXPECT_EQ(s.string(), u"[00:01.00] Hello.\u2028\u2028[00:02.50] (MUSIC)");
    const auto em = text::renderHTML("<em>(MUSIC)</em>", storyletOptions(1.6));
    EXPECT_EQ(utf8(em), "(MUSIC)");
    EXPECT_TRUE(em.attributesAt(0).font->isItalic());
    EXPECT_EQ(em.attributesAt(0).color, kGrey);
}

TEST(HTMLRenderer, DefinitionsInWhite) {
    HTMLRenderer::Options o;
    o.textSizeMultiplier = 1.2;
    o.defaultFontFamily = "Georgia";
    o.defaultTextColor = gfx::Color::white();
    const auto s = text::renderHTML("<b>cat</b> n. a small animal", o);
    EXPECT_EQ(utf8(s), "cat n. a small animal");
    EXPECT_EQ(s.attributesAt(5).color, gfx::Color::white());
    // The multiplier 1.2 on the 12-point base gives 14.4 for the plain text after the bold word.
    EXPECT_NEAR(s.attributesAt(5).font->pointSize(), 14.4, 1e-9);
    EXPECT_TRUE(s.attributesAt(0).font->isBold());
}

TEST(HTMLRenderer, ParagraphStyles) {
    const auto s = text::renderHTML("<p align=center>c</p><p style='text-align:right'>r</p><p>n</p>");
    ASSERT_EQ(utf8(s), "c\nr\nn");
    EXPECT_EQ(s.attributesAt(0).paragraphStyle->alignment, text::TextAlignment::Center);
    // Index 1 is the "\n" after "c", and it carries the first paragraph's style.
    EXPECT_EQ(s.attributesAt(1).paragraphStyle->alignment, text::TextAlignment::Center); // its separator
    EXPECT_EQ(s.attributesAt(2).paragraphStyle->alignment, text::TextAlignment::Right);
    // Index 4 is "n", a paragraph with no alignment set, so it gets the natural alignment and
    // still a positive paragraph spacing.
    EXPECT_EQ(s.attributesAt(4).paragraphStyle->alignment, text::TextAlignment::Natural);
    EXPECT_GT(s.attributesAt(4).paragraphStyle->paragraphSpacing, 0);
}

} // namespace

// Online-dictionary links from outside: a registration link (from another application or a tapped
// link of the settings web page) split into its title and template, and a word filled into a web
// template. The input is the link, then a word on the line after "--8<--". What must hold:
// - a link accepted has a title and a template that the check accepts, and the two put back
//   together give the link's text;
// - a word is data: filled into a web template after its host, it never changes the scheme, the host, the
// port or
//   the query's parameters the template leads to, and the result is one URL.
#include "fuzz/FuzzApp.h"
#include "fuzz/FuzzTarget.h"

#include "Classes/Dictionary/DictSettingHandler.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/URL.h"

namespace {

std::size_t parameterCount(const std::string& query) {
    if (query.empty()) return 0;
    return static_cast<std::size_t>(std::count(query.begin(), query.end(), '&')) + 1;
}

void checkFilled(const std::string& templ, const std::string& word) {
    if (!DictSettingHandler::isWebTemplate(templ)) return;
    // Only where the template has fixed the host: a template may put the word into the host name
    // itself ("http://%@.example.com"), and then the word choosing the host is the template's wish.
    const auto at = templ.find("%@");
    const auto start = templ.find("://");
    if (at == std::string::npos || start == std::string::npos || start > at) return;
    const auto authorityEnd = templ.find_first_of("/?#", start + 3);
    if (authorityEnd == std::string::npos || authorityEnd > at) return;
    const auto plain = DictSettingHandler::makeOpenableURL(templ, "w", false);
    const auto filled = DictSettingHandler::makeOpenableURL(templ, word, false);
    if (!plain || !filled) return;
    const auto a = fnd::URL::parse(*plain);
    const auto b = fnd::URL::parse(*filled);
    if (!a) return; // a template that is no URL even with a plain word
    FUZZ_CHECK(b.has_value(), "the word made the link unreadable: " + *filled);
    FUZZ_CHECK(fnd::equalsIgnoringCase(a->scheme, b->scheme) && a->host == b->host && a->port == b->port,
               "the word changed where the link leads: " + *filled);
    FUZZ_CHECK(parameterCount(a->query) == parameterCount(b->query),
               "the word added a parameter: " + *filled);
    FUZZ_CHECK(a->fragment.empty() == b->fragment.empty(), "the word started a fragment: " + *filled);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantle_fuzz::useApplicationState();
    const auto parts = vantle_fuzz::splitParts(vantle_fuzz::asText(data, size), 2);
    const std::string& link = parts[0];
    const std::string& word = parts[1];

    std::string title, templ;
    if (DictSettingHandler::splitAddDictURL(link, &title, &templ)) {
        FUZZ_CHECK(!title.empty(), "a registration without a title");
        FUZZ_CHECK(DictSettingHandler::checkURLStr(templ), "a template the check refuses: " + templ);
        const std::string prefix = DictSettingHandler::kAddURLTypePrefix;
        const auto text = fnd::percentUnescape(link);
        const std::string unescaped = text ? *text : fnd::percentUnescape(fnd::escapeURL(link)).value_or("");
        FUZZ_CHECK(fnd::equalsIgnoringCase(unescaped.substr(0, prefix.size()), prefix) &&
                       unescaped.substr(prefix.size()) ==
                           title + DictSettingHandler::kAddURLTypeSeparator + templ,
                   "the parts do not give the link back: " + title + " | " + templ);
        if (!word.empty()) checkFilled(templ, word);
    }
    if (!word.empty()) checkFilled(link, word);
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    return {
        joinParts(
            {"ZqVantlePro://addURLType?ZqName=Wiktionary&ZqURL=https://en.wiktionary.org/wiki/%25@", "AT&T"}),
        joinParts({"zqvantlepro://addurltype?zqname=Alc&ZqURL=http://eow.alc.co.jp/search?q=%@&ref=sa",
                   "C#/x?y=1"}),
        joinParts({"ZqVantlePro://addURLType?ZqName=&ZqURL=http://x/%@", "a"}),
        joinParts({"ZqVantlePro://addURLType?ZqName=App&ZqURL=dictapp://lookup?word=%@&back=#r", "word"}),
        joinParts({"http://example.com:8080/define/%@?lang=en", "x@evil.example:1/#frag"}),
    };
}

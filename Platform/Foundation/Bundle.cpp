/*
 * Finds resource files and localized text in a resources folder taken from VANTLE_RESOURCES or a
 * build-time default. A Bundle holds that path and a shared State whose mutex guards the
 * Info.plist (read once, on first use), a language set by setPreferredLanguage, and a cache of
 * parsed .strings tables keyed by language and table name. Text lookups resolve the preferred
 * language first, then try that language's table, then the development language's, then a caller's
 * fallback, and finally the key itself. parseStringsFile turns the bytes of a .strings file
 * (UTF-16 with a byte-order mark, or UTF-8 with or without one) into a key-to-text map through
 * StringsParser.
 */
#include "Platform/Foundation/Bundle.h"

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/Text.h"

#include <cstdlib>
#include <mutex>

#ifndef VANTLE_RESOURCES_DIR
// A relative default, so it is resolved against the working directory when files are opened.
#define VANTLE_RESOURCES_DIR "Resources"
#endif

namespace fnd {

namespace {

constexpr const char* kDevelopmentLanguage = "en";
constexpr const char* kFallbackIdentifier = "vantle";

std::filesystem::path defaultResources() {
    // An empty VANTLE_RESOURCES counts as unset.
    if (const char* r = std::getenv("VANTLE_RESOURCES"); r && *r) return r;
    return VANTLE_RESOURCES_DIR;
}

// "ja_JP.UTF-8" -> "ja"; "C" and "POSIX" say nothing about a language.
std::string languageCode(std::string_view tag) {
    // The code ends at the first of "_-.@": "ja_JP.UTF-8" gives "ja" and "en-US" gives "en"; a tag
    // with none of these is taken whole.
    auto end = tag.find_first_of("_-.@");
    std::string code = toLower(tag.substr(0, end));
    if (code == "c" || code == "posix") return {};
    return code;
}

// Resource names come partly from data files; they must stay inside the resources folder.
bool safeName(std::string_view name) {
    // Absolute names and any ".." segment are refused: "a/b" passes, while "a/../../x" fails.
    if (name.empty() || name.front() == '/') return false;
    for (const auto& part : split(name, "/"))
        if (part == "..") return false;
    return true;
}

} // namespace

struct Bundle::State {
    std::mutex mutex;
    bool infoLoaded = false;
    Dictionary info;
    std::optional<std::string> language;
    std::map<std::pair<std::string, std::string>, std::map<std::string, std::string>> tables;

    // Caller holds the mutex.
    const std::map<std::string, std::string>& table(const std::filesystem::path& root,
                                                    const std::string& lang, const std::string& name) {
        // Tables are cached even when empty, so a missing or unparsable file is read only once.
        // The returned reference stays valid because later emplace calls on a std::map do not move
        // existing nodes.
        auto key = std::make_pair(lang, name);
        auto it = tables.find(key);
        if (it != tables.end()) return it->second;
        std::map<std::string, std::string> entries;
        // setPreferredLanguage does not check its language, so both parts are checked here before
        // they become parts of a path.
        if (safeName(lang) && safeName(name)) {
            if (auto bytes = readFile(root / (lang + ".lproj") / (name + ".strings")); bytes) {
                // A file that fails to parse leaves the whole table empty rather than half filled.
                if (auto parsed = parseStringsFile(*bytes)) entries = std::move(*parsed);
            }
        }
        return tables.emplace(key, std::move(entries)).first->second;
    }
};

Bundle& Bundle::mainBundle() {
    // A function-local static, built on the first call; C++ makes that first construction happen
    // once even across threads.
    static Bundle bundle(defaultResources());
    return bundle;
}

void Bundle::setMainBundlePath(std::filesystem::path resources) {
    Bundle& b = mainBundle();
    b.m_path = std::move(resources);
    // A fresh State drops the Info.plist contents, set language and tables cached from the
    // previous folder.
    b.m_state = std::make_shared<State>();
}

Bundle::Bundle(std::filesystem::path resources)
    : m_path(std::move(resources)), m_state(std::make_shared<State>()) {}

std::optional<std::filesystem::path> Bundle::pathForResource(const std::string& name,
                                                             const std::string& type) const {
    if (!safeName(name) || type.find('/') != std::string::npos) return std::nullopt;
    std::string file = type.empty() ? name : name + "." + type;
    std::string lang = preferredLanguage();
    // The unlocalized file at the top of the folder wins, then the preferred language's .lproj,
    // then the development language's. For example, "BuildSettings" with "plist" is looked up as
    // BuildSettings.plist in each place in turn.
    for (const auto& candidate : {m_path / file, m_path / (lang + ".lproj") / file,
                                  m_path / (std::string(kDevelopmentLanguage) + ".lproj") / file}) {
        if (fileExists(candidate)) return candidate;
    }
    // Resources made at build time (the built-in dictionary, its index template) live in the
    // build tree, not beside the authored ones.
    if (auto generated = generatedResourcesFolder()) {
        // Only the unlocalized name is looked for in the generated folder.
        if (fileExists(*generated / file)) return *generated / file;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> Bundle::generatedResourcesFolder() {
    // The environment variable overrides the compile-time folder; with neither, there is no
    // generated folder.
    if (const char* env = std::getenv("VANTLE_GENERATED_RESOURCES"); env && *env)
        return std::filesystem::path(env);
#ifdef VANTLE_GENERATED_RESOURCES_DIR
    return std::filesystem::path(VANTLE_GENERATED_RESOURCES_DIR);
#else
    return std::nullopt;
#endif
}

const Dictionary& Bundle::infoDictionary() const {
    std::lock_guard lock(m_state->mutex);
    // A missing or non-dictionary Info.plist leaves info empty but still marks it loaded, so it is
    // never read again for this State.
    if (!m_state->infoLoaded) {
        auto plist = readPropertyList(m_path / "Info.plist");
        if (plist && plist->isDictionary()) m_state->info = std::move(*plist->dictionary());
        m_state->infoLoaded = true;
    }
    return m_state->info;
}

std::optional<std::string> Bundle::localizedInfoValue(const std::string& key) const {
    // Resolved before taking the lock, since preferredLanguage locks the same std::mutex, which
    // cannot be locked twice by one thread.
    std::string lang = preferredLanguage();
    {
        std::lock_guard lock(m_state->mutex);
        // When the preferred language is already "en", the same cached table is simply searched
        // twice.
        for (const std::string& l : {lang, std::string(kDevelopmentLanguage)}) {
            const auto& t = m_state->table(m_path, l, "InfoPlist");
            if (auto it = t.find(key); it != t.end()) return it->second;
        }
    }
    // Called after the lock is released, because infoDictionary takes the mutex too.
    return objectForInfoDictionaryKey(key);
}

std::optional<std::string> Bundle::objectForInfoDictionaryKey(const std::string& key) const {
    const Dictionary& info = infoDictionary();
    auto it = info.find(key);
    if (it == info.end()) return std::nullopt;
    return it->second.asString();
}

std::string Bundle::bundleIdentifier() const {
    auto id = objectForInfoDictionaryKey("CFBundleIdentifier");
    // A missing or empty CFBundleIdentifier falls back to "vantle".
    return id && !id->empty() ? *id : std::string(kFallbackIdentifier);
}

std::string Bundle::preferredLanguage() const {
    {
        std::lock_guard lock(m_state->mutex);
        // A set language wins; otherwise the language is worked out again from the environment on
        // every call and never stored.
        if (m_state->language) return *m_state->language;
    }
    std::string code;
    // VANTLE_LANGUAGE comes before LANG. For example, LANG="C" yields an empty code and so "en",
    // while LANG="fr_FR.UTF-8" yields "fr", which is kept only when fr.lproj exists.
    if (const char* v = std::getenv("VANTLE_LANGUAGE"); v && *v) code = languageCode(v);
    if (code.empty()) {
        if (const char* v = std::getenv("LANG"); v && *v) code = languageCode(v);
    }
    // Only a language the resources carry can be preferred; anything else reads English.
    if (code.empty() || !safeName(code) || !isDirectory(m_path / (code + ".lproj")))
        code = kDevelopmentLanguage;
    return code;
}

void Bundle::setPreferredLanguage(std::string lang) {
    std::lock_guard lock(m_state->mutex);
    // Unlike the environment path, no .lproj check is made here: "pt-BR" is stored as "pt"
    // whatever the folder holds, and "C" becomes "en".
    std::string code = languageCode(lang);
    m_state->language = code.empty() ? std::string(kDevelopmentLanguage) : code;
}

std::string Bundle::localizedString(const std::string& key, const std::optional<std::string>& fallback,
                                    const std::string& table) const {
    std::string lang = preferredLanguage();
    {
        std::lock_guard lock(m_state->mutex);
        const auto& t = m_state->table(m_path, lang, table);
        if (auto it = t.find(key); it != t.end()) return it->second;
        // Skips a second lookup that would only repeat the first.
        if (lang != kDevelopmentLanguage) {
            const auto& en = m_state->table(m_path, kDevelopmentLanguage, table);
            if (auto it = en.find(key); it != en.end()) return it->second;
        }
    }
    // An empty default counts as none, so a missing entry shows its key.
    if (fallback && !fallback->empty()) return *fallback;
    return key;
}

std::string L(const std::string& key) {
    return Bundle::mainBundle().localizedString(key);
}

// --- .strings files ---

namespace {

class StringsParser {
public:
    explicit StringsParser(std::string_view t) : m_t(t) {}

    // Accepts entries of the form `key = value;` and `key;`. A repeated key keeps its last value,
    // and any syntax error rejects the whole file.
    std::optional<std::map<std::string, std::string>> run() {
        std::map<std::string, std::string> out;
        while (true) {
            if (!skipBlank()) return std::nullopt;
            if (atEnd()) return out;
            auto key = token();
            if (!key) return std::nullopt;
            if (!skipBlank()) return std::nullopt;
            std::string value = *key; // "key"; alone means the key is its own text
            if (!atEnd() && m_t[m_i] == '=') {
                ++m_i;
                if (!skipBlank()) return std::nullopt;
                auto v = token();
                if (!v) return std::nullopt;
                value = std::move(*v);
                if (!skipBlank()) return std::nullopt;
            }
            if (atEnd()) {
                // Tolerate a last entry without its ";".
                out[*key] = std::move(value);
                return out;
            }
            // Anything but ";" after an entry is a syntax error.
            if (m_t[m_i] != ';') return std::nullopt;
            ++m_i;
            out[*key] = std::move(value);
        }
    }

private:
    bool atEnd() const { return m_i >= m_t.size(); }

    // Skips white space and comments; false on an unterminated block comment.
    bool skipBlank() {
        while (!atEnd()) {
            char c = m_t[m_i];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++m_i;
            } else if (m_t.substr(m_i, 2) == "/*") {
                auto end = m_t.find("*/", m_i + 2);
                if (end == std::string_view::npos) return false;
                m_i = end + 2;
            } else if (m_t.substr(m_i, 2) == "//") {
                auto end = m_t.find('\n', m_i);
                m_i = end == std::string_view::npos ? m_t.size() : end + 1;
            } else {
                break;
            }
        }
        return true;
    }

    static bool bareChar(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '.' || c == '$' || c == ':' || c == '/' || c == '-';
    }

    std::optional<std::string> token() {
        if (atEnd()) return std::nullopt;
        if (m_t[m_i] == '"') return quoted();
        std::size_t start = m_i;
        // A bare token stops before a comment opener, so `title//note` yields "title" even though
        // "/" is a bare character.
        while (!atEnd() && bareChar(m_t[m_i]) && m_t.substr(m_i, 2) != "//" && m_t.substr(m_i, 2) != "/*")
            ++m_i;
        // An empty token, such as a stray "=" where a key should be, fails.
        if (m_i == start) return std::nullopt;
        return std::string(m_t.substr(start, m_i - start));
    }

    std::optional<unsigned> hex(std::size_t digits) {
        // Exactly `digits` hex digits are required, and m_i advances only on success. For example,
        // "00e9" gives 0xE9.
        if (m_i + digits > m_t.size()) return std::nullopt;
        unsigned v = 0;
        for (std::size_t k = 0; k < digits; ++k) {
            char c = m_t[m_i + k];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<unsigned>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        m_i += digits;
        return v;
    }

    std::optional<std::string> quoted() {
        ++m_i;                  // opening quote
        std::u16string pending; // UTF-16 units from \U escapes, so surrogate pairs can join
        std::string out;
        auto flush = [&] {
            if (!pending.empty()) {
                out += toUtf8(pending);
                pending.clear();
            }
        };
        while (true) {
            if (atEnd()) return std::nullopt;
            char c = m_t[m_i++];
            if (c == '"') break;
            if (c != '\\') {
                // A literal byte ends a run of \U units, so the units before it are converted on
                // their own.
                flush();
                out += c;
                continue;
            }
            if (atEnd()) return std::nullopt;
            char e = m_t[m_i++];
            if (e == 'U' || e == 'u') {
                auto v = hex(4);
                if (!v) return std::nullopt;
                pending += static_cast<char16_t>(*v);
                continue;
            }
            flush();
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'v':
                out += '\v';
                break;
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7': {
                // Up to three octal digits name one byte.
                unsigned v = static_cast<unsigned>(e - '0');
                for (int k = 0; k < 2 && !atEnd() && m_t[m_i] >= '0' && m_t[m_i] <= '7'; ++k)
                    v = v * 8 + static_cast<unsigned>(m_t[m_i++] - '0');
                out += static_cast<char>(v & 0xFF);
                break;
            }
            default:
                out += e;
                break; // \" \\ \' and anything else stand for themselves
            }
        }
        flush();
        // Octal escapes name single bytes, which need not make UTF-8; every text of the system is.
        if (!isValidUtf8(out)) out = toUtf8(toUtf16(out));
        return out;
    }

    std::string_view m_t;
    std::size_t m_i = 0;
};

} // namespace

std::optional<std::map<std::string, std::string>> parseStringsFile(std::string_view text) {
    std::string converted;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // A leading FF FE marks little-endian UTF-16 and FE FF marks big-endian; the mark itself is
    // skipped because the loop starts at byte 2.
    if (text.size() >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
        bool little = byte(0) == 0xFF;
        // An odd byte count cannot be whole UTF-16 units, so such text is refused.
        if (text.size() % 2 != 0) return std::nullopt;
        std::u16string units;
        units.reserve(text.size() / 2);
        for (std::size_t i = 2; i + 1 < text.size(); i += 2)
            units += static_cast<char16_t>(little ? (byte(i) | (byte(i + 1) << 8))
                                                  : ((byte(i) << 8) | byte(i + 1)));
        converted = toUtf8(units);
        text = converted;
    } else if (text.starts_with("\xEF\xBB\xBF")) {
        // A UTF-8 byte-order mark is dropped; text without any mark is taken as UTF-8 as it is.
        text.remove_prefix(3);
    }
    // Text that is not valid UTF-8, including a converted UTF-16 file, is rejected before any
    // parsing.
    if (!isValidUtf8(text)) return std::nullopt;
    return StringsParser(text).run();
}

} // namespace fnd

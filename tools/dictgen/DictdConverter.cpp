/*
 * Turns a dictd dictionary (a text index plus a gzip-compressed data file) into StarDict's
 * ".dict", ".idx" and ".ifo". Each index line gives a key and a base64-coded byte range in the
 * inflated data. Keys starting "00database" or "00-database" feed the ".ifo" metadata; every other
 * entry becomes HTML under its head word, with entries sharing a head word merged. The head words
 * are then sorted by `starDictLess` and serialised, each ".idx" record pointing at its HTML in
 * ".dict". Nothing is written until every entry has been read and checked.
 */
#include "tools/dictgen/DictdConverter.h"

#include "Classes/Utils/DB/DefinitionText.h"

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Gzip.h"
#include "Platform/Foundation/Text.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>

namespace fs = std::filesystem;

namespace dictgen {

namespace {

// Upper bound handed to the gzip inflater for the whole ".dict" in memory.
constexpr std::uint64_t kMaxDictSize = 1024ull * 1024 * 1024; // far above any dictd dictionary
// Head words longer than this many bytes are skipped.
constexpr std::size_t kMaxHeadWordBytes = 255;                // the StarDict index's limit

// Only ASCII letters change; bytes of multi-byte UTF-8 characters pass through as they are.
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool asciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Keeps only ASCII letters and digits, lowercased, so "Turkey's" and "turkeys" fold alike.
std::string asciiFold(std::string_view s) {
    std::string out;
    for (char c : s)
        if (asciiAlnum(c)) out.push_back(asciiLower(c));
    return out;
}

// Newlines are not trimmed, because callers split on "\n" first.
std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Where the head word of a first line ends: before its pronunciation ("/") or part of speech ("<").
std::size_t headWordEnd(std::string_view firstLine) {
    // Whichever marker comes first; if neither occurs, both are npos and so is the result. "cat
    // /kat/ <n>" gives 3.
    const std::size_t slash = firstLine.find(" /");
    const std::size_t angle = firstLine.find(" <");
    return std::min(slash, angle);
}

// An ".ifo" value is one line and may not hold "=" (the format's readers drop such lines).
std::string ifoValue(std::string_view s) {
    // Newlines, carriage returns and "=" become spaces, then the ends are trimmed.
    std::string out(s);
    for (char& c : out)
        if (c == '\n' || c == '\r' || c == '=') c = ' ';
    return std::string(trimSpaces(out));
}

struct IndexEntry {
    std::string key;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

fnd::Result<std::vector<IndexEntry>> readIndex(const fs::path& index) {
    auto text = fnd::readFile(index);
    if (!text) return fnd::fail(text.error());
    std::vector<IndexEntry> entries;
    std::size_t lineNo = 0;
    // Empty lines are skipped but still counted, so an error names the file's real line.
    for (const std::string& line : fnd::split(*text, "\n")) {
        ++lineNo;
        if (line.empty()) continue;
        const auto parts = fnd::split(line, "\t");
        std::optional<std::uint64_t> offset, length;
        // Anything other than exactly three tab-separated fields, or a bad number, fails the whole
        // read rather than skipping the line.
        if (parts.size() == 3) {
            offset = decodeDictdNumber(parts[1]);
            length = decodeDictdNumber(parts[2]);
        }
        if (!offset || !length)
            return fnd::fail("DictgenErrorDomain", 1,
                             index.string() + ":" + std::to_string(lineNo) + ": not a dictd index line");
        entries.push_back({parts[0], *offset, *length});
    }
    return entries;
}

struct Metadata {
    std::string bookName;
    std::string author;
    std::string date;
    std::string description;
    std::string website;
};

Metadata metadataOf(const std::map<std::string, std::string>& meta) {
    Metadata m;
    if (auto it = meta.find("00databaseshort"); it != meta.end()) m.bookName = ifoValue(it->second);
    if (auto it = meta.find("00databaseurl"); it != meta.end()) m.website = ifoValue(it->second);
    if (auto it = meta.find("00databaseinfo"); it != meta.end()) {
        std::vector<std::string> lines;
        for (const std::string& raw : fnd::split(it->second, "\n")) {
            const std::string_view line = trimSpaces(raw);
            if (line.empty()) continue;
            lines.emplace_back(line);
            // "Maintainer:" is 11 characters and "Publication date:" is 17; the rest of the line
            // is the value, and a date loses one trailing period.
            if (fnd::startsWith(line, "Maintainer:")) m.author = ifoValue(line.substr(11));
            if (fnd::startsWith(line, "Publication date:")) {
                std::string_view date = trimSpaces(line.substr(17));
                if (fnd::endsWith(date, ".")) date.remove_suffix(1);
                m.date = ifoValue(date);
            }
        }
        // Non-empty, trimmed info lines are joined with "<br>", keeping the description on one
        // ".ifo" line.
        m.description = ifoValue(fnd::join(lines, "<br>"));
    }
    // The ".ifo" always gets a bookname, even without a "00databaseshort" entry.
    if (m.bookName.empty()) m.bookName = "dictd dictionary";
    return m;
}

// Most significant byte first: 258 is written as 00 00 01 02.
void appendBigEndian32(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>((v >> 24) & 0xff));
    out.push_back(static_cast<char>((v >> 16) & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
    out.push_back(static_cast<char>(v & 0xff));
}

} // namespace

std::optional<std::uint64_t> decodeDictdNumber(std::string_view digits) {
    // Base64 digit order, most significant first: A–Z are 0–25, a–z 26–51, 0–9 52–61, "+" 62 and
    // "/" 63. "BA" is 1·64 + 0 = 64. Ten digits cap the value at 2^60, so it cannot overflow;
    // empty or invalid text gives nullopt.
    if (digits.empty() || digits.size() > 10) return std::nullopt; // 10 digits = 60 bits
    std::uint64_t value = 0;
    for (char c : digits) {
        int d;
        if (c >= 'A' && c <= 'Z')
            d = c - 'A';
        else if (c >= 'a' && c <= 'z')
            d = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            d = c - '0' + 52;
        else if (c == '+')
            d = 62;
        else if (c == '/')
            d = 63;
        else
            return std::nullopt;
        value = value * 64 + static_cast<std::uint64_t>(d);
    }
    return value;
}

// Compares bytes case-insensitively for ASCII; non-ASCII bytes compare as unsigned. On equal
// prefixes the shorter string goes first ("cat" before "cats"), and only then does plain byte
// order break the tie.
bool starDictLess(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(asciiLower(a[i]));
        const auto cb = static_cast<unsigned char>(asciiLower(b[i]));
        if (ca != cb) return ca < cb;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b; // same letters: "Turkey" before "turkey"
}

// Prefers the word from the entry's first line, which keeps the capitals and punctuation the key
// may lack. That word is used only if it is non-empty, within the limit, and folds like the key:
// key "turkey" with first line "Turkey <n>" gives "Turkey". Otherwise the trimmed key is used.
std::string headWordOf(std::string_view key, std::string_view firstLine) {
    std::string_view candidate = firstLine;
    if (const std::size_t end = headWordEnd(firstLine); end != std::string_view::npos)
        candidate = firstLine.substr(0, end);
    candidate = trimSpaces(candidate);
    if (!candidate.empty() && candidate.size() <= kMaxHeadWordBytes && asciiFold(candidate) == asciiFold(key))
        return std::string(candidate);
    return std::string(trimSpaces(key));
}

// The first non-empty line is bold up to `headWordEnd`, or wholly bold if it has no marker; every
// later line starts after a "<br/>". All text is HTML-escaped.
std::string entryHtml(std::string_view /*headWord*/, std::string_view text) {
    std::string out = "<div>";
    bool first = true;
    for (const std::string& raw : fnd::split(text, "\n")) {
        const std::string_view line = trimSpaces(raw);
        if (line.empty()) continue;
        if (first) {
            // The head word in bold; its pronunciation and part of speech ("<n>") follow as text.
            const std::size_t end = headWordEnd(line);
            out += "<b>";
            appendHtmlEscaped(out, line.substr(0, end));
            out += "</b>";
            if (end != std::string_view::npos) appendHtmlEscaped(out, line.substr(end));
            first = false;
        } else {
            out += "<br/>";
            appendHtmlEscaped(out, line);
        }
    }
    out += "</div>";
    return out;
}

fnd::Result<ConvertedDictionary> convertDictd(const fs::path& index, const fs::path& dictDz,
                                              const std::string& name, const fs::path& outDir) {
    auto entries = readIndex(index);
    if (!entries) return fnd::fail(entries.error());
    auto data = fnd::gzipInflateFileToMemory(dictDz, kMaxDictSize);
    if (!data) return fnd::fail(data.error());

    ConvertedDictionary result;
    std::map<std::string, std::string> meta;
    // Head words in order of first appearance, each with the HTML of its entries merged.
    std::vector<std::pair<std::string, std::string>> words;
    std::unordered_map<std::string, std::size_t> slot;

    for (const IndexEntry& e : *entries) {
        // Checked as offset ≤ size, then length ≤ size − offset, so offset + length can never wrap
        // around.
        if (e.offset > data->size() || e.length > data->size() - e.offset) {
            ++result.entriesSkipped;
            continue;
        }
        const std::string_view text = std::string_view(*data).substr(e.offset, e.length);
        // The ".ifo" and ".dict" must be UTF-8 throughout (the loader refuses anything else), the
        // metadata that goes into the ".ifo" included.
        if (!fnd::isValidUtf8(text) || e.key.empty()) {
            ++result.entriesSkipped;
            continue;
        }
        // A later entry with the same metadata key replaces the earlier one.
        if (fnd::startsWith(e.key, "00database") || fnd::startsWith(e.key, "00-database")) {
            // A NUL would end the ".ifo" early for the loader, losing the lines after it.
            if (text.find('\0') != std::string_view::npos) {
                ++result.entriesSkipped;
                continue;
            }
            meta[e.key] = std::string(text);
            continue;
        }
        // Without a newline, `find` gives npos and the whole text is the first line.
        const std::string_view firstLine = text.substr(0, text.find('\n'));
        std::string head = headWordOf(e.key, firstLine);
        if (head.empty() || head.size() > kMaxHeadWordBytes || head.find('\0') != std::string::npos) {
            ++result.entriesSkipped;
            continue;
        }
        // `slot` maps a head word to its position in `words`. Two "bank" entries become one word
        // whose HTML holds both divs, while `entriesRead` counts 2.
        auto [it, added] = slot.emplace(head, words.size());
        if (added) words.emplace_back(head, std::string());
        words[it->second].second += entryHtml(head, text);
        ++result.entriesRead;
    }
    // Metadata alone, or only skipped entries, fails with code 2.
    if (words.empty()) return fnd::fail("DictgenErrorDomain", 2, "no entries in " + index.string());

    // The ".idx" is written in this order, so its first word is also the smallest.
    std::stable_sort(words.begin(), words.end(),
                     [](const auto& a, const auto& b) { return starDictLess(a.first, b.first); });

    std::string dict, idx;
    for (const auto& [word, html] : words) {
        // Checked before appending, so every offset and size written below fits in 32 bits.
        if (dict.size() + html.size() > 0xffffffffull)
            return fnd::fail("DictgenErrorDomain", 3, "definitions exceed 32-bit offsets");
        // Each record is the word, a NUL, then the 32-bit offset and the 32-bit size: nine bytes
        // after the word.
        idx += word;
        idx.push_back('\0');
        appendBigEndian32(idx, static_cast<std::uint32_t>(dict.size()));
        appendBigEndian32(idx, static_cast<std::uint32_t>(html.size()));
        dict += html;
    }
    result.wordCount = words.size();
    result.firstWord = words.front().first;
    result.idxFileSize = idx.size();

    const Metadata m = metadataOf(meta);
    std::string ifo = "StarDict's dict ifo file\n";
    ifo += "version=2.4.2\n";
    ifo += "wordcount=" + std::to_string(words.size()) + "\n";
    ifo += "idxfilesize=" + std::to_string(idx.size()) + "\n";
    ifo += "bookname=" + m.bookName + "\n";
    if (!m.author.empty()) ifo += "author=" + m.author + "\n";
    if (!m.website.empty()) ifo += "website=" + m.website + "\n";
    if (!m.description.empty()) ifo += "description=" + m.description + "\n";
    if (!m.date.empty()) ifo += "date=" + m.date + "\n";
    // "h" marks every definition as HTML.
    ifo += "sametypesequence=h\n";

    // Files are written one at a time, each atomically. If a later write fails, the ones before it
    // stay written.
    if (auto st = fnd::createDirectories(outDir); !st) return fnd::fail(st.error());
    for (const auto& [ext, bytes] :
         {std::pair<const char*, const std::string*>{"dict", &dict}, {"idx", &idx}, {"ifo", &ifo}}) {
        if (auto st = fnd::writeFileAtomically(outDir / (name + "." + ext), *bytes); !st)
            return fnd::fail(st.error());
    }
    return result;
}

} // namespace dictgen

/*
 * Reads and writes XML property lists. Parsing hands the text to libxml2 with network access and
 * entity substitution off, then walks the element tree recursively into a Value, checking the
 * structure and each scalar's text and failing with a code in kPropertyListErrorDomain. Writing
 * walks a Value into tab-indented XML using the same element names. Both directions stop at the
 * same nesting limit, so any tree the writer accepts is within what the reader accepts. The file
 * functions wrap the string forms.
 */
#include "Platform/Foundation/PropertyList.h"

#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Text.h"

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>

namespace fnd {

namespace {

// Codes in kPropertyListErrorDomain.
enum : long { kMalformedXml = 1, kBadStructure = 2, kBadValue = 3, kTooDeep = 4, kNotSerializable = 5 };
// Counted from 0 at the top value: a value may sit inside at most 200 containers, and one level
// more fails with kTooDeep when reading and when writing.
constexpr int kMaxDepth = 200;

void initLibxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// XML_PARSE_NOERROR silences the parser's own reports, but libxml2 still prints some (a badly
// encoded document, for one) through the thread's generic handler. A parse of outside input
// answers with an error, never with text on stderr, so this thread's handler is quiet meanwhile.
#if LIBXML_VERSION >= 21200
void ignoreXmlError(void*, const xmlError*) {}
#else
void ignoreXmlError(void*, xmlErrorPtr) {}
#endif

// Swaps this thread's structured error handler for a no-op for its lifetime and restores the saved
// handler and context on destruction; copying is deleted so the restore happens only once.
class QuietXmlErrors {
public:
    QuietXmlErrors() : m_handler(xmlStructuredError), m_context(xmlStructuredErrorContext) {
        xmlSetStructuredErrorFunc(nullptr, ignoreXmlError);
    }
    ~QuietXmlErrors() { xmlSetStructuredErrorFunc(m_context, m_handler); }
    QuietXmlErrors(const QuietXmlErrors&) = delete;
    QuietXmlErrors& operator=(const QuietXmlErrors&) = delete;

private:
    xmlStructuredErrorFunc m_handler;
    void* m_context;
};

struct DocCloser {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

bool named(const xmlNode* n, const char* name) {
    return std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

// Character data of an element. Entity references other than the predefined ones are not expanded
// (the parser runs without entity substitution), and an element holding one is refused.
Result<std::string> textOf(const xmlNode* n) {
    // Text and CDATA children are joined in order, and comments and processing instructions are
    // skipped, so "a<!--x-->b" reads as "ab".
    std::string out;
    for (const xmlNode* c = n->children; c; c = c->next) {
        switch (c->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (c->content) out += reinterpret_cast<const char*>(c->content);
            break;
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            break;
        default:
            // readValue checks for element children before calling this, so an element child is
            // reported there as kBadStructure and not here as kBadValue.
            return fail(kPropertyListErrorDomain, kBadValue);
        }
    }
    return out;
}

const xmlNode* nextElement(const xmlNode* n) {
    while (n && n->type != XML_ELEMENT_NODE)
        n = n->next;
    return n;
}

// Only white space and comments may stand between elements of a dict, an array or the plist.
bool onlyBlankBetween(const xmlNode* parent) {
    // Text counts as blank when trim leaves nothing; XML_PARSE_NOCDATA makes CDATA arrive as text
    // nodes, so it is judged the same way.
    for (const xmlNode* c = parent->children; c; c = c->next) {
        if (c->type == XML_TEXT_NODE) {
            if (!trim(reinterpret_cast<const char*>(c->content ? c->content : BAD_CAST "")).empty())
                return false;
        } else if (c->type != XML_ELEMENT_NODE && c->type != XML_COMMENT_NODE && c->type != XML_PI_NODE) {
            return false;
        }
    }
    return true;
}

Result<Value> readValue(const xmlNode* n, int depth) {
    if (depth > kMaxDepth) return fail(kPropertyListErrorDomain, kTooDeep);
    if (named(n, "dict")) {
        if (!onlyBlankBetween(n)) return fail(kPropertyListErrorDomain, kBadStructure);
        Dictionary d;
        // Elements must alternate key and value; a key with nothing after it, or a non-key element
        // where a key belongs, fails with kBadStructure.
        for (const xmlNode* k = nextElement(n->children); k; k = nextElement(k->next)) {
            if (!named(k, "key")) return fail(kPropertyListErrorDomain, kBadStructure);
            auto key = textOf(k);
            if (!key) return fail(key.error());
            const xmlNode* v = nextElement(k->next);
            if (!v) return fail(kPropertyListErrorDomain, kBadStructure);
            auto value = readValue(v, depth + 1);
            if (!value) return value;
            // A repeated key keeps the value read last, and key text is taken as is, without
            // trimming.
            d[*key] = std::move(*value);
            k = v;
        }
        return Value(std::move(d));
    }
    if (named(n, "array")) {
        if (!onlyBlankBetween(n)) return fail(kPropertyListErrorDomain, kBadStructure);
        Array a;
        for (const xmlNode* e = nextElement(n->children); e; e = nextElement(e->next)) {
            auto value = readValue(e, depth + 1);
            if (!value) return value;
            a.push_back(std::move(*value));
        }
        return Value(std::move(a));
    }
    if (named(n, "true") || named(n, "false")) {
        if (nextElement(n->children)) return fail(kPropertyListErrorDomain, kBadStructure);
        auto text = textOf(n);
        if (!text || !trim(*text).empty()) return fail(kPropertyListErrorDomain, kBadValue);
        return Value(named(n, "true"));
    }
    // Every remaining type holds text only, so a nested element fails here before the element name
    // is even looked at.
    if (nextElement(n->children)) return fail(kPropertyListErrorDomain, kBadStructure);
    auto text = textOf(n);
    if (!text) return fail(text.error());
    // String content is kept exactly, white space included, while the other scalars trim theirs.
    if (named(n, "string")) return Value(std::move(*text));
    if (named(n, "integer")) {
        std::string t = trim(*text);
        std::string_view v = t;
        // from_chars accepts a leading '-' but not '+', so one '+' is dropped first: "+42" parses
        // as 42.
        if (!v.empty() && v.front() == '+') v.remove_prefix(1);
        std::int64_t i = 0;
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), i);
        // Empty text, trailing characters as in "12abc", and values outside the 64-bit range all
        // give kBadValue.
        if (v.empty() || ec != std::errc() || p != v.data() + v.size())
            return fail(kPropertyListErrorDomain, kBadValue);
        return Value(static_cast<long long>(i));
    }
    if (named(n, "real")) {
        std::string t = trim(*text);
        std::string_view v = t;
        bool negative = false;
        // The sign is taken off by hand and applied at the end, so "+infinity" and "-infinity",
        // the forms realText writes, reach from_chars as "infinity" and parse.
        if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
            negative = v.front() == '-';
            v.remove_prefix(1);
        }
        double d = 0;
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
        if (v.empty() || p != v.data() + v.size() ||
            (ec != std::errc() && ec != std::errc::result_out_of_range))
            return fail(kPropertyListErrorDomain, kBadValue);
        return Value(negative ? -d : d);
    }
    if (named(n, "date")) {
        auto d = parseServerDate(trim(*text));
        if (!d) return fail(kPropertyListErrorDomain, kBadValue);
        return Value(*d);
    }
    if (named(n, "data")) {
        // Data text goes to base64Decode untrimmed, and anything it refuses becomes kBadValue.
        auto bytes = base64Decode(*text);
        if (!bytes) return fail(kPropertyListErrorDomain, kBadValue);
        return Value(Data(bytes->begin(), bytes->end()));
    }
    return fail(kPropertyListErrorDomain, kBadStructure);
}

// --- writing ---

void appendEscaped(std::string& out, std::string_view s) {
    // XML 1.0 cannot carry most C0 control characters, U+FFFE or U+FFFF at all; they become U+FFFD
    // so the file stays readable, as does any invalid UTF-8. A carriage return is written as a
    // character reference: a reader turns a literal one (and "\r\n") into a line feed.
    std::string clean = isValidUtf8(s) ? std::string(s) : toUtf8(toUtf16(s));
    for (std::size_t i = 0; i < clean.size(); ++i) {
        const char ch = clean[i];
        auto c = static_cast<unsigned char>(ch);
        // Masking the low bit of the third byte matches both EF BF BE and EF BF BF, the UTF-8
        // forms of U+FFFE and U+FFFF; all three bytes are replaced together.
        if (c == 0xEF && i + 2 < clean.size() && static_cast<unsigned char>(clean[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(clean[i + 2]) & 0xFE) == 0xBE) {
            out += "\xEF\xBF\xBD";
            i += 2;
            continue;
        }
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\r':
            out += "&#13;";
            break;
        case '\t':
        case '\n':
            out += ch;
            break;
        default:
            if (c < 0x20) {
                out += "\xEF\xBF\xBD";
            } else {
                out += ch;
            }
        }
    }
}

// NaN and the infinities are written as words readValue accepts, and other values use to_chars'
// shortest form, which reads back as the same double.
std::string realText(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "+infinity" : "-infinity";
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
    return ec == std::errc() ? std::string(buf, p) : std::string("0");
}

// The opening line is padded with indent tabs, each dictionary key one tab deeper, and closing
// tags line up with the opening one; the first failure is returned with out left partly written.
Status writeValue(std::string& out, const Value& v, int indent) {
    if (indent > kMaxDepth) return fail(kPropertyListErrorDomain, kTooDeep);
    std::string pad(static_cast<std::size_t>(indent), '\t');
    out += pad;
    if (auto* d = v.dictionary()) {
        // Empty containers become self-closing tags, which readValue reads back as empty.
        if (d->empty()) {
            out += "<dict/>\n";
            return {};
        }
        out += "<dict>\n";
        for (const auto& [k, item] : *d) {
            out += pad;
            out += "\t<key>";
            appendEscaped(out, k);
            out += "</key>\n";
            if (auto st = writeValue(out, item, indent + 1); !st) return st;
        }
        out += pad;
        out += "</dict>\n";
    } else if (auto* a = v.array()) {
        if (a->empty()) {
            out += "<array/>\n";
            return {};
        }
        out += "<array>\n";
        for (const auto& item : *a)
            if (auto st = writeValue(out, item, indent + 1); !st) return st;
        out += pad;
        out += "</array>\n";
    } else if (auto* s = v.string()) {
        out += "<string>";
        appendEscaped(out, *s);
        out += "</string>\n";
    } else if (v.isBool()) {
        out += std::get<bool>(v.v) ? "<true/>\n" : "<false/>\n";
    } else if (v.isInteger()) {
        out += "<integer>" + std::to_string(std::get<std::int64_t>(v.v)) + "</integer>\n";
    } else if (v.isReal()) {
        out += "<real>" + realText(std::get<double>(v.v)) + "</real>\n";
    } else if (auto dt = v.date()) {
        out += "<date>" + formatServerDate(*dt) + "</date>\n";
    } else if (auto* data = v.data()) {
        out += "<data>" +
               base64Encode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size())) +
               "</data>\n";
    } else {
        return fail(kPropertyListErrorDomain, kNotSerializable);
    }
    return {};
}

} // namespace

Result<Value> parsePropertyList(std::string_view xml) {
    initLibxml();
    // Declared before the document, so the quiet handler stays in place while the document is
    // freed, because locals are destroyed in reverse order.
    const QuietXmlErrors quiet;
    // xmlReadMemory takes its length as an int, so longer input is refused before the cast.
    if (xml.size() > static_cast<std::size_t>(INT32_MAX))
        return fail(kPropertyListErrorDomain, kMalformedXml);
    // No network, no entity substitution, no external DTD: property lists may come from outside.
    int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    // Without XML_PARSE_NOENT, entity references stay unexpanded and textOf refuses them.
    std::unique_ptr<xmlDoc, DocCloser> doc(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "plist.xml", nullptr, options));
    if (!doc) return fail(kPropertyListErrorDomain, kMalformedXml);
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root) return fail(kPropertyListErrorDomain, kMalformedXml);
    // A plist root must hold exactly one value element; any other root is read as the value
    // itself, so "<string>x</string>" on its own also parses.
    if (named(root, "plist")) {
        if (!onlyBlankBetween(root)) return fail(kPropertyListErrorDomain, kBadStructure);
        const xmlNode* first = nextElement(root->children);
        if (!first || nextElement(first->next)) return fail(kPropertyListErrorDomain, kBadStructure);
        return readValue(first, 0);
    }
    return readValue(root, 0);
}

Result<Value> readPropertyList(const std::filesystem::path& file) {
    auto bytes = readFile(file);
    if (!bytes) return fail(bytes.error());
    return parsePropertyList(*bytes);
}

Result<std::string> serializePropertyList(const Value& v) {
    // The root value is written at indent 0, directly inside the plist element.
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n";
    if (auto st = writeValue(out, v, 0); !st) return fail(st.error());
    out += "</plist>\n";
    return out;
}

Status writePropertyList(const std::filesystem::path& file, const Value& v) {
    auto text = serializePropertyList(v);
    if (!text) return fail(text.error());
    // Nothing is written when serializing fails.
    return writeFileAtomically(file, *text);
}

} // namespace fnd

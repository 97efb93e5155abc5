/*
 * Parses fetched HTML with libxml2's forgiving HTML parser and walks the element tree once. The
 * walk collects the page title, each form with its controls and each ordinary link. It also
 * rewrites every form control in place, either as plain text or as a link in the form scheme whose
 * address carries the control's kind, form index and input index. The rewritten tree is then
 * serialized back to HTML for the renderer. Controls are numbered in document order within their
 * form, and values typed into the previous model are carried over by that number, together with
 * type and name.
 */
#include "Platform/UI/WebPageBuilder.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace ui::webpage {

// Goes through unsigned char so that bytes above 0x7F, such as UTF-8 sequence bytes, never reach
// std::tolower as negative values.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string trimmed(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    const auto b = out.find_first_not_of(" \f");
    if (b == std::string::npos) return {};
    const auto e = out.find_last_not_of(" \f");
    return out.substr(b, e - b + 1);
}

// These four types show a label rather than an editable value, and a form sends them only when
// they are the submitter.
bool isButtonType(const std::string& t) {
    return t == "submit" || t == "image" || t == "button" || t == "reset";
}

namespace {

// A missing attribute and an empty one both give "", so callers that must tell them apart use
// hasAttr.
std::string attr(xmlNodePtr n, const char* name) {
    xmlChar* v = xmlGetProp(n, BAD_CAST name);
    if (!v) return {};
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

bool hasAttr(xmlNodePtr n, const char* name) {
    return xmlHasProp(n, BAD_CAST name) != nullptr;
}

// Returns the concatenated text of the node and all its descendants.
std::string contentOf(xmlNodePtr n) {
    xmlChar* v = xmlNodeGetContent(n);
    if (!v) return {};
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

// A run of white space becomes one space, and leading and trailing runs vanish: `space` turns true
// only once `out` has a character, and the pending space is written only before the next visible
// one. "  a \n b  " gives "a b".
std::string collapsed(const std::string& s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
            space = !out.empty();
            continue;
        }
        if (space) out.push_back(' ');
        space = false;
        out.push_back(c);
    }
    return out;
}

// Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), so the two-byte "é" counts as 1.
std::size_t codePoints(const std::string& s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

class PageBuilder {
public:
    PageBuilder(std::string base, const std::vector<WebForm>* current,
                std::optional<std::pair<std::size_t, std::size_t>> focus)
        : m_base(std::move(base)), m_current(current), m_focus(focus) {}

    // m_model points at this local model only for the length of this call. NUL bytes are removed
    // so that no parsed text holds a NUL, which libxml's zero-terminated strings cannot carry.
    PageModel build(const std::string& html) {
        PageModel model;
        m_model = &model;
        std::string source = html;
        source.erase(std::remove(source.begin(), source.end(), '\0'), source.end());
        // RECOVER keeps parsing through broken markup, NOERROR and NOWARNING silence the reports,
        // and NONET forbids network fetches during the parse.
        const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
        // The length is clamped because htmlReadMemory takes an int, and the bytes are read as
        // UTF-8.
        htmlDocPtr doc =
            htmlReadMemory(source.data(), static_cast<int>(std::min<std::size_t>(source.size(), INT32_MAX)),
                           nullptr, "UTF-8", options);
        // If parsing fails, the result is an empty model with no shownHTML.
        if (!doc) return model;
        m_doc = doc;
        walk(xmlDocGetRootElement(doc), std::nullopt);
        // Serializing comes after the walk because the walk edits the tree that is dumped here.
        if (xmlNodePtr root = xmlDocGetRootElement(doc)) {
            // Unformatted: added line breaks would become spaces in the text shown.
            if (xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr)) {
                htmlNodeDumpFormatOutput(out, doc, root, "UTF-8", 0);
                xmlOutputBufferFlush(out);
                if (const xmlChar* bytes = xmlOutputBufferGetContent(out))
                    model.shownHTML.assign(reinterpret_cast<const char*>(bytes), xmlOutputBufferGetSize(out));
                xmlOutputBufferClose(out);
            }
        }
        xmlFreeDoc(doc);
        return model;
    }

private:
    // `next` is read before `n` is handled because element() may unlink and free `n`. Only element
    // nodes are visited; text nodes stay in the tree as they are.
    void walk(xmlNodePtr node, std::optional<std::size_t> form) {
        for (xmlNodePtr n = node; n;) {
            xmlNodePtr next = n->next;
            if (n->type == XML_ELEMENT_NODE) element(n, form);
            n = next;
        }
    }

    void element(xmlNodePtr n, std::optional<std::size_t> form) {
        const std::string name = lower(reinterpret_cast<const char*>(n->name));
        // Only the first title counts. Its children are not walked.
        if (name == "title") {
            if (m_model->title.empty()) m_model->title = collapsed(contentOf(n));
            return;
        }
        // Controls or links inside script and style are neither collected nor rewritten.
        if (name == "script" || name == "style") return;
        // Walking the children with this form's index assigns every control nested anywhere below
        // it to this form, or to an inner form if one is nested. An empty action means the base
        // address, and any method other than "post" in any case becomes GET.
        if (name == "form") {
            WebForm f;
            f.id = attr(n, "id");
            f.name = attr(n, "name");
            const std::string action = trimmed(attr(n, "action"));
            f.action = action.empty() ? m_base : resolveURL(m_base, action);
            f.method = lower(attr(n, "method")) == "post" ? "POST" : "GET";
            m_model->forms.push_back(std::move(f));
            walk(n->children, m_model->forms.size() - 1);
            return;
        }
        // A page link already in the form scheme loses its href, so it cannot pass for a control.
        // There is no return here, so the anchor's children are still walked below.
        if (name == "a") {
            const std::string href = attr(n, "href");
            if (lower(trimmed(href)).starts_with(kFormScheme)) {
                xmlUnsetProp(n, BAD_CAST "href");
            } else if (hasAttr(n, "href")) {
                const std::string target = trimmed(href);
                if (!lower(target).starts_with("javascript:"))
                    m_model->links.emplace_back(resolveURL(m_base, target), collapsed(contentOf(n)));
            }
        }
        // Controls are not walked further: control() reads their options or contents itself and
        // replaces the whole node.
        if (name == "input" || name == "button" || name == "textarea" || name == "select") {
            control(n, name, form);
            return;
        }
        walk(n->children, form);
    }

    // Reads the control into a WebFormInput and a label according to the element's kind, records
    // it in its form, then swaps the node for text or a form link.
    void control(xmlNodePtr n, const std::string& element, std::optional<std::size_t> form) {
        WebFormInput in;
        std::string label;
        if (element == "input") {
            in.type = lower(attr(n, "type"));
            if (in.type.empty()) in.type = "text";
            in.name = attr(n, "name");
            in.value = attr(n, "value");
            in.checked = hasAttr(n, "checked");
            // A checkbox or radio button without a value attribute submits "on".
            if ((in.type == "checkbox" || in.type == "radio") && !hasAttr(n, "value")) in.value = "on";
            if (isButtonType(in.type))
                label = in.value.empty() ? (in.type == "reset" ? "Reset" : "Submit") : in.value;
        } else if (element == "button") {
            in.type = lower(attr(n, "type"));
            // A button with a missing or unknown type acts as a submit button.
            if (in.type != "button" && in.type != "reset") in.type = "submit";
            in.name = attr(n, "name");
            in.value = attr(n, "value");
            label = collapsed(contentOf(n));
            if (label.empty()) label = "Submit";
        } else if (element == "textarea") {
            in.type = "textarea";
            in.name = attr(n, "name");
            in.value = contentOf(n);
        } else { // select: the selected option, or the first
            in.type = "select";
            in.name = attr(n, "name");
            std::optional<std::string> first, chosen;
            // Looks at direct children and one level of optgroup children. The value attribute
            // wins over the option's text even when it is empty.
            for (xmlNodePtr c = n->children; c; c = c->next) {
                auto visit = [&](xmlNodePtr o) {
                    if (o->type != XML_ELEMENT_NODE ||
                        lower(reinterpret_cast<const char*>(o->name)) != "option")
                        return;
                    const std::string v = hasAttr(o, "value") ? attr(o, "value") : collapsed(contentOf(o));
                    if (!first) first = v;
                    if (!chosen && hasAttr(o, "selected")) chosen = v;
                };
                visit(c);
                if (c->type == XML_ELEMENT_NODE &&
                    lower(reinterpret_cast<const char*>(c->name)) == "optgroup")
                    for (xmlNodePtr o = c->children; o; o = o->next)
                        visit(o);
            }
            // With options A, B (selected) and C the value is B; with none selected it is A; with
            // no options it is "".
            in.value = chosen.value_or(first.value_or(""));
        }

        // The control is recorded in no form and gets no link, so a tap does nothing.
        if (!form) { // a control outside any form does nothing here; show it as plain text
            replace(n, std::nullopt, isButtonType(in.type) ? "[ " + label + " ]" : boxText(in, false));
            return;
        }
        auto& inputs = m_model->forms[*form].inputs;
        // The index counts every earlier control of this form, hidden ones and buttons included;
        // the same index appears in the link and in `focus`.
        const std::size_t index = inputs.size();
        // A typed value and checked state survive a rebuild only if the previous model had an
        // input at the same form and index with the same type and name.
        if (m_current && *form < m_current->size() && index < (*m_current)[*form].inputs.size()) {
            const auto& now = (*m_current)[*form].inputs[index];
            if (now.type == in.type && now.name == in.name) {
                in.value = now.value;
                in.checked = now.checked;
            }
        }
        inputs.push_back(in);

        const std::string where = std::to_string(*form) + ":" + std::to_string(index);
        // Hidden inputs leave the shown page but stay in `inputs`, so they are still submitted.
        if (in.type == "hidden") {
            xmlUnlinkNode(n);
            xmlFreeNode(n);
        } else if (in.type == "reset" || in.type == "button") {
            replace(n, std::nullopt, "[ " + label + " ]");
        } else if (isButtonType(in.type)) {
            replace(n, "submit:" + where, "[ " + label + " ]");
        } else if (in.type == "checkbox" || in.type == "radio") {
            replace(n, "toggle:" + where, boxText(in, false));
        } else {
            const bool focused = m_focus && m_focus->first == *form && m_focus->second == index;
            replace(n, "input:" + where, boxText(in, focused));
        }
    }

    // A checkbox shows its name and a radio button its value. Other kinds show "[name: value]",
    // and a password shows one bullet per code point, so "abc" focused is "[pw: •••|]".
    static std::string boxText(const WebFormInput& in, bool focused) {
        if (in.type == "checkbox") return std::string(in.checked ? "[x] " : "[ ] ") + in.name;
        if (in.type == "radio") return std::string(in.checked ? "(o) " : "( ) ") + in.value;
        std::string shown = in.value;
        if (in.type == "password") {
            shown.clear();
            for (std::size_t i = codePoints(in.value); i > 0; --i)
                shown += "\u2022";
        }
        return "[" + in.name + ": " + shown + (focused ? "|" : "") + "]";
    }

    // Puts a link (or plain text when `action` is null) with `label` where the control was.
    void replace(xmlNodePtr n, std::optional<std::string> action, const std::string& label) {
        xmlNodePtr text = xmlNewDocText(m_doc, BAD_CAST label.c_str());
        xmlNodePtr put = text;
        if (action) {
            xmlNodePtr a = xmlNewDocNode(m_doc, nullptr, BAD_CAST "a", nullptr);
            // For example, "submit:0:2" is the third control of the first form.
            const std::string href = std::string(kFormScheme) + *action;
            xmlNewProp(a, BAD_CAST "href", BAD_CAST href.c_str());
            // Boxes stand out from the text around them, so a picture of the page reads as a form.
            const bool button = action->starts_with("submit:");
            // Submit buttons get a darker background than fields and toggles.
            xmlNewProp(a, BAD_CAST "style",
                       BAD_CAST(button ? "background-color:#D5DDE8;color:#1A2B44;text-decoration:none"
                                       : "background-color:#EEF1F5;color:#222222;text-decoration:none"));
            xmlAddChild(a, text);
            put = a;
        }
        // The new node takes n's place and n is freed with its subtree, which is why walk() reads
        // `next` first.
        xmlReplaceNode(n, put);
        xmlFreeNode(n);
    }

    std::string m_base;
    // Forms of the previous build, used only for carrying values over. May be null.
    const std::vector<WebForm>* m_current;
    std::optional<std::pair<std::size_t, std::size_t>> m_focus;
    // m_model and m_doc are valid only during build().
    PageModel* m_model = nullptr;
    htmlDocPtr m_doc = nullptr;
};

} // namespace

// Each call uses a fresh PageBuilder, so no state survives from one page build to the next.
PageModel buildPage(const std::string& html, const std::string& base, const std::vector<WebForm>* current,
                    std::optional<std::pair<std::size_t, std::size_t>> focus) {
    return PageBuilder(base, current, focus).build(html);
}

} // namespace ui::webpage

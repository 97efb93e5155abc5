// The web view's page builder: reads a fetched page with libxml2's HTML parser into what the web
// view shows and acts on (title, forms with their current values, links) and rewrites its form
// controls as boxes and links the view can draw and tap. Pure functions; any thread.
#pragma once

#include "Platform/UI/WebView.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui::webpage {

// Links the view makes for form controls; a page's own links in this scheme are dropped.
inline constexpr std::string_view kFormScheme = "x-vantle-form:";

std::string lower(std::string_view s);
// Browsers drop surrounding white space and any tab or line break inside an address.
std::string trimmed(std::string_view s);
bool isButtonType(const std::string& type);

struct PageModel {
    std::string title;
    std::vector<WebForm> forms;
    std::vector<std::pair<std::string, std::string>> links; // resolved URL, link text
    std::string shownHTML;
};

// `html` read against `base`; values typed into `current` forms (same place, type and name) are
// kept, and the input at `focus` (form, input) is drawn with a caret.
PageModel buildPage(const std::string& html, const std::string& base, const std::vector<WebForm>* current,
                    std::optional<std::pair<std::size_t, std::size_t>> focus);

} // namespace ui::webpage

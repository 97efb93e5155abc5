/*
 * Holds UTF-16 text with a vector of runs, each a range and its attributes, kept in order of
 * location so runIndexAt can binary-search them. Every edit goes through replace. splitAt cuts
 * runs at the edit's two ends, and the runs inside are swapped for the inserted string's runs. The
 * characters are then replaced, and normalize drops empty runs, merges equal neighbours and
 * recounts locations. Attribute changes follow the same split, change and normalize order, and
 * ranges from callers pass through clamp first.
 */
#include "Platform/Text/AttributedString.h"

#include "Platform/Foundation/Text.h"

#include <algorithm>

namespace text {

namespace {
const Attributes& emptyAttributes() {
    static const Attributes a;
    return a;
}
} // namespace

AttributedString::AttributedString(std::u16string s, const Attributes& attributes) : m_text(std::move(s)) {
    if (!m_text.empty()) m_runs.push_back({{0, m_text.size()}, attributes});
}

AttributedString AttributedString::fromUtf8(std::string_view s, const Attributes& attributes) {
    return AttributedString(fnd::toUtf16(s), attributes);
}

std::string AttributedString::utf8() const {
    return fnd::toUtf8(m_text);
}

// Cuts the range to the text: for a length-5 text, {3, 10} becomes {3, 2} and {9, 1} becomes {5,
// 0}. loc is never past the size, so the subtraction cannot wrap.
Range AttributedString::clamp(Range r) const {
    const std::size_t loc = std::min(r.location, m_text.size());
    const std::size_t len = std::min(r.length, m_text.size() - loc);
    return {loc, len};
}

// With runs starting at 0, 4 and 9, index 6 finds the run at 9 and steps back to index 1. With no
// runs the result is 0, so callers rule out emptiness first.
std::size_t AttributedString::runIndexAt(std::size_t index) const {
    // The last run starting at or before index.
    auto it = std::upper_bound(m_runs.begin(), m_runs.end(), index,
                               [](std::size_t i, const Run& r) { return i < r.range.location; });
    return it == m_runs.begin() ? 0 : static_cast<std::size_t>(it - m_runs.begin()) - 1;
}

const Attributes& AttributedString::attributesAt(std::size_t index, Range* effectiveRange) const {
    if (m_runs.empty()) {
        if (effectiveRange) *effectiveRange = {0, 0};
        return emptyAttributes();
    }
    // Runs exist only for non-empty text, so size - 1 cannot wrap; an index past the end reads the
    // last character's run.
    const Run& r = m_runs[runIndexAt(std::min(index, m_text.size() - 1))];
    if (effectiveRange) *effectiveRange = r.range;
    return r.attributes;
}

void AttributedString::enumerateRuns(Range range,
                                     const std::function<void(Range, const Attributes&)>& f) const {
    const Range r = clamp(range);
    if (r.length == 0) return;
    // Starts at the run holding the range's first character and stops at the first run beginning
    // at or past its end; intersection trims the first and last runs.
    for (std::size_t i = runIndexAt(r.location); i < m_runs.size() && m_runs[i].range.location < r.end();
         ++i) {
        const Range part = m_runs[i].range.intersection(r);
        if (part.length > 0) f(part, m_runs[i].attributes);
    }
}

AttributedString AttributedString::substring(Range range) const {
    const Range r = clamp(range);
    AttributedString out;
    out.m_text = m_text.substr(r.location, r.length);
    enumerateRuns(r, [&](Range part, const Attributes& a) {
        // Shifts each part so the copy's runs start at 0: for runs {0,4} and {4,6} and range
        // {2,5}, the parts {2,2} and {4,3} become {0,2} and {2,3}.
        out.m_runs.push_back({{part.location - r.location, part.length}, a});
    });
    return out;
}

void AttributedString::append(const AttributedString& other) {
    insert(m_text.size(), other);
}

void AttributedString::append(std::u16string_view s, const Attributes& attributes) {
    if (s.empty()) return;
    const std::size_t at = m_text.size();
    m_text.append(s);
    if (!m_runs.empty() && m_runs.back().attributes == attributes) {
        m_runs.back().range.length += s.size();
    } else {
        m_runs.push_back({{at, s.size()}, attributes});
    }
}

void AttributedString::insert(std::size_t index, const AttributedString& other) {
    replace(Range{index, 0}, other);
}

void AttributedString::erase(Range range) {
    replace(range, AttributedString());
}

// A run {2,6} cut at 5 becomes {2,3} and {5,3}; index 0, the end, or an existing boundary change
// nothing.
void AttributedString::splitAt(std::size_t index) {
    if (index == 0 || index >= m_text.size() || m_runs.empty()) return;
    const std::size_t i = runIndexAt(index);
    Run& r = m_runs[i];
    if (r.range.location == index) return;
    Run tail{{index, r.range.end() - index}, r.attributes};
    r.range.length = index - r.range.location;
    m_runs.insert(m_runs.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
}

void AttributedString::normalize() {
    std::vector<Run> out;
    out.reserve(m_runs.size());
    std::size_t pos = 0;
    for (auto& r : m_runs) {
        if (r.range.length == 0) continue;
        if (!out.empty() && out.back().attributes == r.attributes) {
            out.back().range.length += r.range.length;
        } else {
            // Locations are recounted from the running total, which also places runs copied in
            // from another string with their own 0-based locations.
            out.push_back({{pos, r.range.length}, std::move(r.attributes)});
        }
        pos += r.range.length;
    }
    m_runs = std::move(out);
}

// After the two splits every run lies wholly inside or outside r. For "abcdef" with runs A{0,3}
// and B{3,3}, replacing {2,2} by C{0,2} gives A{0,2}, A{2,1}, B{3,1}, B{4,2}. C goes in before
// A{2,1}, both middle runs are dropped, and normalize makes A, C, B into {0,2}, {2,2}, {4,2}.
void AttributedString::replace(Range range, const AttributedString& with) {
    const Range r = clamp(range);
    splitAt(r.location);
    splitAt(r.end());
    std::vector<Run> runs;
    runs.reserve(m_runs.size() + with.m_runs.size());
    bool inserted = false;
    for (auto& run : m_runs) {
        if (!inserted && run.range.location >= r.location) {
            runs.insert(runs.end(), with.m_runs.begin(), with.m_runs.end());
            inserted = true;
        }
        if (run.range.location >= r.location && run.range.end() <= r.end() && r.length > 0) continue;
        runs.push_back(std::move(run));
    }
    // When every run starts before r, as when appending, the new runs go last.
    if (!inserted) runs.insert(runs.end(), with.m_runs.begin(), with.m_runs.end());
    m_text.replace(r.location, r.length, with.m_text);
    m_runs = std::move(runs);
    normalize();
}

void AttributedString::replace(Range range, std::u16string_view with) {
    const Range r = clamp(range);
    Attributes a;
    if (!m_runs.empty()) {
        if (r.length > 0)
            a = attributesAt(r.location);
        else if (r.location > 0)
            a = attributesAt(r.location - 1);
        else
            a = attributesAt(0);
    }
    replace(r, AttributedString(std::u16string(with), a));
}

void AttributedString::setAttributes(Range range, const Attributes& attributes) {
    updateAttributes(range, [&](Attributes& a) { a = attributes; });
}

void AttributedString::updateAttributes(Range range, const std::function<void(Attributes&)>& change) {
    const Range r = clamp(range);
    if (r.length == 0) return;
    // Splitting first lets change touch whole runs only; normalize then merges runs the change
    // made equal to their neighbours.
    splitAt(r.location);
    splitAt(r.end());
    for (auto& run : m_runs)
        if (run.range.location >= r.location && run.range.end() <= r.end()) change(run.attributes);
    normalize();
}

} // namespace text

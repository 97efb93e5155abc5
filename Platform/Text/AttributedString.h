// Attributed text: UTF-16 characters with runs of attributes that cover them without gaps (adjacent
// runs always differ). A value; copies are independent. Any thread, one writer at a time.
// Ranges out of bounds are clamped, never trusted.
#pragma once

#include "Platform/Text/Attributes.h"
#include "Platform/Text/Range.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

class AttributedString {
public:
    struct Run {
        Range range;
        Attributes attributes;
        bool operator==(const Run&) const = default;
    };

    AttributedString() = default;
    explicit AttributedString(std::u16string text, const Attributes& attributes = {});
    static AttributedString fromUtf8(std::string_view text, const Attributes& attributes = {});

    const std::u16string& string() const { return m_text; }
    std::string utf8() const;
    std::size_t length() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }

    // The attributes at `index` (clamped; those of an empty text are empty) and the run they hold over.
    const Attributes& attributesAt(std::size_t index, Range* effectiveRange = nullptr) const;
    const std::vector<Run>& runs() const { return m_runs; }
    // Calls `f` for each run's part inside `range`, in order.
    void enumerateRuns(Range range, const std::function<void(Range, const Attributes&)>& f) const;

    AttributedString substring(Range range) const;
    void append(const AttributedString& other);
    void append(std::u16string_view s, const Attributes& attributes);
    void insert(std::size_t index, const AttributedString& other);
    void erase(Range range);
    void replace(Range range, const AttributedString& with);
    // Plain characters take the attributes of the first replaced character, or of the one before
    // when nothing is replaced (the platform's rule).
    void replace(Range range, std::u16string_view with);

    void setAttributes(Range range, const Attributes& attributes);
    // Changes the attributes of every run part inside `range`.
    void updateAttributes(Range range, const std::function<void(Attributes&)>& change);
    void setColor(Range range, const gfx::Color& c) {
        updateAttributes(range, [&](Attributes& a) { a.color = c; });
    }
    void setFont(Range range, const gfx::Font& f) {
        updateAttributes(range, [&](Attributes& a) { a.font = f; });
    }

    Range clamp(Range r) const;
    bool operator==(const AttributedString& o) const { return m_text == o.m_text && m_runs == o.m_runs; }

private:
    std::size_t runIndexAt(std::size_t index) const;
    void splitAt(std::size_t index); // makes a run boundary at index
    void normalize();                // merges equal neighbours, drops empty runs, recomputes locations

    std::u16string m_text;
    std::vector<Run> m_runs;
};

} // namespace text

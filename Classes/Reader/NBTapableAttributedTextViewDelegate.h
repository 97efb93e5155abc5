// NBTapableAttributedTextViewDelegate: what the reader's text view tells its delegate (the reader)
// and asks of it. Every operation is optional: the empty defaults stand for a delegate that does
// not have it (answers of nullopt/nullptr mean "not offered"). Held weakly; main thread.
#pragma once

#include "Classes/Reader/NBMagnifierViewProtocol.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Text/AttributedString.h"

#include <cstddef>
#include <memory>
#include <optional>

class NBTapableAttributedTextViewDelegate {
public:
    virtual ~NBTapableAttributedTextViewDelegate() = default;
    // A long press began, before the first word is looked for.
    virtual void tapableAttributedTextViewWillSelectWord() {}
    // A long press ended or was cancelled; the selection (nullopt when nothing was selected).
    virtual void
    tapableAttributedTextViewWordSelected(const std::optional<text::AttributedString>& /*text*/) {}
    // A tap selected sentence group `index`.
    virtual void tapableAttributedTextViewGroupSelected(const text::AttributedString& /*text*/,
                                                        std::size_t /*index*/) {}
    // The wait for phrase mode started; it ends after `seconds`.
    virtual void tapableAttributedTextViewWaitingChangeModeGesture(double /*seconds*/) {}
    // A pending change to phrase mode was cancelled (also sent when none was pending).
    virtual void tapableAttributedTextViewChangeModeGestureCanceled() {}
    // Phrase mode began.
    virtual void tapableAttributedTextViewDidChangeMode() {}
    // The wait for phrase mode, asked each time it starts; nullopt: 1.0 s.
    virtual std::optional<double> tapableAttributedTextViewChangeModeWaitingTime() { return std::nullopt; }
    // Asked once, when the loupe's window is made: the loupe view to use (nullptr: the plain one).
    virtual std::shared_ptr<NBMagnifierViewProtocol> tapableAttributedTextViewCustomizedMagnifierView() {
        return nullptr;
    }
    // Asked at every showing of the loupe: its frame in the loupe window (nullopt: the plain size).
    virtual std::optional<gfx::Rect>
    tapableAttributedTextViewMagnifierFrameForTouchedFrame(const gfx::Rect& /*word*/) {
        return std::nullopt;
    }
};

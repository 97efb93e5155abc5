/*
 * Builds the sentence menu from four half-width bottom buttons, each marked by a tag, and lets the
 * owner attach actions to them. Every per-button helper goes through addTargetForButtonTag, which
 * looks the button up by tag and wraps the action. A tag with no matching view, or one whose view
 * is not a BottomButton, gets no action and no error.
 */
#include "Classes/Reader/SentenceActionView.h"

#include "Platform/Foundation/Bundle.h"

namespace {

// The list order is the order BottomMenuView receives the buttons; the other methods find buttons
// by tag, not by position.
std::vector<std::shared_ptr<BottomButton>> sentenceButtons() {
    using T = BottomButtonType;
    return {
        BottomButton::bottomButtonWithImage("reader_translate.png", fnd::L("External Dict"), T::Half,
                                            SentenceActionView::kExDictButtonTag),
        BottomButton::bottomButtonWithImage("reader_share.png", fnd::L("news share"), T::Half,
                                            SentenceActionView::kShareButtonTag),
        BottomButton::bottomButtonWithImage("reader_copy.png", fnd::L("sentence copy"), T::Half,
                                            SentenceActionView::kCopyButtonTag),
        BottomButton::bottomButtonWithImage("player_close.png", fnd::L("Close"), T::Half,
                                            SentenceActionView::kCloseButtonTag),
    };
}

} // namespace

SentenceActionView::SentenceActionView() : BottomMenuView(sentenceButtons()) {}

BottomButton* SentenceActionView::buttonWithTag(long tag) const {
    // viewWithTag is called on a non-const object, hence the const_cast; dynamic_cast answers null
    // when the tagged view is not a BottomButton.
    return dynamic_cast<BottomButton*>(const_cast<SentenceActionView*>(this)->viewWithTag(tag));
}

void SentenceActionView::addTargetForButtonTag(long tag, std::function<void()> action,
                                               ui::ControlEvents events, const void* owner) {
    // The wrapper drops the ui::Control argument because the actions take none; owner is passed on
    // to addTarget unchanged.
    if (auto* button = buttonWithTag(tag))
        button->addTarget(
            events, [action = std::move(action)](ui::Control&) { action(); }, owner);
}

// These four helpers pass no owner, so it stays null.
void SentenceActionView::addTargetForExDictButton(std::function<void()> action, ui::ControlEvents events) {
    addTargetForButtonTag(kExDictButtonTag, std::move(action), events);
}
void SentenceActionView::addTargetForShareButton(std::function<void()> action, ui::ControlEvents events) {
    addTargetForButtonTag(kShareButtonTag, std::move(action), events);
}
void SentenceActionView::addTargetForCopyButton(std::function<void()> action, ui::ControlEvents events) {
    addTargetForButtonTag(kCopyButtonTag, std::move(action), events);
}
void SentenceActionView::addTargetForCloseButton(std::function<void()> action, ui::ControlEvents events) {
    addTargetForButtonTag(kCloseButtonTag, std::move(action), events);
}

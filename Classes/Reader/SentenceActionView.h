// SentenceActionView: the reader's menu for a selection longer than a short phrase — look it up in
// the online dictionary, share it, copy it, close the menu. It slides up from the reader's toolbar
// like every bottom menu. Main thread only; created once and owned by the reader.
#pragma once

#include "Classes/Views/BottomMenuView.h"

#include <functional>
#include <string>

class SentenceActionView : public BottomMenuView {
public:
    static constexpr long kExDictButtonTag = 500;
    static constexpr long kCopyButtonTag = 501;
    static constexpr long kShareButtonTag = 505;
    static constexpr long kCloseButtonTag = 590;

    SentenceActionView();

    // The selection the menu acts on.
    const std::string& sentence() const { return m_sentence; }
    void setSentence(std::string sentence) { m_sentence = std::move(sentence); }

    // Adds `action` for `events` to the button with that tag (nothing for an unknown tag).
    void addTargetForButtonTag(long tag, std::function<void()> action,
                               ui::ControlEvents events = ui::ControlEvent::TouchUpInside,
                               const void* owner = nullptr);
    void addTargetForExDictButton(std::function<void()> action,
                                  ui::ControlEvents events = ui::ControlEvent::TouchUpInside);
    void addTargetForShareButton(std::function<void()> action,
                                 ui::ControlEvents events = ui::ControlEvent::TouchUpInside);
    void addTargetForCopyButton(std::function<void()> action,
                                ui::ControlEvents events = ui::ControlEvent::TouchUpInside);
    void addTargetForCloseButton(std::function<void()> action,
                                 ui::ControlEvents events = ui::ControlEvent::TouchUpInside);

    // The menu button with that tag, or null.
    BottomButton* buttonWithTag(long tag) const;

private:
    std::string m_sentence;
};

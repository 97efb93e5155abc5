// CustomTwitterForm: the tweet composer. The Twitter sharer fills it with the tweet text and shows
// it; the user edits the text, may insert the storylet's title or short link at the cursor, sees
// how many characters are left (from 140, negative past the limit) and sends or cancels. The limit
// is 140 UTF-16 code units, 115 when the tweet carries an attachment; an empty text is refused.
// Sending hands the text to the sharer; the composer itself talks to no service.
// Main thread only; pushed on (and owned by) its sharer; the sharer is held weakly.
#pragma once

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Services/Sharer.h"
#include "Platform/Services/Sharing.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/ViewController.h"

#include <memory>
#include <string>

class CustomTwitterForm : public ui::ViewController, public ui::TextViewDelegate {
public:
    static constexpr std::size_t kTweetLimit = 140;
    static constexpr std::size_t kTweetLimitWithAttachment = 115;

    CustomTwitterForm();
    ~CustomTwitterForm() override;

    void setDelegate(std::weak_ptr<svc::Sharer> delegate) { m_delegate = std::move(delegate); }
    void setShareItem(svc::ShareItem item) { m_shareItem = std::move(item); }
    const svc::ShareItem& shareItem() const { return m_shareItem; }
    bool hasAttachment() const { return m_hasAttachment; }
    void setHasAttachment(bool has) { m_hasAttachment = has; }

    const std::shared_ptr<ui::View>& toolBar() const { return m_toolBar; }
    const std::shared_ptr<ui::TextView>& textView() const { return m_textView; }
    const std::shared_ptr<ui::Label>& counter() const { return m_counter; }
    const std::shared_ptr<ui::Button>& titleButton() const { return m_titleButton; }
    const std::shared_ptr<ui::Button>& linkButton() const { return m_linkButton; }

    // ui::ViewController
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) const override;

    void updateCounter();
    // Inserts the text and one space at the start of the selection (a selected range stays).
    void insertStringToTextView(const std::string& text);
    void titleButtonPressed();
    void linkButtonPressed();
    void save();
    void cancel();

    void keyboardWasShown(const fnd::Notification& notification);
    void keyboardWillBeHidden(const fnd::Notification& notification);
    void registerForKeyboardNotifications();
    void resignForkeyboardNotifications();
    static bool isRuningOniPad();

    // ui::TextViewDelegate
    void didBeginEditing(ui::TextView&) override { updateCounter(); }
    void didChange(ui::TextView&) override { updateCounter(); }
    void didEndEditing(ui::TextView&) override { updateCounter(); }

private:
    std::shared_ptr<ui::Label> createCounter();
    std::shared_ptr<ui::Button> createFunctionButtonWithTitle(const std::string& title, double originX);
    void showAlert(const std::string& title, const std::string& message);

    std::shared_ptr<ui::View> m_toolBar;
    std::shared_ptr<ui::TextView> m_textView;
    std::shared_ptr<ui::Label> m_counter;
    svc::ShareItem m_shareItem;
    bool m_hasAttachment = false;
    std::weak_ptr<svc::Sharer> m_delegate;
    std::shared_ptr<ui::Button> m_titleButton;
    std::shared_ptr<ui::Button> m_linkButton;
    std::unique_ptr<fnd::ObserverToken> m_keyboardShown;
    std::unique_ptr<fnd::ObserverToken> m_keyboardHiding;
};

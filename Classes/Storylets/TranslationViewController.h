// TranslationViewController: the storylet's translation into the language chosen in the settings,
// pushed by the reader. The service answers every translation of a storylet at once; the reply is
// kept beside the storylet's files ("<id>..json") and shown from there on later visits, as long as
// it holds the chosen language. The file is replaced only by a reply that holds that language.
// Main thread, except fetchTranslation, which runs on a background thread of its own and hands its
// result back without waiting. Owned by the navigation controller while pushed.
#pragma once

#include "Platform/Foundation/Json.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/ViewController.h"

#include <filesystem>
#include <memory>
#include <string>

// A text view that never becomes first responder: its text can be neither edited nor selected.
class SelectDisabledTextView : public ui::TextView {
public:
    using ui::TextView::TextView;
    bool canBecomeFirstResponder() const override { return false; }
};

class TranslationViewController : public ui::ViewController {
public:
    static constexpr double kFontSize = 16;

    TranslationViewController();

    const std::string& newsID() const { return m_newsID; }
    void setNewsID(std::string id) { m_newsID = std::move(id); }
    const std::filesystem::path& localTranslateUrl() const { return m_localTranslateUrl; }
    void setLocalTranslateUrl(std::filesystem::path path) { m_localTranslateUrl = std::move(path); }
    const std::string& languageCode() const { return m_languageCode; }
    bool loaded() const { return m_loaded; }

    // The chosen translation language of the settings, or "" when none is chosen.
    static std::string chosenLanguageCode();
    // A reply holds a text for the language.
    static bool translationResultIsValid(const fnd::Json& reply, const std::string& languageCode);

    void loadTranslation();
    // Background thread: works from the values given and holds the screen only weakly, so the
    // screen is never destroyed off the main thread.
    static void fetchTranslation(const std::weak_ptr<TranslationViewController>& weak,
                                 const std::string& newsID, const std::filesystem::path& localTranslateUrl,
                                 const std::string& languageCode);
    void translationFetched(const std::string& text);
    void translationFetchFailed();

    SelectDisabledTextView* textView() const { return m_textView.get(); }
    ui::ActivityIndicatorView* indicator() const { return m_indicator.get(); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;

private:
    void stopActivity();

    std::string m_newsID;
    std::filesystem::path m_localTranslateUrl;
    std::string m_languageCode;
    bool m_loaded = false;
    std::shared_ptr<SelectDisabledTextView> m_textView;
    std::shared_ptr<ui::ActivityIndicatorView> m_indicator;
    std::shared_ptr<ui::View> m_toolBar;
};

/*
 * Shows a storylet's translation. On its first appearance, loadTranslation starts the spinner and
 * hands copies of the id, the file path and the language to fetchTranslation on a background
 * thread. That thread uses the kept reply file when it holds the chosen language; otherwise it
 * asks the service and, on a valid reply, replaces the file. The result comes back to the main
 * thread through translationFetched or translationFetchFailed, which set m_loaded and stop both
 * activity indicators. After a success m_loaded stops later appearances from fetching again; after
 * a failure it stays false, so the next appearance tries again.
 */
#include "Classes/Storylets/TranslationViewController.h"

#include "Classes/API/VantleAPI.h"
#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Dictionary/DictSettingHandler.h"
#include "Classes/Storylets/PageSpinner.h"
#include "Classes/Views/ToolBarView.h"
#include "Classes/Views/UIViewControllerCustomBackButton.h"
#include "Classes/Views/ZqPerform.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Files.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/NavigationController.h"

TranslationViewController::TranslationViewController() {
    hidesBottomBarWhenPushed = true;
}

// With no language set the code is "", and translationResultIsValid rejects every reply for "", so
// the fetch ends in translationFetchFailed.
std::string TranslationViewController::chosenLanguageCode() {
    return DictSettingHandler::getSetValueByMainIndex(DictSettingHandler::kDictionarySection,
                                                      DictSettingHandler::kTranslationLanguageRow)
        .value_or("");
}

// The language member must be a string: {"de":"Hallo"} is valid for "de" but not for "fr", and
// {"de":null} is not valid for either.
bool TranslationViewController::translationResultIsValid(const fnd::Json& reply,
                                                         const std::string& languageCode) {
    if (!reply.is_object() || languageCode.empty()) return false;
    auto it = reply.find(languageCode);
    return it != reply.end() && it->is_string();
}

// The text view and the spinner share the area above the toolbar (full height minus
// kToolbarHeight). The toolbar keeps a flexible top margin so it stays on the bottom edge when the
// view is resized.
void TranslationViewController::loadView() {
    ui::ViewController::loadView();
    ui::View& root = *view();
    const gfx::Rect b = root.bounds();
    const double bar = ui::kToolbarHeight;
    root.setBackgroundColor(gfx::Color::white());

    m_textView = std::make_shared<SelectDisabledTextView>(gfx::Rect(0, 0, b.width(), b.height() - bar));
    m_textView->setAutoresizingMask(ui::kFlexibleSize);
    m_textView->editable = false;
    root.addSubview(m_textView);

    m_toolBar = std::make_shared<ToolBarView>(gfx::Rect(0, b.height() - bar, b.width(), bar));
    m_toolBar->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
    root.addSubview(m_toolBar);

    m_indicator = addPageSpinner(root, gfx::Rect(0, 0, b.width(), b.height() - bar));
}

// The language is read once, here, so a change in the settings is seen only when the view is
// loaded again.
void TranslationViewController::viewDidLoad() {
    m_loaded = false;
    m_textView->setFont(gfx::Font::named("Georgia", kFontSize));
    m_textView->textColor = gfx::Color::gray(49.0 / 255.0);
    m_languageCode = chosenLanguageCode();
    setSmallBackButton(*this);
}

// The fetch is started again on every appearance until one succeeds.
void TranslationViewController::viewWillAppear(bool animated) {
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, animated);
    setLogoAsNavigationItemTitle(*this);
    if (!m_loaded) loadTranslation();
}

// Only the indicators stop. The background fetch keeps running, and its result is still shown if
// the screen is alive when it arrives.
void TranslationViewController::viewWillDisappear(bool) {
    stopActivity();
}

// The views are dropped here and built again by loadView. The handlers check m_textView for null
// because a result can arrive in between.
void TranslationViewController::viewDidUnload() {
    m_textView.reset();
    m_indicator.reset();
    m_toolBar.reset();
}

// With no connection it returns before the spinner starts and leaves m_loaded false, so the next
// appearance tries again. The id, path and language are copied into the task, so the background
// thread never reads members, and the weak pointer keeps the task from holding the screen alive.
void TranslationViewController::loadTranslation() {
    if (!VantleAppDelegate::hasInternetConnection(true)) return;
    if (m_indicator) m_indicator->startAnimating();
    ui::Application::shared().setNetworkActivityIndicatorVisible(true);
    std::weak_ptr<TranslationViewController> weak =
        std::static_pointer_cast<TranslationViewController>(shared_from_this());
    performInBackground([weak, id = m_newsID, path = m_localTranslateUrl, language = m_languageCode] {
        fetchTranslation(weak, id, path, language);
    });
}

void TranslationViewController::fetchTranslation(const std::weak_ptr<TranslationViewController>& weak,
                                                 const std::string& newsID, const std::filesystem::path& path,
                                                 const std::string& language) {
    fnd::Json reply;
    bool valid = false;
    // A file that is missing, unreadable, not JSON or without the chosen language all lead to the
    // same place: the service is asked.
    if (!path.empty() && fnd::fileExists(path)) {
        if (auto bytes = fnd::readFile(path)) {
            if (auto parsed = fnd::parseJson(*bytes)) {
                reply = std::move(*parsed);
                valid = translationResultIsValid(reply, language);
            }
        }
    }
    if (!valid) {
        auto fetched = VantleAPI::sharedAPI().translateWithID(newsID);
        // Failure is posted to the main thread without waiting, and the kept file is left as it
        // was.
        if (!fetched || !translationResultIsValid(*fetched, language)) {
            performOnMainThread(
                [weak] {
                    if (auto s = weak.lock()) s->translationFetchFailed();
                },
                false);
            return;
        }
        reply = std::move(*fetched);
        // Written whole or not at all; a failed write still shows the text.
        if (!path.empty()) {
            // The whole reply is saved, with every language in it. The backup exclusion is set
            // only after a write that succeeded.
            if (fnd::writeFileAtomically(path, fnd::dumpJson(reply))) {
                VantleAppDelegate::addSkipBackupAttributeToItemAtPath(path);
            }
        }
    }
    // Both paths reach this line only after translationResultIsValid passed for this language, so
    // the member exists and is a string.
    std::string text = reply[language].get<std::string>();
    performOnMainThread(
        [weak, text = std::move(text)] {
            if (auto s = weak.lock()) s->translationFetched(text);
        },
        false);
}

void TranslationViewController::translationFetched(const std::string& text) {
    if (m_textView) m_textView->setText(text);
    m_loaded = true;
    stopActivity();
}

// Leaving m_loaded false lets the next appearance fetch again.
void TranslationViewController::translationFetchFailed() {
    m_loaded = false;
    if (m_textView) m_textView->setText(fnd::L("The storylet is not yet available for translation yet."));
    stopActivity();
}

// Called both when a fetch ends and when the screen disappears. It hides the application-wide
// network indicator whether or not other work is still running.
void TranslationViewController::stopActivity() {
    if (m_indicator) m_indicator->stopAnimating();
    ui::Application::shared().setNetworkActivityIndicatorVisible(false);
}

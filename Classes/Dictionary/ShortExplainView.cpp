/*
 * Builds and drives the word-definition pop-up: a clipped header strip with a short two-line
 * label, a hidden word label, a spinner and a scroll view holding the long definition, above a row
 * of BottomButtons from the base class. presentExplainViewWithWord slides the strip in, clears the
 * previous word and asks the dictionary helper for a lookup, whose result reaches showWordResult
 * only if it is still the latest. showWordResult fills both labels through setExplain, sets the
 * button statuses and either opens the long view or starts the auto-dismiss timer.
 * toggleLongExplainLabel resizes the panel through calcExplainTextViewFrame, and hideView, run
 * directly or by the timer, slides it away and tells the delegate.
 */
#include "Classes/Dictionary/ShortExplainView.h"

#include "Classes/Dictionary/ExplainTextView.h"
#include "Classes/Dictionary/LocalDictHelper.h"
#include "Classes/Dictionary/MainThreadCheck.h"
#include "Classes/Storylets/DataHelper.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Text/HTMLRenderer.h"
#include "Platform/UI/Animation.h"

#include <algorithm>
#include <cmath>

namespace {

// Passed through fnd::L and shown as the definition whenever the result has no definition text.
constexpr const char* kMissTextKey = "Can't find in bundled dict. Tap to use external dict.";
// Caps both the size query and the frame height of the short label in showWordResult; the label
// starts at y 5, so its bottom stays at or above 39 inside the 44-point strip.
constexpr double kShortLabelMaxHeight = 34;
// Width of the scroll view and of the long text view; the scroll view sits at x 8, so its right
// edge is at 312.
constexpr double kExplainWidth = 304;
// Space left under the scroll view when calcExplainTextViewFrame sets the header's height.
constexpr double kHeaderBottomMargin = 10;
// Under the header image, which is shorter than the long panel's strip.
const gfx::Color kHeaderColor = gfx::Color::rgb255(50, 55, 65);

// Images that fail to load are skipped, so a button can end up with fewer pictures than titles;
// titles are localized here.
std::shared_ptr<BottomButton> makeButton(std::vector<const char*> images, std::vector<const char*> titles,
                                         BottomButtonType type, long tag) {
    std::vector<gfx::Image> pictures;
    for (const char* name : images)
        if (auto image = gfx::Image::named(name)) pictures.push_back(*image);
    std::vector<std::string> texts;
    for (const char* title : titles)
        texts.push_back(fnd::L(title));
    return BottomButton::bottomButtonWithImages(std::move(pictures), std::move(texts), type, tag);
}

// Reader gets three Third-wide buttons (External Dict, Favorite, Close); WordBook gets five, with
// Favorite and Archive Half-wide. Archive and Source exist only in WordBook, so buttonWithTag
// returns null for them in Reader and the code using them does nothing.
std::vector<std::shared_ptr<BottomButton>> buttonsForStyle(ShortExplainStyle style) {
    const bool reader = style == ShortExplainStyle::Reader;
    auto favorite = makeButton({"reader_fav.png", "reader_fav_on.png"}, {"Favorite", "Favorite"},
                               reader ? BottomButtonType::Third : BottomButtonType::Half,
                               ShortExplainView::kFavoriteButtonTag);
    auto exDict = makeButton({"reader_translate.png"}, {"External Dict"}, BottomButtonType::Third,
                             ShortExplainView::kExDictButtonTag);
    auto close = makeButton({"player_close.png"}, {"Close"}, BottomButtonType::Third,
                            ShortExplainView::kCloseButtonTag);
    if (reader) return {exDict, favorite, close};
    auto archive = makeButton({"wordlist_archive.png", "wordlist_unarchive.png"}, {"Archive", "Unarchive"},
                              BottomButtonType::Half, ShortExplainView::kArchiveButtonTag);
    auto source = makeButton({"wordlist_source.png"}, {"Source"}, BottomButtonType::Third,
                             ShortExplainView::kReturnButtonTag);
    return {favorite, archive, exDict, source, close};
}

// A transparent label with white text and a one-point black shadow below it.
std::shared_ptr<ui::Label> makeLabel(const gfx::Rect& frame, int lines, const char* font, double size) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setNumberOfLines(lines);
    label->setFont(gfx::Font::named(font, size));
    label->setTextColor(gfx::Color::white());
    label->setShadowColor(gfx::Color::black());
    label->setShadowOffset({0, 1});
    label->setBackgroundColor(std::nullopt);
    label->setOpaque(false);
    return label;
}

// What a slide of the panel looks like.
ui::AnimationOptions slideOptions() {
    ui::AnimationOptions options;
    options.curve = ui::AnimationCurve::EaseInOut;
    return options;
}

} // namespace

// Allocating through make_shared lets weak_from_this work; a panel not owned by a shared_ptr gets
// empty weak pointers, so its lookup results and did-dismiss calls are dropped.
std::shared_ptr<ShortExplainView> ShortExplainView::create(ShortExplainStyle style) {
    return std::make_shared<ShortExplainView>(style);
}

// The buttons are built before the body runs, in the base-class initializer. Subviews are added in
// order so the header button, added last, lies on top of the labels, spinner and scroll view and
// takes taps on the strip.
ShortExplainView::ShortExplainView(ShortExplainStyle style)
    : BottomMenuView(buttonsForStyle(style)), m_style(style) {
    m_headerView = std::make_shared<ui::View>(gfx::Rect{0, 0, kWidth, kHeaderHeight});
    m_headerView->setClipsToBounds(true);
    m_headerView->setBackgroundColor(kHeaderColor);
    auto background =
        std::make_shared<ui::ImageView>(gfx::Image::named(kHeaderBackgroundImageName).value_or(gfx::Image()));
    // The background keeps the image's own height; whatever exceeds the strip is cut off by the
    // header's clipping.
    background->setFrame({{0, 0}, {kWidth, background->image().size().height}});
    background->setContentMode(ui::ContentMode::Top);
    m_headerView->addSubview(background);

    m_shortLabel = makeLabel({8, 5, 290, kShortLabelMaxHeight}, 2, "Georgia", 14);
    m_shortLabel->setLineBreakMode(text::LineBreakMode::TruncateTail);
    m_shortLabel->setTag(kShortExplainLabelTag);
    m_headerView->addSubview(m_shortLabel);

    // Shown only with the long definition, where it takes the short label's place.
    m_wordLabel = makeLabel({8, 3, 270, 21}, 1, "Georgia-Bold", 18);
    m_wordLabel->setTag(kWordLabelTag);
    m_wordLabel->setHidden(true);
    m_headerView->addSubview(m_wordLabel);

    m_spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::White);
    m_spinner->sizeToFit();
    // 22 is the vertical middle of the 44-point strip.
    m_spinner->setCenter({20, 22});
    m_spinner->hidesWhenStopped = true;
    m_spinner->setHidden(true);
    m_spinner->setTag(kSpinnerTag);
    m_headerView->addSubview(m_spinner);

    // Starts at y 26, just under the word label (3 + 21 = 24), at the maximum height;
    // calcExplainTextViewFrame later shrinks it to the text. Until the header grows, the clipping
    // hides it.
    m_scrollView = std::make_shared<ui::ScrollView>(gfx::Rect{8, 26, kExplainWidth, kMaxExplainHeight});
    m_scrollView->setBackgroundColor(std::nullopt);
    m_scrollView->setOpaque(false);
    m_scrollView->bounces = true;
    m_scrollView->alwaysBounceVertical = false;
    m_scrollView->showsVerticalScrollIndicator = true;
    m_scrollView->showsHorizontalScrollIndicator = false;
    m_scrollView->scrollsToTop = false;
    m_explainTextView = std::make_shared<ExplainTextView>(gfx::Rect{0, 0, kExplainWidth, kMaxExplainHeight});
    m_explainTextView->setTag(kExplainTextViewTag);
    m_explainTextView->setHidden(true);
    m_scrollView->addSubview(m_explainTextView);
    m_headerView->addSubview(m_scrollView);

    // Resizes with the header, so it keeps covering the strip whenever calcExplainTextViewFrame
    // changes the header's height.
    m_headerButton = std::make_shared<ui::Button>(m_headerView->bounds(), ui::ButtonType::Custom);
    m_headerButton->setTag(kHeaderButtonTag);
    m_headerButton->setAutoresizingMask(ui::kFlexibleSize);
    // The buttons live as long as the panel, so their actions may use it.
    m_headerButton->addTarget(
        ui::ControlEvent::TouchUpInside, [this](ui::Control&) { toggleLongExplainLabel(); }, this);
    m_headerView->addSubview(m_headerButton);
    addSubview(m_headerView);

    if (auto b = buttonWithTag(kFavoriteButtonTag))
        b->addTarget(
            ui::ControlEvent::TouchUpInside, [this](ui::Control&) { toggleFavorite(); }, this);
    if (auto b = buttonWithTag(kArchiveButtonTag))
        b->addTarget(
            ui::ControlEvent::TouchUpInside, [this](ui::Control&) { toggleArchive(); }, this);
    // Close runs the same toggle as the header button; while the long definition shows, this
    // closes it and with it the panel.
    if (auto b = buttonWithTag(kCloseButtonTag))
        b->addTarget(
            ui::ControlEvent::TouchUpInside, [this](ui::Control&) { toggleLongExplainLabel(); }, this);

    // The button row sits under the strip; the panel ends with it.
    containerView()->setFrame({{0, m_headerView->frame().maxY()}, containerView()->frame().size});
    setFrame({frame().origin, {kWidth, containerView()->frame().maxY()}});
}

ShortExplainView::~ShortExplainView() {
    if (m_dismissTimer) m_dismissTimer->invalidate();
}

std::shared_ptr<BottomButton> ShortExplainView::buttonWithTag(long tag) const {
    for (const auto& button : buttons())
        if (button->tag() == tag) return button;
    return nullptr;
}

LocalDictHelper& ShortExplainView::helper() {
    return m_helper ? *m_helper : LocalDictHelper::sharedHelper();
}

// ---- Presenting and the lookup ----

void ShortExplainView::presentExplainViewWithWord(const std::string& word,
                                                  const std::optional<std::string>& newsID,
                                                  text::Range range) {
    requireMainThread("ShortExplainView", "presentExplainViewWithWord");
    // The Return button is enabled only when the managed word carries a non-empty storylet id and
    // that storylet's hasDownloaded has a value.
    bool storyletThere = false;
    if (m_managedWord) {
        const auto id = m_managedWord->newsID();
        if (id && !id->empty()) {
            const auto news = DataHelper::localHelper().newsWithId(*id);
            storyletThere = news && news->hasDownloaded().has_value();
        }
    }
    setEnableForReturnButton(storyletThere);

    // Example: the short strip slides up by 44 points, so only the header shows above the bottom
    // edge; with the long view open, the whole panel stays visible.
    slideTo(m_showingLongExplain ? -bounds().height() : -kHeaderHeight);

    // A new word: nothing of the previous one stays on the panel, and its marks are not touched
    // until the new result arrives. A pending dismissal belonged to the previous word.
    cancelDismissTimer();
    m_spinner->startAnimating();
    setWord("");
    m_explain.clear();
    m_hasExplain = false;
    m_explainTextView->setAttributedString({});
    m_shortLabel->setText("");

    // The place fields are sent only with a storylet id; without one, the lookup gets an empty
    // dictionary.
    fnd::Dictionary info;
    if (newsID) {
        info[kWordInfoNewsIDKey] = *newsID;
        info[kWordInfoNewsStartPosKey] = static_cast<long long>(range.location);
        info[kWordInfoNewsLengthKey] = static_cast<long long>(range.length);
        info[kWordInfoNewsSelectedWordKey] = word;
    }

    // Lookups queue one behind another; only the latest one's result reaches the panel.
    const std::uint64_t generation = ++m_lookupGeneration;
    m_searching = true;
    std::weak_ptr<ui::View> weakSelf = weak_from_this();
    // 1 for Reader and 0 for WordBook; the callback holds only a weak pointer, so a panel
    // destroyed before the result arrives is never touched.
    helper().requestDefinitionByWord(word, m_style == ShortExplainStyle::Reader ? 1 : 0, std::move(info),
                                     [weakSelf, generation](const StarDictResult& result) {
                                         auto self =
                                             std::static_pointer_cast<ShortExplainView>(weakSelf.lock());
                                         if (!self || generation != self->m_lookupGeneration) return;
                                         self->showWordResult(result);
                                     });
}

// A null word is still stored, clearing the previous one, so Favorite falls back to the plain
// m_word path; nothing is presented.
void ShortExplainView::presentExplainViewWithManagedWord(std::shared_ptr<Words> managedWord) {
    m_managedWord = std::move(managedWord);
    if (!m_managedWord) return;
    std::string text = m_managedWord->newsSelectedWord().value_or("");
    if (text.empty()) text = m_managedWord->word().value_or("");
    // Negative stored positions are clamped to 0 before the unsigned conversion; for example, a
    // start of -3 becomes location 0.
    const auto start = m_managedWord->newsStartPos().value_or(0);
    const auto length = m_managedWord->newsLength().value_or(0);
    presentExplainViewWithWord(text, m_managedWord->newsID(),
                               {static_cast<std::size_t>(std::max<std::int64_t>(0, start)),
                                static_cast<std::size_t>(std::max<std::int64_t>(0, length))});
}

void ShortExplainView::showWordResult(const StarDictResult& result) {
    m_spinner->stopAnimating();
    // Found and has-definition are judged separately: a result can name a head word but carry no
    // definition, and then the miss text is shown under that head word.
    const bool found = result.foundWord && !result.foundWord->empty();
    m_hasExplain = result.definition && !result.definition->empty();
    // The word the lookup counted: the dictionary's head word, or the text itself on a miss.
    setWord(found ? *result.foundWord : result.word);
    if (m_hasExplain)
        setExplain(*result.definition);
    else
        setExplain(LocalDictHelper::cleanUpDefinition(fnd::L(kMissTextKey))); // plain text, as HTML
    m_searching = false;

    // Example: a fitted height of 17.3 becomes 18; a fitted height of 50 is capped at 34, and the
    // tail is truncated.
    const gfx::Size fitted =
        m_shortLabel->sizeThatFits({m_shortLabel->frame().width(), kShortLabelMaxHeight});
    m_shortLabel->setFrame(
        {m_shortLabel->frame().origin,
         {m_shortLabel->frame().width(), std::min(kShortLabelMaxHeight, std::ceil(fitted.height))}});

    auto favorite = buttonWithTag(kFavoriteButtonTag);
    auto archive = buttonWithTag(kArchiveButtonTag);
    // A managed word supplies both statuses; otherwise Favorite asks the helper about the shown
    // word and Archive is reset to 0.
    if (m_managedWord) {
        if (favorite) favorite->setStatus(m_managedWord->hasFav().value_or(false) ? 1 : 0);
        if (archive) archive->setStatus(m_managedWord->isArchived().value_or(false) ? 1 : 0);
    } else {
        if (favorite) favorite->setStatus(helper().isFavorited(m_word) ? 1 : 0);
        if (archive) archive->setStatus(0);
    }

    // Clearing the flag first makes the toggle set it back to true and re-lay out the panel for
    // the new text. WordBook therefore always opens fully.
    if (m_showingLongExplain || m_style == ShortExplainStyle::WordBook) {
        m_showingLongExplain = false;
        toggleLongExplainLabel();
    }
    // Only the short strip times out; an open long view (and so WordBook) has no timer, because
    // the toggle cancels it.
    if (m_autoDismiss && !m_showingLongExplain) dismissExplainViewWithTimeInterval(kAutoDismissInterval);
}

// ---- The definition ----

void ShortExplainView::setWord(const std::string& word) {
    m_word = word;
    m_wordLabel->setText(word);
}

void ShortExplainView::setExplain(const std::string& html) {
    m_explain = html;
    text::HTMLRenderer::Options options;
    options.textSizeMultiplier = 1.2;
    options.defaultFontFamily = "Georgia";
    options.defaultTextColor = gfx::Color::white();
    text::AttributedString rendered = text::renderHTML(html, options);
    // The two-line label breaks where the definition's lines break (<br /> renders as U+2028).
    m_shortLabel->setText(fnd::replaceAll(fnd::replaceAll(rendered.utf8(), "\u2028", "\n"), "\u2029", "\n"));
    m_explainTextView->setAttributedString(std::move(rendered));
}

// Example: a text height of 100 gives a scroll view from 26 to 126 and a header of 136; a text
// height of 500 caps the scroll view at 204 (header 240) and the rest scrolls.
void ShortExplainView::calcExplainTextViewFrame() {
    const gfx::Size fitted = m_explainTextView->sizeThatFits({kExplainWidth, 0});
    const double textHeight = std::ceil(fitted.height);
    m_explainTextView->setFrame({0, 0, kExplainWidth, textHeight});
    m_scrollView->setContentSize({kExplainWidth, textHeight});
    m_explainTextView->relayoutText();

    const gfx::Rect scroll = m_scrollView->frame();
    m_scrollView->setFrame({scroll.origin, {scroll.width(), std::min(kMaxExplainHeight, textHeight)}});
    m_headerView->setFrame(
        {m_headerView->frame().origin, {kWidth, m_scrollView->frame().maxY() + kHeaderBottomMargin}});
    containerView()->setFrame({{0, m_headerView->frame().maxY()}, containerView()->frame().size});

    // The panel keeps its place (and its slide) and grows or shrinks at the bottom.
    const gfx::Rect b = bounds();
    const double height = containerView()->frame().maxY();
    const gfx::Point topLeft{center().x - b.width() / 2, center().y - b.height() / 2};
    setBounds({b.origin, {b.width(), height}});
    setCenter({topLeft.x + b.width() / 2, topLeft.y + height / 2});
}

// The header button is hidden in the long view so touches reach the scroll view instead of
// toggling again.
void ShortExplainView::showLongParts(bool longExplain) {
    m_wordLabel->setHidden(!longExplain);
    m_explainTextView->setHidden(!longExplain);
    m_shortLabel->setHidden(longExplain);
    m_headerButton->setHidden(longExplain);
}

// The flag flips before the animation, and the block captures its new value. Opening translates
// the panel by its whole new height, closing by the strip's height.
void ShortExplainView::toggleLongExplainLabel() {
    requireMainThread("ShortExplainView", "toggleLongExplainLabel");
    m_showingLongExplain = !m_showingLongExplain;
    const bool longExplain = m_showingLongExplain;
    ui::animate(kSlideDuration, 0, slideOptions(), [this, longExplain] {
        calcExplainTextViewFrame();
        setTransform(gfx::AffineTransform::translation(0, longExplain ? -bounds().height() : -kHeaderHeight));
        showLongParts(longExplain);
    });
    if (longExplain)
        cancelDismissTimer();
    else
        dismissExplainViewWithTimeInterval(0); // closing the long definition closes the panel
}

// ---- Showing and hiding ----

void ShortExplainView::slideTo(double translation) {
    // Alpha returns to 1 because hideView fades the panel out.
    ui::animate(kSlideDuration, 0, slideOptions(), [this, translation] {
        setAlpha(1);
        setTransform(gfx::AffineTransform::translation(0, translation));
    });
}

void ShortExplainView::dismissExplainView() {
    cancelDismissTimer();
    hideView();
}

void ShortExplainView::dismissExplainViewWithTimeInterval(double seconds) {
    requireMainThread("ShortExplainView", "dismissExplainViewWithTimeInterval");
    cancelDismissTimer();
    // The lambda uses the raw pointer; the destructor invalidates the timer.
    std::weak_ptr<void> target = weak_from_this();
    // Negative intervals are clamped to zero.
    m_dismissTimer = fnd::RunLoop::main().scheduleTimer(std::max(0.0, seconds), false, target,
                                                        [this](fnd::Timer&) { hideView(); });
}

// With no timer, this only resets the already-null pointer.
void ShortExplainView::cancelDismissTimer() {
    if (m_dismissTimer) m_dismissTimer->invalidate();
    m_dismissTimer.reset();
}

void ShortExplainView::hideView() {
    requireMainThread("ShortExplainView", "hideView");
    // A lookup still under way belongs to the panel being closed: its result must not bring the
    // panel back (the word is still counted by the lookup itself).
    if (m_searching) {
        // Bumping the generation makes the pending callback's check fail. The spinner is stopped
        // here because showWordResult will not run.
        ++m_lookupGeneration;
        m_searching = false;
        m_spinner->stopAnimating();
    }
    std::weak_ptr<ui::View> weakSelf = weak_from_this();
    // The identity transform returns the panel below the bottom edge it slid up from. DidDismiss
    // fires at the end of the slide, via a weak pointer in case the panel is gone by then.
    ui::animate(
        kSlideDuration, 0, slideOptions(),
        [this] {
            setAlpha(0);
            setTransform(gfx::AffineTransform::identity());
        },
        [weakSelf](bool) {
            auto self = std::static_pointer_cast<ShortExplainView>(weakSelf.lock());
            if (!self) return;
            if (auto d = self->delegate()) d->shortExplainViewDidDismiss(*self);
        });
    // These steps run at once, before the slide finishes, so the delegate's will-dismiss call
    // already sees the short layout.
    showLongParts(false);
    m_showingLongExplain = false;
    if (auto d = delegate()) d->shortExplainViewWillDismiss(*this);
    cancelDismissTimer();
}

// ---- Buttons ----

void ShortExplainView::addTargetForExDictButton(ui::Control::Action action, ui::ControlEvents events,
                                                const void* owner) {
    // External Dict exists in both styles, so this attaches the action in either one.
    if (auto b = buttonWithTag(kExDictButtonTag)) b->addTarget(events, std::move(action), owner);
}

void ShortExplainView::addTargetForReturnButton(ui::Control::Action action, ui::ControlEvents events,
                                                const void* owner) {
    // Only WordBook has a Return button; in Reader this does nothing.
    if (auto b = buttonWithTag(kReturnButtonTag)) b->addTarget(events, std::move(action), owner);
}

void ShortExplainView::setEnableForReturnButton(bool enabled) {
    auto b = buttonWithTag(kReturnButtonTag);
    if (!b) return;
    // The alpha changes even when there is no inner button to disable.
    if (b->innerBtn()) b->innerBtn()->setEnabled(enabled);
    b->setAlpha(enabled ? 1.0 : 0.5);
}

void ShortExplainView::toggleFavorite() {
    requireMainThread("ShortExplainView", "toggleFavorite");
    auto button = buttonWithTag(kFavoriteButtonTag);
    // A managed word is toggled from its own flag and ignores m_searching; the shown word is used
    // only when there is no managed word.
    if (m_managedWord) {
        const bool favorited = !m_managedWord->hasFav().value_or(false);
        helper().setManagedWordFavorited(*m_managedWord, favorited);
        if (button) button->setStatus(favorited ? 1 : 0);
        return;
    }
    // Nothing is shown while a lookup runs: there is no word to mark yet.
    if (m_searching || m_word.empty()) return;
    const bool favorited = !helper().isFavorited(m_word);
    helper().setWord(m_word, favorited);
    if (button) button->setStatus(favorited ? 1 : 0);
}

void ShortExplainView::toggleArchive() {
    requireMainThread("ShortExplainView", "toggleArchive");
    // Archiving works only on a managed word; otherwise the tap does nothing.
    if (!m_managedWord) return;
    const bool archived = !m_managedWord->isArchived().value_or(false);
    helper().setManagedWordIsArchived(*m_managedWord, archived);
    if (auto button = buttonWithTag(kArchiveButtonTag)) button->setStatus(archived ? 1 : 0);
}

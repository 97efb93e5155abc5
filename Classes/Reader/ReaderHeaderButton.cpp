/*
 * Lays out the header shown above a storylet's text. It holds a right-aligned date with a calendar
 * icon, a title of up to three lines, a background image under the title, and an arrow button.
 * When the item has one, it also shows a picture with an optional credit. On every layout the view
 * takes its height from its content and reports the change to its delegate through frameChanged.
 * The picture is fetched by the item's ID. When it arrives, the loaded callback places it and
 * resizes the header without a full layout. The arrow is the only control, and addTarget wires
 * actions to it.
 */
#include "Classes/Reader/ReaderHeaderButton.h"

#include "Classes/API/VantleAPI.h"
#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Views/DateTimeHelper.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Text.h"

#include <cmath>

namespace {

gfx::Image image(const char* name) {
    return gfx::Image::named(name).value_or(gfx::Image{});
}

std::shared_ptr<ui::ImageView> imageView(const char* name, long tag) {
    auto view = std::make_shared<ui::ImageView>(image(name));
    view->setFrame({{0, 0}, view->image().size()});
    view->setTag(tag);
    return view;
}

std::shared_ptr<ui::Label> label(long tag, gfx::Font font, gfx::Color colour) {
    auto l = std::make_shared<ui::Label>();
    l->setTag(tag);
    l->setFont(std::move(font));
    l->setTextColor(colour);
    l->setBackgroundColor(gfx::Color::clear());
    l->setOpaque(false);
    return l;
}

// The picture column is the view's width, capped at 400 points and centred.
constexpr double kMaxPictureColumn = 400;
constexpr const char* kDateFormat = "MMMM dd, yyyy";

// The storylet's date is read by the user: the pattern comes from the strings table (the Japanese
// one orders year, month and day its own way) and month names are those of the user's language.
std::string headerDate(fnd::Date date) {
    const std::string language = fnd::Bundle::mainBundle().preferredLanguage();
    // English uses the fixed-locale formatter with the pattern as written. Every other language
    // uses the translated pattern, that language's month names and the device's time zone.
    if (language == "en") return DateTimeHelper::fixedLocaleFormatter(kDateFormat).string(date);
    return fnd::DateFormatter(fnd::L(kDateFormat), language, fnd::TimeZone::device()).string(date);
}

} // namespace

ReaderHeaderButton::ReaderHeaderButton(const gfx::Rect& frame) : ui::View(frame) {
    setOpaque(false);
    const bool tablet = VantleAppDelegate::isRunningOniPad();

    m_background = imageView("reader_header_bg.png", kBackgroundTag);
    addSubview(m_background);

    m_title = label(kTitleTag, gfx::Font::named("Georgia-Bold", tablet ? 20 : 16), gfx::Color::gray(0.2));
    m_title->setNumberOfLines(3);
    m_title->setLineBreakMode(text::LineBreakMode::WordWrap);
    m_title->setShadowColor(gfx::Color::white());
    m_title->setShadowOffset({0, 1});
    addSubview(m_title);

    m_date = label(kDateTag, gfx::Font::named("Georgia", 14), gfx::Color::gray(176.0 / 255));
    m_date->setTextAlignment(text::TextAlignment::Right);
    m_date->setShadowColor(gfx::Color::white());
    m_date->setShadowOffset({0, 1});
    addSubview(m_date);

    m_calendar = imageView("reader_calendar_icon.png", kCalendarTag);
    addSubview(m_calendar);

    m_pictureFrame = imageView("news_image_bg.png", kPictureFrameTag);
    // The frame image is made stretchable with 18-point caps so it can be sized to any picture.
    // With no asset, the empty image is left unchanged.
    if (m_pictureFrame->image()) m_pictureFrame->setImage(m_pictureFrame->image().stretchable(18, 18));
    m_pictureFrame->setHidden(true);
    addSubview(m_pictureFrame);

    m_picture = std::make_shared<CachedImageView>();
    m_picture->setTag(kPictureTag);
    m_picture->setContentMode(ui::ContentMode::ScaleAspectFill);
    m_picture->setClipsToBounds(true);
    m_picture->setHidden(true);
    // The callback captures this, so it must not outlive the header.
    m_picture->onImageLoaded = [this](CachedImageView& v) { imageViewLoadedImage(v); };
    addSubview(m_picture);

    m_credit = label(kCreditTag, gfx::Font::boldSystemFont(10), gfx::Color::gray(0.4));
    m_credit->setTextAlignment(text::TextAlignment::Right);
    m_credit->setHidden(true);
    addSubview(m_credit);

    m_arrow = std::make_shared<ui::Button>(gfx::Rect{0, 0, 40, 40});
    m_arrow->setTag(kArrowTag);
    m_arrow->setImage(image("reader_header_arrow.png"));
    addSubview(m_arrow);
}

ReaderHeaderButton::~ReaderHeaderButton() {
    // Clearing the callback before cancelling leaves the picture view with no path back to this
    // header once it is destroyed.
    m_picture->onImageLoaded = nullptr;
    m_picture->cancelLoading();
}

ReaderHeaderButton::Margins ReaderHeaderButton::margins() {
    // Tablets use larger values than phones in every margin.
    if (VantleAppDelegate::isRunningOniPad()) return {15, 20, 40};
    return {5, 4, 15};
}

void ReaderHeaderButton::setItem(std::shared_ptr<News> item) {
    m_item = std::move(item);
    // The previous picture is dropped at once, so it never shows for the new item while the next
    // one loads. An item with no ID asks for the URL of an empty ID.
    m_picture->setImage({});
    if (m_item) m_picture->setImageURL(VantleAPI::sharedAPI().imageURLWithID(m_item->newsID().value_or("")));
    setNeedsLayout();
    setNeedsDisplay();
}

void ReaderHeaderButton::addTarget(ui::ControlEvents events, ui::Control::Action action, const void* owner) {
    m_arrow->addTarget(events, std::move(action), owner);
}

void ReaderHeaderButton::layoutSubviews() {
    const Margins m = margins();
    const double W = bounds().width();

    std::string date;
    if (m_item && m_item->modifiedAt()) date = headerDate(*m_item->modifiedAt());
    m_date->setText(date);
    const gfx::Size dateSize = m_date->sizeThatFits({W, 100}).ceiled();
    m_date->setFrame({W - m.side - dateSize.width, m.top, dateSize.width, dateSize.height});

    // The icon stands in the date's line: a taller picture is scaled down to it, never into the title.
    gfx::Size cal = m_calendar->image().size();
    // A 20×24 icon beside an 18-point date line becomes 15×18, while a shorter icon keeps its
    // size. The positive-height test also keeps the division away from zero.
    if (cal.height > dateSize.height && cal.height > 0)
        cal = {std::round(cal.width * dateSize.height / cal.height), dateSize.height};
    m_calendar->setContentMode(ui::ContentMode::ScaleAspectFit);
    m_calendar->setFrame({m_date->frame().minX() - 3 - cal.width, m.top + 1, cal.width, cal.height});

    m_title->setText(m_item ? std::string(fnd::trim(m_item->title().value_or(""))) : std::string());
    // The title sits one gap below the date and stops 40 points short of the right edge, which
    // keeps the arrow's column free. Its height is capped at 100.
    const gfx::Rect titleArea{m.side, m_date->frame().maxY() + m.gap, W - m.side - 40, 100};
    const double titleHeight =
        std::min(titleArea.height(), std::ceil(m_title->sizeThatFits(titleArea.size).height));
    m_title->setFrame({titleArea.origin, {titleArea.width(), titleHeight}});

    const gfx::Size bg = m_background->image().size();
    m_background->setFrame(
        gfx::Rect{W / 2 - bg.width / 2, m_title->frame().maxY() + 15 - bg.height / 2, bg.width, bg.height}
            .integral());

    m_arrow->setCenter({std::floor(W - 20), std::floor(m_title->frame().midY())});
    // The arrow is hidden when there is no item, or when the item's news URL is missing or empty.
    m_arrow->setHidden(!m_item || m_item->newsUrl().value_or("").empty());

    // Picture, frame and credit are hidden on every pass. placePicture shows them again only when
    // an image has loaded; otherwise the header ends at the background.
    m_picture->setHidden(true);
    m_pictureFrame->setHidden(true);
    m_credit->setHidden(true);
    double bottom = m_background->frame().maxY();
    if (m_item && m_item->hasImage().value_or(false)) bottom = placePicture().value_or(bottom);
    // The frame is set once, from the final height: every change of size asks for another layout
    // pass, so a passing height would have the header lay itself out for ever.
    setHeight(bottom + 5);
    frameChanged();
}

void ReaderHeaderButton::setImageViewDisplay() {
    if (auto bottom = placePicture()) setHeight(*bottom + 5);
}

void ReaderHeaderButton::setHeight(double height) {
    const gfx::Rect f = frame();
    setFrame({f.origin.x, f.origin.y, f.width(), height});
}

std::optional<double> ReaderHeaderButton::placePicture() {
    // Nothing is placed until the image has loaded, and callers then keep their current height.
    if (!m_picture->image()) return std::nullopt;
    const double W = bounds().width();
    const double C = std::min(W, kMaxPictureColumn);
    const double X = (W - C) / 2;
    const double bgBottom = m_background->frame().maxY();
    const gfx::Size img = m_picture->image().size();
    const double pictureWidth = C - 28;
    // The picture keeps its aspect ratio in a column 28 points narrower than C. With W 768, C is
    // 400, X is 184 and the picture is 372 wide. An 800×600 image is then 279 high, and its
    // 297-high frame starts 10 below the background, so the frame ends 307 below it. A zero-width
    // image gets height 0.
    const double pictureHeight = img.width > 0 ? std::round(pictureWidth * img.height / img.width) : 0;
    m_picture->setFrame({X + 13, bgBottom + 18, pictureWidth, pictureHeight});
    m_pictureFrame->setFrame({X + 5, bgBottom + 10, C - 10, pictureHeight + 18});
    m_picture->setHidden(false);
    m_pictureFrame->setHidden(false);

    double bottom = m_pictureFrame->frame().maxY();
    const std::string credit = m_item ? m_item->imageCredit().value_or("") : "";
    if (!credit.empty()) {
        m_credit->setText(credit);
        const double line = std::ceil(m_credit->font().lineHeight());
        // The credit overlaps the frame's bottom by 3 points and, when present, becomes the new
        // bottom.
        m_credit->setFrame({X + 10, bottom - 3, C - 20, line});
        m_credit->setHidden(false);
        bottom = m_credit->frame().maxY();
    }
    return bottom;
}

void ReaderHeaderButton::imageViewLoadedImage(CachedImageView&) {
    // Only the picture is placed and the height updated, with no full layout pass. The delegate is
    // told even when the item has no image.
    if (m_item && m_item->hasImage().value_or(false)) setImageViewDisplay();
    frameChanged();
}

void ReaderHeaderButton::willMoveToSuperview(ui::View* newSuperview) {
    // A null superview means the header is being removed, so the pending picture load is stopped.
    if (!newSuperview) m_picture->cancelLoading();
}

void ReaderHeaderButton::frameChanged() {
    // Nothing is sent once the weakly held delegate is gone.
    if (auto d = m_delegate.lock()) d->readerHeaderButtonFrameChanged(*this);
}

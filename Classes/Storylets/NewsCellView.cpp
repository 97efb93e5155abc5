/*
 * Draws one storylet row in a single pass and keeps its download panel, a button or a progress
 * pie, in step with the row's wrapper. look() works out everything the row draws: colours, title
 * and excerpt rectangles, the counts line and the right-hand line. drawContentView only paints
 * that Look. The panel state comes from panelStateFor and is applied by updateDownloadPanelStatus.
 * That happens on setWrapper, and on each download-progress notification that finds the row in a
 * window with its wrapper flagged for update. Highlight and selection are refused while the
 * storylet is queued or downloading.
 */
#include "Classes/Storylets/NewsCellView.h"

#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Storylets/DataHelper.h"
#include "Classes/Views/DateTimeHelper.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Text/TextDrawing.h"
#include "Platform/UI/Animation.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

namespace {

// Fonts, images and the age texts are made once, on first use, and shared by every row.
const gfx::Font& textFont() {
    static const gfx::Font font = gfx::Font::named("Georgia", 15);
    return font;
}
const gfx::Font& smallFont() {
    static const gfx::Font font = gfx::Font::named("Georgia", 13);
    return font;
}
// The font's own line height, or the height of a sample text where the font gives none.
double lineHeightOf(const gfx::Font& font) {
    // A font that reports no positive line height falls back to the measured height of a sample
    // text.
    const double h = font.lineHeight();
    if (h > 0) return h;
    text::TextStyle style;
    style.font = font;
    return text::measureText("Sphinx", style).height;
}
const gfx::Image& imageNamed(const char* name) {
    // Keyed by name. A missing image is stored as an empty gfx::Image, so the lookup is not
    // repeated. References stay valid because std::map never moves its elements.
    static std::map<std::string, gfx::Image> cache;
    auto it = cache.find(name);
    if (it == cache.end()) it = cache.emplace(name, gfx::Image::named(name).value_or(gfx::Image{})).first;
    return it->second;
}
const DateTimeHelper::Suffixes& ageSuffixes() {
    static const DateTimeHelper::Suffixes suffixes = DateTimeHelper::storyletRowSuffixes();
    return suffixes;
}
// The service's own account writes the house storylets; its name is not shown as an author.
bool isHouseAuthor(const std::string& author) {
    static constexpr std::string_view kHouse = "vantle";
    // The length check comes first; the bytes are then compared case-insensitively, so "Vantle"
    // and "VANTLE" match and "vantle2" does not.
    if (author.size() != kHouse.size()) return false;
    for (std::size_t i = 0; i < author.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(author[i])) != kHouse[i]) return false;
    return true;
}
// A count of the record as text; a missing or odd value counts as none.
std::string countText(const StoryletRecord* record, const char* key) {
    if (!record || !record->is_object()) return "0";
    auto it = record->find(key);
    // Only an integer-typed JSON value counts; a float, string or missing count shows as "0".
    if (it == record->end() || !it->is_number_integer()) return "0";
    return std::to_string(it->get<long long>());
}
gfx::Size itemSize(const NewsCellView::LineItem& item, const gfx::Font& font) {
    using K = NewsCellView::LineItem::Kind;
    if (item.kind == K::Text) {
        text::TextStyle style;
        style.font = font;
        return text::measureText(item.text, style);
    }
    if (item.kind == K::Image) return item.image.size();
    // A gap draws nothing. Its width comes from value and its height is 0.
    return {item.value, 0};
}
bool isRead(const NewsWrapper& w) {
    // A row with no stored storylet, or with no read flag, counts as unread.
    return w.news() && w.news()->hasRead().value_or(false);
}
bool isBusy(const NewsWrapper* w) {
    // A null wrapper is never busy.
    return w && (w->inQueue() || w->downloading());
}

} // namespace

double NewsCellView::leftOffset() {
    // On iPad rows start 3 points in and are 3 points wider (see cellWidth), keeping the same
    // 320-point column.
    return VantleAppDelegate::isRunningOniPad() ? 3 : 0;
}
double NewsCellView::cellWidth() {
    return VantleAppDelegate::isRunningOniPad() ? 323 : 320;
}

const std::optional<gfx::Image>& NewsCellView::borderImage() {
    static const std::optional<gfx::Image> image = gfx::Image::named("cell_border.png");
    return image;
}

NewsCellView::NewsCellView(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ABTableViewCell(style, std::move(reuseIdentifier)) {
    // The panel's left edge lies 30 points inside the row; its remaining 10 points stand past the
    // row's right edge.
    m_downloadPanel = std::make_shared<ui::View>(gfx::Rect(cellWidth() - 30, 29, 40, 30));
    m_downloadPanel->setBackgroundColor(gfx::Color::clear());
    // Only the panel's first 30 points lie inside the row: its pictures are centred on the pie's
    // centre there, so the button is never cut by the row's edge.
    auto bg = std::make_shared<ui::ImageView>(imageNamed("download_single_bg.png"));
    bg->setCenter(gfx::Point(15, 15));
    m_downloadPanel->addSubview(bg);

    m_downloadButton = std::make_shared<ui::Button>(gfx::Rect(0, 0, 40, 30));
    m_downloadButton->setImage(imageNamed("download_single_btn.png"));
    // The 10-point right inset keeps the arrow picture in the panel's in-row 30 points, while the
    // tappable area spans all 40.
    m_downloadButton->setImageEdgeInsets(gfx::EdgeInsets{0, 0, 0, 10});
    m_downloadButton->addTarget(
        ui::ControlEvent::TouchUpInside, [this](ui::Control&) { downloadButtonPressed(); }, this);
    m_downloadPanel->addSubview(m_downloadButton);

    m_progressView = std::make_shared<CircleProgressView>();
    m_progressView->setCenter(gfx::Point(15, 15));
    m_progressView->setHidden(true);
    m_downloadPanel->addSubview(m_progressView);
    addSubview(m_downloadPanel);

    // Zero indentation keeps the drawn content at x 0 at any indentation level the table asks for.
    indentationWidth = 0;
    // Every progress notification reaches every live row; needsUpdateProgress decides which row
    // acts on it.
    m_progressObserver = fnd::NotificationCenter::defaultCenter().addObserver(
        DataHelper::kDownloadProgressNotification, nullptr,
        [this](const fnd::Notification&) { needsUpdateProgress(); });
}

NewsCellView::~NewsCellView() = default;

void NewsCellView::setWrapper(NewsWrapperPtr wrapper) {
    m_wrapper = std::move(wrapper);
    // The panel is recomputed at once, so a reused row never keeps the previous storylet's button
    // or pie.
    updateDownloadPanelStatus();
}

void NewsCellView::setCellType(CellType type) {
    if (type == m_cellType) return;
    m_cellType = type;
    setNeedsDisplay();
}

void NewsCellView::needsUpdateProgress() {
    // Rows outside a window, rows with no wrapper and wrappers without the update flag ignore the
    // notification. Clearing the flag afterwards means only the first row to react updates, until
    // the wrapper is flagged again.
    if (!window() || !m_wrapper || !m_wrapper->needsUpdate()) return;
    updateDownloadPanelStatus();
    m_wrapper->setNeedsUpdate(false);
}

NewsCellView::PanelState NewsCellView::panelStateFor(const NewsWrapper* w) {
    // A download under way shows first, also on a row downloaded before and now fetched again
    // (its old files serve until the new ones are in): the user sees that it is coming.
    if (isBusy(w)) return w->progress() > 0 ? PanelState::Progress : PanelState::Waiting;
    // A downloaded storylet hides the panel only when nothing is busy. Everything else, a null
    // wrapper included, gets the button.
    if (w && w->news() && w->news()->hasDownloaded().value_or(false)) return PanelState::Hidden;
    return PanelState::Button;
}

void NewsCellView::updateDownloadPanelStatus() {
    m_panelState = panelStateFor(m_wrapper.get());
    // The frame and visibility changes skip animation, so a reused row does not slide its panel
    // over from its previous state.
    ui::performWithoutAnimation([&] {
        gfx::Rect panel = m_downloadPanel->frame();
        // Hidden moves the panel 30 points right, to x cellWidth(), wholly past the row: on a
        // phone from 290 to 320.
        panel.origin.x = cellWidth() - 30 + (m_panelState == PanelState::Hidden ? 30 : 0);
        m_downloadPanel->setFrame(panel);
        // Out of the row, a phone's table (as wide as the row) cuts the panel away; a tablet's is
        // wider than its rows and would show it beside the row - the pie of a download just
        // finished, or the button of a row used before for another storylet - so it is hidden too.
        m_downloadPanel->setHidden(m_panelState == PanelState::Hidden);
        switch (m_panelState) {
        case PanelState::Hidden:
            break;
        case PanelState::Waiting:
            m_downloadButton->setHidden(true);
            m_progressView->setHidden(false);
            // The pie is reset to 0 before it turns indeterminate, so it carries no value from an
            // earlier download.
            m_progressView->setProgress(0);
            m_progressView->setIndeterminateMode(true);
            break;
        case PanelState::Progress:
            m_downloadButton->setHidden(true);
            m_progressView->setHidden(false);
            m_progressView->setIndeterminateMode(false);
            // progress() is above 0 here, because panelStateFor chose Progress only in that case.
            m_progressView->setProgress(m_wrapper->progress());
            break;
        case PanelState::Button:
            m_downloadButton->setHidden(false);
            m_progressView->setHidden(true);
            m_progressView->setIndeterminateMode(false);
            m_progressView->setProgress(0);
            break;
        }
    });
    // The drawn arrow and highlight depend on the same busy and downloaded state, so the content
    // is redrawn too.
    setNeedsDisplay();
}

void NewsCellView::downloadButtonPressed() {
    // A tap while the storylet is queued or downloading does nothing.
    if (!m_wrapper || isBusy(m_wrapper.get())) return;
    // A row of the downloads folder may have no service record: it is downloaded again from its
    // stored row, so the button always works with what the row shows.
    const StoryletRecordPtr record = m_wrapper->newsDict();
    const NewsPtr row = m_wrapper->news();
    if (!record && !row) return;
    // The waiting pie shows at once, before the helper has queued anything; a later
    // updateDownloadPanelStatus sets it from the wrapper's state.
    m_panelState = PanelState::Waiting;
    m_downloadButton->setHidden(true);
    m_progressView->setHidden(false);
    m_progressView->setIndeterminateMode(true);
    setNeedsDisplay();
    // When both exist, the service record is used.
    if (record) {
        DataHelper::localHelper().downloadWithNewsDict(record);
    } else {
        DataHelper::localHelper().downloadWithNews(row);
    }
}

void NewsCellView::setHighlighted(bool highlighted, bool) {
    // Turning the highlight on is refused while busy. Turning it off always goes through, so a row
    // that became busy while highlighted can still clear.
    if (highlighted && isBusy(m_wrapper.get())) return;
    if (highlighted == m_highlighted) return;
    m_highlighted = highlighted;
    setNeedsDisplay();
}

void NewsCellView::setSelected(bool selected, bool) {
    if (selected && isBusy(m_wrapper.get())) return;
    if (selected == m_selected) return;
    m_selected = selected;
    setNeedsDisplay();
}

void NewsCellView::setFrame(const gfx::Rect& frame) {
    ABTableViewCell::setFrame(frame);
    // After every frame change the drawn view is placed again without animation, so the editing
    // shift survives the table's relayouts.
    layoutDrawnView(false);
}

void NewsCellView::layoutDrawnView(bool animated) {
    gfx::Rect r = bounds();
    // In edit mode only deletable rows shift right by kEditingShift (30 points); the others stay
    // at x 0.
    const bool shifted = isEditing() && m_wrapper && m_wrapper->canDelete();
    r.origin.x = shifted ? kEditingShift : 0;
    if (animated) {
        ui::AnimationOptions options;
        options.curve = ui::AnimationCurve::EaseInOut;
        ui::animate(kEditingAnimationDuration, 0, options, [&] { drawnView().setFrame(r); });
    } else {
        drawnView().setFrame(r);
    }
}

void NewsCellView::setEditing(bool editing, bool animated) {
    const bool was = isEditing();
    ABTableViewCell::setEditing(editing, animated);
    // The content moves only when editing actually flips, for a deletable row, and not while a
    // delete confirmation shows.
    if (was == editing || !m_wrapper || !m_wrapper->canDelete() || showingDeleteConfirmation()) return;
    layoutDrawnView(animated);
}

gfx::Rect NewsCellView::rowBounds() const {
    gfx::Rect row = bounds();
    // On a table wider than the row the width is capped at cellWidth(): 323 on iPad, 320 on a
    // phone.
    row.size.width = std::min(row.width(), cellWidth());
    return row;
}

gfx::Point NewsCellView::drawLine(gfx::Context& ctx, gfx::Point point, const gfx::Font& font,
                                  bool rightAligned, const std::vector<LineItem>& items) {
    const std::size_t n = items.size();
    for (std::size_t k = 0; k < n; ++k) {
        // Right-aligned lines walk from the last item to the first and subtract each width before
        // drawing. The last item therefore ends at the start point, and the returned point is the
        // line's left end. Starting at 285 with items 20, 30, 8 and 15 wide, they are drawn at
        // 212, 232, 262 and 270, and 212 is returned.
        const LineItem& item = items[rightAligned ? n - 1 - k : k];
        const gfx::Size size = itemSize(item, font);
        if (rightAligned) point.x -= size.width;
        if (item.kind == LineItem::Kind::Text) {
            text::drawTextAtPoint(ctx, item.text, point, font, item.color);
        } else if (item.kind == LineItem::Kind::Image) {
            // save and restore keep the image's alpha and blend mode from reaching the text drawn
            // after it.
            ctx.save();
            ctx.setBlendMode(gfx::BlendMode::Normal);
            ctx.setAlpha(item.value);
            ctx.drawImage(item.image, point);
            ctx.restore();
        }
        if (!rightAligned) point.x += size.width;
    }
    return point;
}

NewsCellView::Look NewsCellView::look(const gfx::Rect& r) const {
    Look look;
    if (!m_wrapper) return look;
    const NewsWrapper& w = *m_wrapper;
    // leftOffset is 3 on iPad and 0 on a phone.
    const double x0 = std::floor(leftOffset());
    const bool read = isRead(w);
    look.textColor = read ? lightGrey() : darkGrey();
    look.iconAlpha = read ? kReadIconAlpha : 1.0;
    // A busy row is never drawn highlighted, even while selected.
    look.highlighted = highlightedMode() && !isBusy(&w);
    // The pie of a download under way stands where the arrow is drawn.
    look.arrow = w.news() && w.news()->hasDownloaded().value_or(false) && !isBusy(&w);

    const double lineHeight = lineHeightOf(textFont());
    text::TextStyle style;
    style.font = textFont();
    style.lineBreakMode = text::LineBreakMode::TruncateTail;
    style.numberOfLines = 2;
    look.title = w.title().value_or("");
    const gfx::Size titleSize = text::measureText(look.title, style, {kTextWidth, 2 * lineHeight});
    // Two lines when the measured height exceeds 1.5 line heights; otherwise one, or zero for an
    // empty title. With a 17-point line, a height of 34 gives 2 and 17 gives 1.
    look.titleLines = titleSize.height > lineHeight * 1.5 ? 2 : (look.title.empty() ? 0 : 1);
    look.titleRect = gfx::Rect(x0 + 10, 8, kTextWidth, titleSize.height);

    look.excerpt = w.excerpt().value_or("");
    // Title and excerpt share three lines: a two-line title leaves one line for the excerpt, a
    // one-line title leaves two.
    look.excerptLines = look.titleLines == 2 ? 1 : 2;
    look.excerptRect =
        gfx::Rect(x0 + 10, look.titleRect.maxY() + 3, kTextWidth, look.excerptLines * lineHeight);

    // Only service-list rows get a counts line; a downloaded row leaves it empty, and
    // drawContentView then skips it.
    if (m_cellType == CellType::ServiceList) {
        const StoryletRecord* record = w.newsDict().get();
        // The audio icon and the downloads count appear only for storylets with audio; the
        // favourites icon and count always follow.
        if (w.hasAudio().value_or(false)) {
            look.countsLine.push_back(
                LineItem::imageItem(imageNamed("storylet_audio_icon.png"), look.iconAlpha));
            look.countsLine.push_back(LineItem::gap(5));
            look.countsLine.push_back(
                LineItem::textItem(countText(record, "downloads_count"), look.textColor));
            look.countsLine.push_back(LineItem::gap(5));
        }
        look.countsLine.push_back(LineItem::imageItem(imageNamed("storylet_fav_icon.png"), look.iconAlpha));
        look.countsLine.push_back(LineItem::gap(5));
        look.countsLine.push_back(LineItem::textItem(countText(record, "favorites_count"), look.textColor));
    }

    const std::string author = w.author().value_or("");
    // Empty authors and the house account are left out. Any other author reads "by <author>, "
    // before the mark or age.
    if (!author.empty() && !isHouseAuthor(author)) {
        look.rightLine.push_back(LineItem::textItem("by ", lightGrey()));
        look.rightLine.push_back(LineItem::textItem(author, look.textColor));
        look.rightLine.push_back(LineItem::textItem(", ", lightGrey()));
    }
    // UPDATED wins over NEW, and NEW shows only for an unread new arrival. Otherwise the relative
    // age shows, or an empty text when it cannot be formatted.
    if (w.news() && w.news()->updated().value_or(false)) {
        look.rightLine.push_back(LineItem::textItem("UPDATED", blue()));
    } else if (w.newArrival() && !read) {
        look.rightLine.push_back(LineItem::textItem("NEW", blue()));
    } else {
        look.rightLine.push_back(LineItem::textItem(
            DateTimeHelper::getRelativeDateFormatting(w.modifiedAt(), ageSuffixes()).value_or(""),
            lightGrey()));
    }
    (void)r;
    return look;
}

void NewsCellView::drawContentView(gfx::Context& ctx, const gfx::Rect& r) {
    ctx.clearRect(r);
    const Look l = look(r);
    const double x0 = std::floor(leftOffset());
    if (l.highlighted) {
        ctx.setFillColor(highlightColor());
        // The fill starts after leftOffset, so the 3-point iPad margin stays clear.
        ctx.fillRect(gfx::Rect(r.origin.x + x0, r.origin.y, r.width() - x0, r.height()));
    }
    if (const auto& border = borderImage())
        ctx.drawImage(*border, gfx::Point(2, kCellHeight - border->size().height));
    // A row with no wrapper still clears, highlights and draws its border, and stops there.
    if (!m_wrapper) return;
    // The row's drawing is laid out for the list's column, also when the table is wider.
    const double width = std::min(r.width(), rowBounds().width());
    // The arrow sits 17 points in from the column's right edge, where the download panel would
    // stand; look() sets it only when the panel is hidden.
    if (l.arrow) ctx.drawImage(imageNamed("cell_arrow.png"), gfx::Rect(width - 17, 37, 10, 13));

    text::TextStyle style;
    style.font = textFont();
    style.color = l.textColor;
    style.lineBreakMode = text::LineBreakMode::TruncateTail;
    style.numberOfLines = 2;
    text::drawText(ctx, l.title, l.titleRect, style);

    style.color = lightGrey();
    style.numberOfLines = l.excerptLines;
    text::drawText(ctx, l.excerpt, l.excerptRect, style);

    // Both lines share y 68. The counts line grows rightwards from the text's left margin.
    if (!l.countsLine.empty()) drawLine(ctx, gfx::Point(x0 + 10, 68), smallFont(), false, l.countsLine);
    // The right-hand line ends 35 points before the column's edge, clear of the panel's in-row
    // part.
    drawLine(ctx, gfx::Point(width - 35, 68), smallFont(), true, l.rightLine);
}

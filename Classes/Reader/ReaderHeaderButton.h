// ReaderHeaderButton: the header at the top of the reader's text — date with a calendar icon, the
// storylet's title, an arrow to the source page and, when the storylet has one, its picture in a
// frame with the picture's credit. It sizes itself to what it shows and tells its delegate.
// Main thread only; it sits in the reader's text content view; the delegate is held weakly.
#pragma once

#include "Classes/App/VantleModel.h"
#include "Classes/Reader/CachedImageView.h"
#include "Platform/UI/Controls.h"

#include <functional>
#include <memory>
#include <optional>

class ReaderHeaderButton;

class ReaderHeaderButtonDelegate {
public:
    virtual ~ReaderHeaderButtonDelegate() = default;
    // The header has laid itself out or its picture arrived.
    virtual void readerHeaderButtonFrameChanged(ReaderHeaderButton&) {}
};

class ReaderHeaderButton : public ui::View {
public:
    static constexpr long kArrowTag = 500;
    static constexpr long kBackgroundTag = 501;
    static constexpr long kTitleTag = 502;
    static constexpr long kDateTag = 503;
    static constexpr long kPictureFrameTag = 505;
    static constexpr long kPictureTag = 506;
    static constexpr long kCreditTag = 507;
    static constexpr long kCalendarTag = 508;

    explicit ReaderHeaderButton(const gfx::Rect& frame);
    ~ReaderHeaderButton() override;

    // Keeps the row and starts fetching its picture.
    void setItem(std::shared_ptr<News> item);
    const std::shared_ptr<News>& item() const { return m_item; }
    void setDelegate(std::weak_ptr<ReaderHeaderButtonDelegate> d) { m_delegate = std::move(d); }
    std::shared_ptr<ReaderHeaderButtonDelegate> delegate() const { return m_delegate.lock(); }

    // Added to the arrow button.
    void addTarget(ui::ControlEvents events, ui::Control::Action action, const void* owner = nullptr);

    void layoutSubviews() override;
    // Places the picture, its frame and its credit below the background (only with a picture).
    void setImageViewDisplay();
    void imageViewLoadedImage(CachedImageView& view);
    void willMoveToSuperview(ui::View* newSuperview) override;

    ui::Button& arrowButton() { return *m_arrow; }
    ui::Label& titleLabel() { return *m_title; }
    ui::Label& dateLabel() { return *m_date; }
    ui::ImageView& background() { return *m_background; }
    ui::ImageView& calendarIcon() { return *m_calendar; }
    ui::ImageView& pictureFrame() { return *m_pictureFrame; }
    CachedImageView& picture() { return *m_picture; }
    ui::Label& creditLabel() { return *m_credit; }

private:
    struct Margins {
        double top, gap, side;
    };
    static Margins margins();
    void frameChanged();
    // Places the picture, its frame and its credit; answers the bottom of what it placed (none
    // without a picture). Leaves the header's own frame alone.
    std::optional<double> placePicture();
    void setHeight(double height);

    std::shared_ptr<News> m_item;
    std::weak_ptr<ReaderHeaderButtonDelegate> m_delegate;
    std::shared_ptr<ui::Button> m_arrow;
    std::shared_ptr<ui::ImageView> m_background;
    std::shared_ptr<ui::Label> m_title;
    std::shared_ptr<ui::Label> m_date;
    std::shared_ptr<ui::ImageView> m_pictureFrame;
    std::shared_ptr<CachedImageView> m_picture;
    std::shared_ptr<ui::Label> m_credit;
    std::shared_ptr<ui::ImageView> m_calendar;
};

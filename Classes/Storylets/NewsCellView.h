// NewsCellView: the drawn row of one storylet in the storylet list - title, excerpt, the counts
// line, author and a NEW/UPDATED mark or the storylet's age - with a download panel (a button, or a
// progress pie that follows the download queue). The whole row is drawn in one view; only the
// panel is made of subviews. Main thread only; owned by the table that reuses it. The row observes
// the download notification for as long as it lives.
#pragma once

#include "Classes/Storylets/NewsWrapper.h"
#include "Classes/Views/ABTableViewCell.h"
#include "Classes/Views/CircleProgressView.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Graphics/Font.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class NewsCellView : public ABTableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "Cell";
    // The stored integers: 0 a row of a service list (with the counts line), 1 a downloaded row.
    enum class CellType { ServiceList = 0, Downloads = 1 };
    // What the download panel shows, in the order the row decides it.
    enum class PanelState { Hidden, Waiting, Progress, Button };

    static constexpr double kCellHeight = 88;
    static constexpr double kEditingShift = 30;
    static constexpr double kEditingAnimationDuration = 0.28;
    static constexpr double kTextWidth = 275;
    static constexpr double kReadIconAlpha = 0.5;

    static double cellHeight() { return kCellHeight; }
    static double leftOffset();
    static double cellWidth();

    // Shared look of every storylet row (and of the load-more row).
    static gfx::Color lightGrey() { return {0.6275, 0.6275, 0.6275, 1.0}; }
    static gfx::Color darkGrey() { return {0.13, 0.13, 0.13, 1.0}; }
    static gfx::Color highlightColor() { return {0.6, 0.8, 0.0, 0.1}; }
    static gfx::Color blue() { return {0.0, 0.6, 1.0, 1.0}; }
    static const std::optional<gfx::Image>& borderImage();

    explicit NewsCellView(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                          std::string reuseIdentifier = kReuseIdentifier);
    ~NewsCellView() override;

    const NewsWrapperPtr& wrapper() const { return m_wrapper; }
    // Shows the storylet and brings the download panel up to date at once.
    void setWrapper(NewsWrapperPtr wrapper);
    CellType cellType() const { return m_cellType; }
    void setCellType(CellType type);

    // The download notification: an on-screen row whose storylet changed updates once.
    void needsUpdateProgress();
    void updateDownloadPanelStatus();
    // The panel state the wrapper calls for (the first that applies): a download under way (the
    // pie, also on a downloaded row fetched again), a downloaded row (hidden), else the button.
    static PanelState panelStateFor(const NewsWrapper* wrapper);
    PanelState panelState() const { return m_panelState; }
    void downloadButtonPressed();

    ui::View& downloadPanel() { return *m_downloadPanel; }
    ui::Button& downloadButton() { return *m_downloadButton; }
    CircleProgressView& progressView() { return *m_progressView; }

    void setHighlighted(bool highlighted, bool animated = false) override;
    void setSelected(bool selected, bool animated = false) override;
    bool highlightedMode() const { return m_highlighted || m_selected; }
    void setFrame(const gfx::Rect& frame) override;
    void setEditing(bool editing, bool animated = false) override;

    // One item of a line of mixed items: a text in a colour, an image at an alpha, or a gap.
    struct LineItem {
        enum class Kind { Text, Image, Gap };
        Kind kind = Kind::Gap;
        std::string text;
        gfx::Color color;
        gfx::Image image;
        double value = 0; // an image's alpha, a gap's width

        static LineItem textItem(std::string text, gfx::Color color) {
            return {Kind::Text, std::move(text), color, {}, 0};
        }
        static LineItem imageItem(gfx::Image image, double alpha) {
            return {Kind::Image, {}, {}, std::move(image), alpha};
        }
        static LineItem gap(double width) { return {Kind::Gap, {}, {}, {}, width}; }
    };
    // Draws the items from `point` (leftwards, last item first, when right-aligned); returns where
    // the line ended.
    static gfx::Point drawLine(gfx::Context& ctx, gfx::Point point, const gfx::Font& font, bool rightAligned,
                               const std::vector<LineItem>& items);

    // What the row draws, worked out from its storylet (tests read it back).
    struct Look {
        gfx::Color textColor;
        double iconAlpha = 1.0;
        bool highlighted = false;
        bool arrow = false;
        std::string title;
        gfx::Rect titleRect;
        int titleLines = 0;
        std::string excerpt;
        gfx::Rect excerptRect;
        int excerptLines = 0;
        std::vector<LineItem> countsLine; // empty for a downloaded row
        std::vector<LineItem> rightLine;
    };
    Look look(const gfx::Rect& rect) const;

    void drawContentView(gfx::Context& ctx, const gfx::Rect& rect) override;
    // The list's column: cellWidth() wide, also in a wider table.
    gfx::Rect rowBounds() const override;

private:
    void layoutDrawnView(bool animated);

    std::shared_ptr<ui::View> m_downloadPanel;
    std::shared_ptr<ui::Button> m_downloadButton;
    std::shared_ptr<CircleProgressView> m_progressView;
    NewsWrapperPtr m_wrapper;
    CellType m_cellType = CellType::ServiceList;
    PanelState m_panelState = PanelState::Button;
    bool m_highlighted = false;
    bool m_selected = false;
    std::unique_ptr<fnd::ObserverToken> m_progressObserver;
};

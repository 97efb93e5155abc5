// LoadMoreCellView: the drawn last row of a storylet list that loads the next page - a bold title,
// or a spinner while the page is on its way. Main thread only; owned by the table that reuses it.
#pragma once

#include "Classes/Views/ABTableViewCell.h"
#include "Platform/UI/Controls.h"

#include <memory>
#include <string>

class LoadMoreCellView : public ABTableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "LoadMoreCell";
    static constexpr double kSpinnerCenterX = 160;
    static constexpr double kSpinnerCenterY = 39;

    explicit LoadMoreCellView(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                              std::string reuseIdentifier = kReuseIdentifier);

    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    void startLoading();
    void stopLoading();
    bool isLoading() const { return m_activityIndicator->isAnimating(); }
    ui::ActivityIndicatorView& activityIndicator() { return *m_activityIndicator; }

    void setHighlighted(bool highlighted, bool animated = false) override;
    void setSelected(bool selected, bool animated = false) override;
    bool highlightedMode() const { return m_highlighted || m_selected; }

    void drawContentView(gfx::Context& ctx, const gfx::Rect& rect) override;

private:
    std::string m_title;
    std::shared_ptr<ui::ActivityIndicatorView> m_activityIndicator;
    bool m_highlighted = false;
    bool m_selected = false;
};

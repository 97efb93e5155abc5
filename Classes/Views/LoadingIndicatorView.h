// LoadingIndicatorView: a dimmed overlay with a dark rounded box holding a spinner and a
// "Loading..." text, or a message without the spinner. Main thread only; it stays in the
// superview its owner put it in and is shown and hidden by alpha.
#pragma once

#include "Platform/UI/Controls.h"

#include <memory>
#include <string>

class LoadingIndicatorView : public ui::View {
public:
    static constexpr double kBoxWidth = 120;
    static constexpr const char* kLoadingTextKey = "Loading...";

    explicit LoadingIndicatorView(const gfx::Rect& frame);

    // The spinner and "Loading...", fully visible.
    void startAnimating();
    // Fades the overlay out (alpha 0) and stops the spinner.
    void stopAnimating();
    // The message without the spinner; the overlay's own alpha stays as it is.
    void showMessage(const std::string& message);

    const std::shared_ptr<ui::ActivityIndicatorView>& indicator() const { return m_indicator; }
    const std::shared_ptr<ui::Label>& loadingLabel() const { return m_loadingLabel; }
    const std::shared_ptr<ui::ImageView>& bgView() const { return m_bgView; }

    void layoutSubviews() override;

private:
    std::shared_ptr<ui::ActivityIndicatorView> m_indicator;
    std::shared_ptr<ui::Label> m_loadingLabel;
    std::shared_ptr<ui::ImageView> m_bgView;
};

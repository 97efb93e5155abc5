// NBMagnifierViewController: the root controller of the loupe's window; its view (clear) holds the
// one loupe view. Main thread only; owned by the reader's text view with the loupe's window.
#pragma once

#include "Classes/Reader/NBMagnifierViewProtocol.h"
#include "Platform/UI/ViewController.h"

#include <memory>

class NBMagnifierViewController : public ui::ViewController {
public:
    // The loupe view; a plain NBMagnifierView is made and added on first read.
    std::shared_ptr<NBMagnifierViewProtocol> magnifierView();
    // The loupe as a view (the same object as magnifierView()).
    std::shared_ptr<ui::View> magnifierUIView();
    // Replaces the loupe view: the previous one leaves its superview, the new one joins the view.
    // One that is not a ui::View is refused (the plain loupe stays).
    void setMagnifierView(std::shared_ptr<NBMagnifierViewProtocol> view);

    void viewDidLoad() override;
    void viewDidUnload() override;
    // Every orientation on a tablet, portrait only on a phone.
    bool shouldAutorotateToInterfaceOrientation(int orientation) const override;

private:
    std::shared_ptr<NBMagnifierViewProtocol> m_magnifierView;
};

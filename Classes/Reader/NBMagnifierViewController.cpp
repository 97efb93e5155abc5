/*
 * Keeps the single loupe view inside this controller's clear, non-interactive root view. The plain
 * loupe is built lazily on first read, and a caller may swap it for any loupe that is also a
 * ui::View.
 */
#include "Classes/Reader/NBMagnifierViewController.h"

#include "Classes/Reader/NBMagnifierView.h"
#include "Platform/UI/Screen.h"

std::shared_ptr<NBMagnifierViewProtocol> NBMagnifierViewController::magnifierView() {
    // Built and added only once; later calls return the stored loupe.
    if (!m_magnifierView) {
        auto plain = std::make_shared<NBMagnifierView>();
        view()->addSubview(plain);
        m_magnifierView = plain;
    }
    return m_magnifierView;
}

std::shared_ptr<ui::View> NBMagnifierViewController::magnifierUIView() {
    return std::dynamic_pointer_cast<ui::View>(magnifierView());
}

void NBMagnifierViewController::setMagnifierView(std::shared_ptr<NBMagnifierViewProtocol> loupe) {
    auto asView = std::dynamic_pointer_cast<ui::View>(loupe);
    if (!asView) return;
    // The old loupe leaves its superview before the new one joins, so the root view never holds
    // two loupes.
    if (auto previous = std::dynamic_pointer_cast<ui::View>(m_magnifierView)) previous->removeFromSuperview();
    view()->addSubview(asView);
    m_magnifierView = std::move(loupe);
}

void NBMagnifierViewController::viewDidLoad() {
    view()->setBackgroundColor(gfx::Color::clear());
    view()->setOpaque(false);
    view()->setUserInteractionEnabled(false);
}

void NBMagnifierViewController::viewDidUnload() {
    // Drops the loupe, so the next magnifierView() call builds a fresh plain one.
    m_magnifierView.reset();
}

bool NBMagnifierViewController::shouldAutorotateToInterfaceOrientation(int orientation) const {
    if (ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad) return true;
    return orientation == int(ui::InterfaceOrientation::Portrait);
}

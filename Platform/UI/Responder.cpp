/*
 * Touch answers position queries by converting its stored window-coordinate points into a given
 * view. Responder's default handlers pass touches, motion and remote-control events to
 * nextResponder. Every Responder shares one first-responder slot, held in a function-local static.
 * Taking the slot first asks the current holder to resign, and the did-become and did-resign hooks
 * run only after the slot has changed.
 */
#include "Platform/UI/Responder.h"

#include "Platform/UI/View.h"

namespace ui {

View* Touch::view() const {
    // Null once the view has been destroyed, since only a weak reference is kept.
    return m_view.lock().get();
}

gfx::Point Touch::locationInView(const View* view) const {
    // A null view gets the stored window point unchanged; otherwise the view converts it from
    // window coordinates (the null source).
    return view ? view->convertPointFrom(m_location, nullptr) : m_location;
}

gfx::Point Touch::previousLocationInView(const View* view) const {
    return view ? view->convertPointFrom(m_previous, nullptr) : m_previous;
}

Responder::~Responder() {
    // Clears the shared slot so it never holds a destroyed responder; didResignFirstResponder is
    // not called here.
    if (firstResponderSlot() == this) firstResponderSlot() = nullptr;
}

void Responder::touchesBegan(const TouchSet& t, const Event* e) {
    if (auto* n = nextResponder()) n->touchesBegan(t, e);
}
void Responder::touchesMoved(const TouchSet& t, const Event* e) {
    if (auto* n = nextResponder()) n->touchesMoved(t, e);
}
void Responder::touchesEnded(const TouchSet& t, const Event* e) {
    if (auto* n = nextResponder()) n->touchesEnded(t, e);
}
void Responder::touchesCancelled(const TouchSet& t, const Event* e) {
    if (auto* n = nextResponder()) n->touchesCancelled(t, e);
}
void Responder::remoteControlReceived(const Event& e) {
    if (auto* n = nextResponder()) {
        n->remoteControlReceived(e);
    } else if (const auto& handler = globalRemoteControlHandler()) {
        handler(e);
    }
}

std::function<void(const Event&)>& Responder::globalRemoteControlHandler() {
    static std::function<void(const Event&)> handler;
    return handler;
}

void Responder::setGlobalRemoteControlHandler(std::function<void(const Event&)> handler) {
    globalRemoteControlHandler() = std::move(handler);
}
void Responder::motionEnded(const Event& e) {
    if (auto* n = nextResponder()) n->motionEnded(e);
}

Responder*& Responder::firstResponderSlot() {
    static Responder* slot = nullptr;
    return slot;
}

Responder* Responder::currentFirstResponder() {
    return firstResponderSlot();
}

bool Responder::isFirstResponder() const {
    return firstResponderSlot() == this;
}

bool Responder::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (auto* current = firstResponderSlot()) {
        // A holder that refuses to resign blocks the change: the slot stays as it was and the call
        // returns false.
        if (!current->resignFirstResponder()) return false;
    }
    firstResponderSlot() = this;
    didBecomeFirstResponder();
    return true;
}

bool Responder::resignFirstResponder() {
    // Not holding the slot counts as success, so resigning twice is harmless.
    if (!isFirstResponder()) return true;
    if (!canResignFirstResponder()) return false;
    firstResponderSlot() = nullptr;
    didResignFirstResponder();
    return true;
}

} // namespace ui

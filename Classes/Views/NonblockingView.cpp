/*
 * A base view that grows and fades in, shrinks and fades out, and can hide itself after a delay.
 * Each show or hide increments m_generation, and each animation's completion compares its captured
 * value so that only the latest request acts. The automatic hide is a main run loop perform keyed
 * by this view and kAutoHideKey; every show, every hide and the destructor cancel it. finishHiding
 * hides the view, tells the delegate, optionally removes the view from its superview, then calls
 * didHide.
 */
#include "Classes/Views/NonblockingView.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Animation.h"

namespace {

constexpr const char* kAutoHideKey = "autoHideMessageView";

} // namespace

NonblockingView::NonblockingView(const gfx::Rect& frame) : ui::View(frame) {}

NonblockingView::~NonblockingView() {
    // The run loop would skip a dead target's hide anyway; dropping it here keeps the queue clean.
    fnd::RunLoop::main().cancelPerforms(this);
}

void NonblockingView::scheduleAutoHide(bool animated) {
    // A delay of zero or less means no automatic hide.
    if (m_autoHideAfter <= 0) return;
    // A weak pointer, so the pending hide does not keep the view alive.
    std::weak_ptr<View> weak = weak_from_this();
    fnd::RunLoop::main().performAfter(m_autoHideAfter, weak, kAutoHideKey, [weak, animated] {
        if (auto self = std::static_pointer_cast<NonblockingView>(weak.lock()))
            self->autoHideMessageView(animated);
    });
}

void NonblockingView::showMessageView(bool animated, double seconds) {
    // A view that is already shown is left alone, so its pending hide is not restarted.
    if (!isHidden()) return;
    const unsigned generation = ++m_generation;
    fnd::RunLoop::main().cancelPerform(this, kAutoHideKey);
    // A negative delay takes m_autoCountHideTime. With a value of 2, showMessageView(true, -1)
    // hides the view 2 seconds after the grow finishes.
    m_autoHideAfter = seconds < 0 ? m_autoCountHideTime : seconds;
    setHidden(false);

    if (!animated) {
        ui::performWithoutAnimation([this] {
            setTransform(gfx::AffineTransform::identity());
            setAlpha(1);
        });
        if (auto d = m_delegate.lock()) d->messageDidShow(*this, false);
        scheduleAutoHide(false);
        return;
    }

    // The start state is set without animation, so the animation runs from kShowFromScale at alpha
    // 0.
    ui::performWithoutAnimation([this] {
        setAlpha(0);
        setTransform(gfx::AffineTransform::scale(kShowFromScale, kShowFromScale));
    });
    std::weak_ptr<View> weak = weak_from_this();
    ui::animate(
        kAnimationDuration,
        [this] {
            setTransform(gfx::AffineTransform::identity());
            setAlpha(1);
        },
        [weak, generation](bool) {
            auto self = std::static_pointer_cast<NonblockingView>(weak.lock());
            if (!self) return;
            // A hide that began while growing has taken over: no automatic hide on top of it.
            if (self->m_generation == generation) self->scheduleAutoHide(true);
            if (auto d = self->m_delegate.lock()) d->messageDidShow(*self, true);
        });
}

void NonblockingView::hideMessageView(bool animated) {
    // Incrementing the generation stops a running show from scheduling its automatic hide, and
    // discards any earlier hide's completion.
    const unsigned generation = ++m_generation;
    fnd::RunLoop::main().cancelPerform(this, kAutoHideKey);
    if (!animated) {
        finishHiding(false);
        return;
    }
    std::weak_ptr<View> weak = weak_from_this();
    ui::animate(
        kAnimationDuration,
        [this] {
            setTransform(gfx::AffineTransform::scale(kHideToScale, kHideToScale));
            setAlpha(0);
        },
        [weak, generation](bool) {
            auto self = std::static_pointer_cast<NonblockingView>(weak.lock());
            // If a show follows this hide before the animation ends, the generations differ and
            // the shown view stays visible.
            if (self && self->m_generation == generation) self->finishHiding(true);
        });
}

void NonblockingView::finishHiding(bool animated) {
    // The superview may hold the last reference; stay alive until didHide() has run.
    auto keep = weak_from_this().lock();
    setHidden(true);
    if (auto d = m_delegate.lock()) d->messageDidHide(*this, animated);
    if (m_autoRemoveFromSuperview) {
        // The delegate is dropped before removal, so it gets no later callbacks.
        m_delegate.reset();
        removeFromSuperview();
    }
    // didHide comes last, after the delegate and the removal.
    didHide();
}

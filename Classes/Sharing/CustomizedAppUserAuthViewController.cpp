#include "Classes/Sharing/CustomizedAppUserAuthViewController.h"

#include "Classes/Sharing/CustomTwitterSharer.h"
#include "Classes/Views/UIViewControllerCustomBackButton.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Services/Sharer.h"

#include <typeinfo>

void CustomizedAppUserAuthViewController::loadView() {
    AppUserAuthViewController::loadView();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    setCustomLeftButtonWithName(*this, fnd::L("Close"), [weak] {
        if (auto self = std::dynamic_pointer_cast<CustomizedAppUserAuthViewController>(weak.lock()))
            self->closeMe();
    });
}

void CustomizedAppUserAuthViewController::viewWillAppear(bool animated) {
    AppUserAuthViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, animated);
    setLogoAsNavigationItemTitle(*this);
}

void CustomizedAppUserAuthViewController::viewDidDisappear(bool animated) {
    AppUserAuthViewController::viewDidDisappear(animated);
    // A mail composer opened from the pages covers the screen without ending it.
    ui::ViewController* outermost = this;
    while (outermost->parentViewController())
        outermost = outermost->parentViewController();
    if (outermost->presentedViewController()) return;
    svc::SharePresenter::shared().viewWasDismissed();
}

void CustomizedAppUserAuthViewController::closeMe() {
    auto keep = weak_from_this().lock();
    // Only the plain Twitter sharer fetches; a subclass may connect differently.
    auto d = delegate();
    if (d && typeid(*d) == typeid(CustomTwitterSharer)) {
        auto* sharer = static_cast<CustomTwitterSharer*>(d.get());
        if (!sharer->isAuthorized())
            CustomTwitterSharer::runInBackground([] { CustomTwitterSharer::getTwitterLoginToken(); });
    }
    // Closing gives the share up: the action that waited for the log-in is not retried later.
    if (auto* sharer = dynamic_cast<svc::Sharer*>(d.get()))
        sharer->setPendingAction(svc::Sharer::PendingAction::None);
    svc::SharePresenter::shared().hideCurrentViewController(true);
}

#include "Classes/App/CoverScreens.h"

#include "Platform/Foundation/RunLoop.h"

void StartupViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    fnd::RunLoop::main().performAfter(kFinishDelay, weak, "startupFinish", [this, weak] {
        if (!weak.lock()) return;
        if (auto d = delegate()) d->startupViewControllerDidFinish(*this);
    });
}

bool HelpViewController::shouldShow() { return false; }

void HelpViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    fnd::RunLoop::main().performAfter(0, weak, "helpFinish", [this, weak] {
        if (!weak.lock()) return;
        if (auto d = delegate()) d->helpViewControllerDidFinish(*this);
    });
}

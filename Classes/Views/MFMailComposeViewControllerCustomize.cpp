/*
 * Styles mail composers through two hooks that installMailComposerCustomization hands to the
 * composer class. When the view loads, the hook sets the bar art and adds a one-point shadow strip
 * under the bar. Before each appearance, the other hook sets the logo title view, sets the bar art
 * again where the bar takes no background image, and swaps a plain left button for the
 * application's custom button except on a tablet. A shared delegate dismisses the composer when it
 * finishes.
 */
#include "Classes/Views/MFMailComposeViewControllerCustomize.h"

#include "Classes/Views/UIViewControllerCustomBackButton.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/Screen.h"

namespace {

gfx::Image namedImage(const char* name) {
    // A missing image gives a null image, so callers always get a value.
    return gfx::Image::named(name).value_or(gfx::Image{});
}

void setBarArt(ui::NavigationBar& bar) {
    const gfx::Image art = namedImage("navbar.png");
    if (ui::NavigationBar::supportsBackgroundImage()) {
        bar.setBackgroundImage(art, ui::BarMetrics::Default);
    } else {
        bar.layer().contents = art;
        bar.setClipsToBounds(false);
        bar.setNeedsDisplay();
    }
}

} // namespace

void mailComposerViewDidLoad(ui::MailComposeViewController& composer) {
    ui::NavigationBar& bar = composer.navigationBar();
    setBarArt(bar);
    const gfx::Image shadowArt = namedImage("navbar_shadow.png");
    auto shadow =
        std::make_shared<ui::ImageView>(shadowArt.isNull() ? shadowArt : shadowArt.stretchable(1, 0));
    // Placed at y = bar height, just below the bar in the bar's coordinates. Turning off clipping
    // lets this strip outside the bounds show.
    shadow->setFrame({0, bar.frame().height(), bar.frame().width(), 1});
    bar.setClipsToBounds(false);
    bar.addSubview(shadow);
}

void mailComposerViewWillAppear(ui::MailComposeViewController& composer) {
    ui::ViewController* top = composer.topViewController();
    if (!top) return;
    top->navigationItem().titleView = std::make_shared<ui::ImageView>(namedImage("navbar_logo.png"));
    // Bars that cannot take a background image get their layer art set again before each
    // appearance.
    if (!ui::NavigationBar::supportsBackgroundImage()) setBarArt(composer.navigationBar());
    if (ui::Device::current().userInterfaceIdiom() != ui::UserInterfaceIdiom::Pad) {
        // The replaced button keeps its title and its action.
        const auto old = top->navigationItem().leftBarButtonItem;
        // Only a plain item is replaced, and the early return skips the reassignment below.
        if (old && !old->customView) {
            // An empty title falls back to the localized "Cancel".
            const std::string title = old->title.empty() ? fnd::L("Cancel") : old->title;
            top->navigationItem().setLeftBarButtonItem(getCustomButtonItemWithName(title, old->action));
            return;
        }
    }
    // The bar shows the new title view.
    top->navigationItem().setLeftBarButtonItem(top->navigationItem().leftBarButtonItem);
}

void installMailComposerCustomization() {
    ui::MailComposeViewController::setAppearanceHooks(mailComposerViewDidLoad, mailComposerViewWillAppear);
}

namespace {

class ComposerDismisser : public ui::MailComposeViewControllerDelegate {
public:
    void mailComposeControllerDidFinish(ui::MailComposeViewController& composer, ui::MailComposeResult,
                                        const std::optional<fnd::Error>&) override {
        composer.dismissViewController(true);
    }
};

} // namespace

std::shared_ptr<ui::MailComposeViewControllerDelegate> mailComposerDismisser() {
    // A single delegate, made on the first call and shared by every caller.
    static const auto dismisser = std::make_shared<ComposerDismisser>();
    return dismisser;
}

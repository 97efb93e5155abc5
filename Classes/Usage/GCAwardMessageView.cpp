/*
 * Builds the pop-up for one completed award as a hidden, non-interactive box. It holds a
 * background, the award's icon and two white labels: "Accomplished!" and the award's title. The
 * title comes from the bundled "GCAchievement" property list, read again each time a view is
 * built; if the list is missing or unreadable, or has no entry for the award, the short identifier
 * is shown instead.
 */
#include "Classes/Usage/GCAwardMessageView.h"

#include "Classes/Usage/MessageViewParts.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/Image.h"

std::optional<std::string> GCAwardMessageView::achievementTitle(const std::string& shortIdentifier) {
    // Read on each award: awards are rare, and the user may have changed the language meanwhile.
    const auto path = fnd::Bundle::mainBundle().pathForResource("GCAchievement", "plist");
    // No resource gives no title, so the constructor falls back to the identifier.
    if (!path) return std::nullopt;
    auto plist = fnd::readPropertyList(*path);
    // An unreadable list is logged and treated like a missing one.
    if (!plist) {
        fnd::logWarning("reading the achievement titles", plist.error());
        return std::nullopt;
    }
    const fnd::Dictionary* root = plist->dictionary();
    // Each level has to be a dictionary: a root that is not a dictionary, or a "Titles" entry that
    // is not one, ends the lookup with no title.
    if (!root) return std::nullopt;
    const auto titles = root->find("Titles");
    if (titles == root->end() || !titles->second.dictionary()) return std::nullopt;
    const auto entry = titles->second.dictionary()->find(shortIdentifier);
    if (entry == titles->second.dictionary()->end()) return std::nullopt;
    return entry->second.asString();
}

GCAwardMessageView::GCAwardMessageView(const std::string& shortIdentifier)
    : NonblockingView(gfx::Rect(0, 0, kWidth, kHeight)), m_shortIdentifier(shortIdentifier) {
    // The box ignores touches, so whatever lies under it on screen still gets them.
    setUserInteractionEnabled(false);
    setHidden(true);

    m_background = message_view_parts::background(kBackgroundImageName, {kWidth, kHeight});
    addSubview(m_background);

    m_icon = std::make_shared<ui::ImageView>(gfx::Rect(13, 13, 44, 44));
    // A missing icon image leaves the 44-point slot empty.
    if (auto icon = gfx::Image::named("award_" + shortIdentifier + ".png")) m_icon->setImage(*icon);
    addSubview(m_icon);

    m_accomplishedLabel = message_view_parts::whiteLabel(
        gfx::Rect(66, 35, 148, 32), gfx::Font::boldSystemFont(20), text::TextAlignment::Center);
    m_accomplishedLabel->setText(fnd::L("Accomplished!"));
    addSubview(m_accomplishedLabel);

    // An award missing from the titles still says which one it is.
    m_titleLabel = message_view_parts::whiteLabel(gfx::Rect(67, 10, 148, 24), gfx::Font::boldSystemFont(14),
                                                  text::TextAlignment::Left);
    m_titleLabel->setText(achievementTitle(shortIdentifier).value_or(shortIdentifier));
    addSubview(m_titleLabel);
}

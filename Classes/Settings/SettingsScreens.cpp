/*
 * Builds the screen a settings row opens, chosen by the row's type, and holds small helpers the
 * settings screens share: the web-address test, the wide button, the unsupported-URL alert and a
 * standard-error note. screenForRow reads the row's text fields through rowText, which gives an
 * empty string for a missing key or a value that is not a string, so a row with missing fields
 * still gets a screen, only with empty headings. Types it does not handle come back as null, which
 * the caller takes as nothing to push.
 */
#include "Classes/Settings/SettingsScreens.h"

#include "Classes/Settings/AccountInformationViewController.h"
#include "Classes/Settings/DiskUsageViewController.h"
#include "Classes/Settings/SettingsEditableMultiViewController.h"
#include "Classes/Settings/SettingsMultiViewController.h"
#include "Classes/Settings/SettingsWebViewController.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/URL.h"
#include "Platform/UI/AlertView.h"

#include <cstdio>

namespace settings_screens {

namespace {

// A missing key and a non-string value both end as "", so callers cannot tell them apart; for
// example a row without SubLabel gives "" and the Multi case falls back to Label.
std::string rowText(const SettingRow& row, const char* key) {
    const auto it = row.find(key);
    return it == row.end() ? std::string() : it->second.asString().value_or("");
}

} // namespace

bool isWebAddress(const std::string& address) {
    const auto url = fnd::URL::parse(address);
    return url &&
           (fnd::equalsIgnoringCase(url->scheme, "http") || fnd::equalsIgnoringCase(url->scheme, "https"));
}

std::shared_ptr<ui::Button> makeButton(const std::string& imageName, const std::string& title,
                                       double rightInset) {
    // The frame only fixes the size; the flexible left and right margins set below let the button
    // keep its place relative to both sides when the parent is resized.
    auto button = std::make_shared<ui::Button>(gfx::Rect{0, 0, 206, 46}, ui::ButtonType::Custom);
    // A missing image becomes an empty gfx::Image rather than a failure, so a wrong name leaves
    // the button without that picture.
    button->setImage(gfx::Image::named(imageName).value_or(gfx::Image()));
    button->setTitle(title);
    button->setBackgroundImage(gfx::Image::named("settings_check_url_btn.png").value_or(gfx::Image()));
    // The _on background is used only while highlighted; with adjustsImageWhenHighlighted off, a
    // press shows as this background swap rather than a darkened image.
    button->setBackgroundImage(gfx::Image::named("settings_check_url_btn_on.png").value_or(gfx::Image()),
                               ui::ControlState::Highlighted);
    button->adjustsImageWhenHighlighted = false;
    button->setTitleColor(gfx::Color::gray(0.4));
    button->setTitleShadowColor(gfx::Color::white());
    button->titleLabel().setShadowOffset({0, 1});
    button->titleLabel().setFont(gfx::Font::boldSystemFont(15));
    button->titleLabel().setAdjustsFontSizeToFitWidth(true);
    button->titleLabel().setMinimumFontSize(12);
    // rightInset applies to the whole content; the image's right inset and the title's left inset
    // add 5 points each between picture and text.
    button->setContentEdgeInsets({0, 5, 0, rightInset});
    button->setImageEdgeInsets({0, 0, 0, 5});
    button->setTitleEdgeInsets({0, 5, 0, 0});
    button->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin);
    return button;
}

void showURLErrorDialog() {
    // No delegate is given, so dismissing the alert reaches no code; OK is its only button.
    auto alert = std::make_shared<ui::AlertView>(
        fnd::L("Not Supported URL"),
        fnd::L("Dictionary URL NOT Supported. Check if the App is installed properly or not."),
        std::weak_ptr<ui::AlertViewDelegate>{}, fnd::L("OK"));
    alert->show();
}

void log(const std::string& message) {
    // Each note is one line on standard error with the [Settings] prefix.
    std::fprintf(stderr, "[Settings] %s\n", message.c_str());
}

std::shared_ptr<ui::ViewController> screenForRow(const SettingRow& row, const std::string& label) {
    // Multi and CDNLocation share one case because they differ only in the class made; the type is
    // read again inside it to pick that class.
    switch (SettingsDescription::typeOfRow(row)) {
    case SettingType::DetailHtml: {
        auto page = std::make_shared<SettingsWebViewController>();
        page->setScalesPageToFit(false);
        // The row's default text holds either the page address or the bundle file name.
        const std::string address = SettingsDescription::defaultText(row);
        if (isWebAddress(address))
            page->setUrl(address);
        else
            page->setFileName(address);
        page->setTitle(label);
        return page;
    }
    case SettingType::EditableMulti: {
        auto list = std::make_shared<SettingsEditableMultiViewController>();
        list->setParentCellData(row);
        list->setTitle(label);
        // Two sections: the row's list under the label, then the add-new section titled by
        // AddNewButtonSectionName, which is empty when the row lacks it.
        list->setSectionsArray({label, rowText(row, "AddNewButtonSectionName")});
        return list;
    }
    case SettingType::Multi:
    case SettingType::CDNLocation: {
        std::shared_ptr<SettingsMultiViewController> list;
        if (SettingsDescription::typeOfRow(row) == SettingType::CDNLocation)
            list = std::make_shared<SettingsCDNLocationViewController>();
        else
            list = std::make_shared<SettingsMultiViewController>();
        list->setTableData(row);
        list->setTitle(label);
        const std::string sub = rowText(row, "SubLabel");
        // The single heading is SubLabel, or Label when SubLabel is empty or missing; for example
        // {Label: "Font"} gives "Font". Unlike the title, this heading is the raw row text, not
        // passed through fnd::L here.
        list->setSectionsArray({sub.empty() ? rowText(row, "Label") : sub});
        return list;
    }
    case SettingType::DiskUsage:
        return std::make_shared<DiskUsageViewController>();
    case SettingType::AccountInfo:
        return std::make_shared<AccountInformationViewController>();
    // Sets rows are built by SettingsSetsViewController before it calls here; OnOff, Info, Action
    // and unknown types get no screen.
    default:
        return nullptr;
    }
}

} // namespace settings_screens

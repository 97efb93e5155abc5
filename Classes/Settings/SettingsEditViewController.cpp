/*
 * Edits or adds one title/value pair in a grouped table. Section 0 holds the title field. With
 * showValue set, section 1 holds the value field and section 2 a check button that opens the URL.
 * Without it, section 1 becomes a delete row when editing and is absent when adding. The delegate
 * is asked to add, save or delete when the screen is left, and m_skipSave stops the save for
 * leavings that must not store the fields, such as opening the check page or deleting.
 */
#include "Classes/Settings/SettingsEditViewController.h"

#include "Classes/Dictionary/DictSettingHandler.h"
#include "Classes/Settings/SettingsScreens.h"
#include "Classes/Views/HeaderSectionView.h"
#include "Classes/Views/UIViewControllerCustomBackButton.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Text.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"

#include <algorithm>

namespace {

// A field is 300 by 40 points, and its text field is inset 10 points at the sides and 8 at the top
// and bottom, giving 280 by 24.
constexpr double kFieldWidth = 300;
constexpr double kFieldHeight = 40;
constexpr long kTitleSection = 0;
constexpr long kValueSection = 1; // also the delete row when values are not shown
constexpr long kCheckSection = 2;

gfx::Image image(const std::string& name) {
    return gfx::Image::named(name).value_or(gfx::Image());
}

} // namespace

SettingsEditViewController::SettingsEditViewController()
    : SettingsCommonViewController(ui::TableViewStyle::Grouped) {}

// Both views are handed back through the reference parameters so the caller can keep the field for
// its text and the image view for highlighting.
std::shared_ptr<ui::View> SettingsEditViewController::fieldView(std::shared_ptr<ui::TextField>& field,
                                                                std::shared_ptr<ui::ImageView>& background) {
    auto holder = std::make_shared<ui::View>(gfx::Rect{0, 0, kFieldWidth, kFieldHeight});
    holder->setBackgroundColor(gfx::Color::clear());
    holder->setOpaque(false);
    gfx::Image plain = image("login_field_bg.png");
    gfx::Image lit = image("login_field_bg_highlighted.png");
    // Missing images stay null rather than being made stretchable; with caps of 8 and 0 the
    // background widens to the 300-point holder.
    if (!plain.isNull()) plain = plain.stretchable(8, 0);
    if (!lit.isNull()) lit = lit.stretchable(8, 0);
    background = std::make_shared<ui::ImageView>(holder->bounds());
    background->setImage(plain);
    background->setHighlightedImage(lit);
    background->setContentMode(ui::ContentMode::ScaleToFill);
    holder->addSubview(background);
    field = std::make_shared<ui::TextField>(gfx::Rect{10, 8, kFieldWidth - 20, kFieldHeight - 16});
    field->font = gfx::Font::systemFont(15);
    field->textColor = gfx::Color::gray(0.25);
    holder->addSubview(field);
    return holder;
}

void SettingsEditViewController::loadView() {
    SettingsCommonViewController::loadView();
    // Both fields exist once loadView returns, before viewDidLoad sets their delegates and before
    // any cell asks for them.
    m_titleView = fieldView(m_titleField, m_titleImageView);
    m_valueView = fieldView(m_valueField, m_valueImageView);
    m_valueField->keyboardType = ui::KeyboardType::URL;
}

void SettingsEditViewController::viewDidLoad() {
    SettingsCommonViewController::viewDidLoad();
    // Replaces the base class's 45-point header height with zero, since this screen's sections
    // normally have no headers.
    tableView()->sectionHeaderHeight = 0;
    auto self = this->self<ui::TextFieldDelegate>();
    m_titleField->setDelegate(self);
    m_valueField->setDelegate(self);
}

void SettingsEditViewController::viewWillAppear(bool animated) {
    SettingsCommonViewController::viewWillAppear(animated);
    // Only empty fields receive the defaults, so text typed earlier or set through
    // setEditableTitle survives a return to this screen.
    if (m_titleField->text().empty()) {
        m_titleField->setText(defaultTitle.value_or(""));
        m_titleField->setPlaceholder(titlePlaceHolder);
    }
    if (m_valueField->text().empty()) {
        m_valueField->setText(defaultValue.value_or(""));
        m_valueField->setPlaceholder(valuePlaceHolder);
    }
    if (isAdding() && !rightBtnTitle.empty()) {
        // The button holds a weak reference, so the screen is not kept alive by its own navigation
        // item.
        std::weak_ptr<SettingsEditViewController> weak = this->self<SettingsEditViewController>();
        setCustomRightButtonWithName(*this, rightBtnTitle, [weak] {
            if (auto screen = weak.lock()) screen->openRightBtnURL();
        });
    } else {
        navigationItem().setRightBarButtonItem(nullptr);
    }
    if (isAdding()) m_titleField->setEnabled(showValue);
    // A save skipped for an earlier leaving, such as opening the check page, is allowed again on
    // the next one.
    m_skipSave = false;
    tableView()->reloadData();
}

void SettingsEditViewController::viewWillDisappear(bool animated) {
    SettingsCommonViewController::viewWillDisappear(animated);
    // Editing ends in both fields before saveChanges reads their text.
    m_titleField->resignFirstResponder();
    m_valueField->resignFirstResponder();
    saveChanges();
}

// The message flag is ignored; a title is valid whenever it is not empty.
bool SettingsEditViewController::checkTitleField(bool) {
    return !titleField()->text().empty();
}

bool SettingsEditViewController::checkValueField(bool showMessage) {
    const std::string value = valueField()->text();
    if (value.empty()) return false;
    // A value must contain ':' and also pass DictSettingHandler::checkURLStr; any other value
    // fails, with an alert only when showMessage is set.
    if (value.find(':') != std::string::npos && DictSettingHandler::checkURLStr(value)) return true;
    if (showMessage) showURLErrorDialog();
    return false;
}

void SettingsEditViewController::saveChanges() {
    // Saving is skipped when a skip was requested, when the fields were never created, or when the
    // title is empty or the value fails its check; when this happens nothing is stored.
    if (m_skipSave || !isViewLoaded()) return;
    if (!checkTitleField(false)) return;
    if (showValue && !checkValueField(false)) return;
    const std::string title = m_titleField->text();
    const std::string value = m_valueField->text();
    // Text still equal to both defaults is not saved, so simply opening and leaving an entry does
    // not rewrite it.
    if (title == defaultTitle.value_or("") && value == defaultValue.value_or("")) return;
    auto delegate = m_delegate.lock();
    if (!delegate) return;
    // Adding passes only the pair; editing also passes the row and section being edited so the
    // delegate can replace that entry.
    if (isAdding())
        delegate->addTitle(title, value);
    else
        delegate->saveEditedTitle(title, value, currentEditingRow, currentEditingSection);
}

void SettingsEditViewController::showURLErrorDialog() {
    settings_screens::showURLErrorDialog();
}

void SettingsEditViewController::checkURL() {
    if (!checkValueField(true)) return;
    const auto url = DictSettingHandler::makeOpenableURL(m_valueField->text(), "test",
                                                         ui::Device::current().isMultitaskingSupported());
    if (!url) return;
    // The prefix test is done on lower-cased text, so "HTTP:" and "https:" both count; other
    // schemes open nothing.
    const std::string lower = fnd::toLower(*url);
    if (!fnd::startsWith(lower, "http:") && !fnd::startsWith(lower, "https:")) return;
    // Set before the push so leaving for the test page does not save the fields.
    m_skipSave = true;
    auto page = std::make_shared<SettingsWebViewController>();
    page->setScalesPageToFit(true);
    page->setUrl(*url);
    if (auto* nav = navigationController()) nav->pushViewController(page, true);
}

void SettingsEditViewController::openRightBtnURL() {
    auto page = std::make_shared<SettingsWebViewController>();
    page->setScalesPageToFit(true);
    page->setUrl(rightBtnURL);
    page->setDelegate(self<SettingsWebViewControllerDelegate>());
    if (auto* nav = navigationController()) nav->pushViewController(page, true);
}

void SettingsEditViewController::setEditableTitle(const std::string& title, const std::string& value) {
    // Forces the view to load, so the fields exist even when this is called before the screen has
    // appeared.
    view();
    m_titleField->setText(title);
    m_valueField->setText(value);
    saveChanges();
    justPopUp();
}

void SettingsEditViewController::justPopUp() {
    auto* nav = navigationController();
    if (!nav) return;
    const auto& stack = nav->viewControllers();
    // Pops back two screens: with 5 controllers on the stack it pops to index 2, and with fewer
    // than 3 it pops to the root.
    const std::size_t index = stack.size() >= 3 ? stack.size() - 3 : 0;
    if (!stack.empty()) nav->popToViewController(stack[index].get(), true);
}

void SettingsEditViewController::didBeginEditing(ui::TextField& field) {
    (&field == m_titleField.get() ? m_titleImageView : m_valueImageView)->setHighlighted(true);
}

void SettingsEditViewController::didEndEditing(ui::TextField& field) {
    (&field == m_titleField.get() ? m_titleImageView : m_valueImageView)->setHighlighted(false);
}

bool SettingsEditViewController::shouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    // Returning false skips the field's default return handling, so the key only dismisses the
    // keyboard.
    return false;
}

bool SettingsEditViewController::hasHeader(long section) const {
    // Unlike the base check, an empty section name also gets no header.
    return section >= 0 && std::size_t(section) < sectionsArray().size() &&
           !sectionsArray()[std::size_t(section)].empty();
}

long SettingsEditViewController::numberOfSections(ui::TableView&) {
    if (showValue) return 3;
    // Adding without a value shows only the title section; editing adds section 1 as the delete
    // row.
    return isAdding() ? 1 : 2;
}

std::shared_ptr<ui::TableViewCell> SettingsEditViewController::cellForRow(ui::TableView& table,
                                                                          ui::IndexPath ip) {
    // Parts are centred in the content view at the row's width, and stay so as the row resizes.
    auto centreIn = [&](ui::TableViewCell& cell) {
        // Sizing the cell to the table width and laying it out first gives a content-view width to
        // centre on; for a content width of 300 the centre is at (150, 23).
        cell.setFrame({0, 0, table.bounds().width(), kRowHeight});
        cell.layoutIfNeeded();
        return cell.contentView().bounds().width();
    };
    if (ip.section == kTitleSection || (ip.section == kValueSection && showValue)) {
        // A new cell is built on every call, so the shared field view is detached from any earlier
        // cell before it is added here.
        auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "TextFieldCell");
        cell->setBackgroundColor(gfx::Color::clear());
        cell->setBackgroundView(std::make_shared<ui::View>());
        cell->backgroundView()->setBackgroundColor(gfx::Color::clear());
        cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
        const double width = centreIn(*cell);
        auto field = ip.section == kTitleSection ? m_titleView : m_valueView;
        field->removeFromSuperview();
        field->setCenter({width / 2, kRowHeight / 2});
        field->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                   ui::Autoresizing::FlexibleRightMargin);
        cell->contentView().addSubview(field);
        return cell;
    }
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
    cell->setBackgroundColor(gfx::Color::clear());
    cell->setBackgroundView(std::make_shared<ui::View>());
    cell->backgroundView()->setBackgroundColor(gfx::Color::clear());
    cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    // Without showValue the only non-field cell is section 1, so the delete label lands on that
    // row alone.
    if (!showValue) {
        // The delete row says what a tap does, also where the row gives no header for it.
        cell->textLabel().setText(fnd::L("Delete this dictionary"));
        cell->textLabel().setTextAlignment(text::TextAlignment::Center);
        cell->textLabel().setTextColor(gfx::Color::rgb255(200, 40, 40));
        cell->textLabel().setFont(gfx::Font::boldSystemFont(15));
        cell->textLabel().setBackgroundColor(gfx::Color::clear());
    }
    if (ip.section == kCheckSection) {
        // The check button is created once and then moved into whichever cell shows the check
        // section.
        if (!m_checkButton) {
            m_checkButton = settings_screens::makeButton(checkBtnIcon, checkBtnTitle, 5);
            std::weak_ptr<SettingsEditViewController> weak = self<SettingsEditViewController>();
            m_checkButton->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control&) {
                if (auto screen = weak.lock()) screen->checkURL();
            });
        }
        const double width = centreIn(*cell);
        m_checkButton->removeFromSuperview();
        m_checkButton->setCenter({width / 2, kRowHeight / 2});
        cell->contentView().addSubview(m_checkButton);
    }
    return cell;
}

std::optional<std::string> SettingsEditViewController::titleForFooter(ui::TableView&, long section) {
    if (section == kTitleSection && !titleFootInfo.empty()) return titleFootInfo;
    if (section == kValueSection && showValue && !valueFootInfo.empty()) return valueFootInfo;
    return std::nullopt;
}

std::optional<double> SettingsEditViewController::heightForFooter(ui::TableView& table, long section) {
    // Returning nullopt lets the table choose the height of a footer that has text, while other
    // sections get zero.
    return titleForFooter(table, section) ? std::optional<double>() : 0.0;
}

std::optional<ui::IndexPath> SettingsEditViewController::willSelectRow(ui::TableView&, ui::IndexPath ip) {
    // The check row cannot be selected; taps go to its button instead.
    if (showValue && ip.section == kCheckSection) return std::nullopt;
    return ip;
}

void SettingsEditViewController::didSelectRow(ui::TableView& table, ui::IndexPath ip) {
    m_titleField->resignFirstResponder();
    m_valueField->resignFirstResponder();
    table.deselectRow(ip, false);
    // Only the delete row, which exists only without showValue, acts on selection.
    if (showValue || ip.section != kValueSection) return;
    auto delegate = m_delegate.lock();
    if (delegate && delegate->deleteCurrentSettingForRow(currentEditingRow, currentEditingSection)) {
        // The entry is gone, so the save that leaving would trigger is skipped before popping.
        m_skipSave = true;
        if (auto* nav = navigationController()) nav->popViewController(true);
    }
}

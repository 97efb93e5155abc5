// The screens a settings row opens, made in one place so that every settings table opens a row the
// same way. Main thread only.
#pragma once

#include "Classes/Settings/SettingsDescription.h"

#include "Platform/UI/Control.h"
#include "Platform/UI/ViewController.h"

#include <memory>
#include <string>

namespace settings_screens {

// The screen for a row of type "DetailHtml", "Multi", "CDNLocation", "EditableMulti", "DiskUsage"
// or "AccountInfo", titled `label`; null for any other type ("Sets" is the table's own).
std::shared_ptr<ui::ViewController> screenForRow(const SettingRow& row, const std::string& label);

// Whether a "DetailHtml" address is loaded from the web (an http or https address, any case);
// otherwise it names a file of the application bundle.
bool isWebAddress(const std::string& address);

// The settings screens' wide button (206 by 46): image and title on the light panel, grey bold
// title that shrinks to fit, `rightInset` points of content inset on the right.
std::shared_ptr<ui::Button> makeButton(const std::string& imageName, const std::string& title,
                                       double rightInset);

// The "Not Supported URL" alert for a dictionary template that cannot be used.
void showURLErrorDialog();

// A note on standard error for what the settings screens drop on purpose.
void log(const std::string& message);

} // namespace settings_screens

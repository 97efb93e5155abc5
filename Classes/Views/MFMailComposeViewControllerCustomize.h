// The application's look for every in-app mail composer: its navigation bar art with the shadow
// line under it, the logo as the title, and the application's titled left button. Main thread.
#pragma once

#include "Platform/UI/MailComposeViewController.h"

#include <memory>

// What the composer does once its view is loaded: the bar's background and the shadow line.
void mailComposerViewDidLoad(ui::MailComposeViewController& composer);
// What it does before each appearance: the logo title and, except on a tablet, the left button.
void mailComposerViewWillAppear(ui::MailComposeViewController& composer);
// Gives every composer made from now on this look (at launch; idempotent).
void installMailComposerCustomization();
// A composer's delegate for screens that only present it: it dismisses the composer when done.
std::shared_ptr<ui::MailComposeViewControllerDelegate> mailComposerDismisser();

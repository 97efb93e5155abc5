// CustomizedAppUserAuthViewController: the web log-in screen as the Twitter sharer shows it — the
// navigation bar stays, with a "Close" button and the logo. Closing while the sharer is still not
// authorised fetches the access values once more (Twitter may have been connected meanwhile).
// Main thread; shown and held by the sharing framework's presenter; its delegate is held weakly.
#pragma once

#include "Classes/API/AppUserAuthViewController.h"

class CustomizedAppUserAuthViewController : public AppUserAuthViewController {
public:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void closeMe();
};

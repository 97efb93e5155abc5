#include "Classes/Usage/ProfileViewController.h"

#include "Platform/Foundation/Bundle.h"

ProfileViewController::ProfileViewController() {
    setTitle(fnd::L("Profile"));
    applyTabBarItem();
}

#include "Classes/Dictionary/LocalDictHelper.h"

#include "Classes/Views/NonblockingAlertView.h"

#include "Platform/Foundation/Bundle.h"

// Importing dictionary packages is not part of this build: the user is told so rather than left
// waiting for a download that never comes.
void LocalDictHelper::downloadURL(const std::string&) {
    NonblockingAlertView::showFailureAlertViewWithMessage(fnd::L("dictionary.package.unsupported"));
}

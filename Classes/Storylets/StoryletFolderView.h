// StoryletFolderView: the full-screen folder chooser of the storylet list - a grid of folder
// buttons, two to a row, on a translucent white cover that zooms in when presented. Hidden by
// alpha 0 while closed. Main thread only; built once and held by the list screen's view.
#pragma once

#include "Classes/Storylets/StoryletFolder.h"
#include "Platform/UI/ScrollView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A folder as the chooser shows it: key, localised title and picture name.
struct StoryletFolderDescription {
    std::string key;
    std::string title;
    std::string imageName;
};

class StoryletFolderView : public ui::View {
public:
    static constexpr double kMargin = 25;
    static constexpr double kRowGap = 10;
    static constexpr double kZoomScale = 2;

    StoryletFolderView(const gfx::Rect& frame, const std::vector<StoryletFolderDescription>& folders,
                       const std::string& defaultKey);

    ui::ScrollView& scrollView() { return *m_scrollView; }
    const std::string& currentKeyName() const { return m_currentKeyName; }
    const std::string& currentTitle() const { return m_currentTitle; }
    const std::vector<std::shared_ptr<StoryletFolder>>& folderButtons() const { return m_folderButtons; }
    StoryletFolder* folderWithKey(const std::string& key) const;

    // A folder that needs an account is never selected; any other becomes the only selected one.
    void setSelected(StoryletFolder& folder);
    // Marks the listed folders as needing an account (none clears every mark).
    void setDisabledFolders(const std::optional<std::vector<std::string>>& keys);
    // Runs `action` when a touch ends inside any folder button (after the selection moved).
    void addTarget(std::function<void(StoryletFolder&)> action);

    void presentFolderView();
    void hideFolderView();

private:
    std::shared_ptr<ui::ScrollView> m_scrollView;
    std::vector<std::shared_ptr<StoryletFolder>> m_folderButtons;
    std::string m_currentKeyName;
    std::string m_currentTitle;
};

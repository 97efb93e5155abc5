// ImagePickerController: the platform's photo picker, as a screen presented modally (or in a
// popover on a tablet). The photo library behind it is the user's pictures folder
// ($XDG_PICTURES_DIR, else ~/Pictures): the screen shows the pictures there that decode as
// thumbnails under a bar with Cancel; a tap picks one. With none, it says so and Cancel still
// closes it. Tests (and sessions) may also hand it an image with finishPicking(). Main thread only.
#pragma once

#include "Platform/Graphics/Image.h"
#include "Platform/UI/ViewController.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

class Button;
class Label;
class ScrollView;

enum class ImagePickerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

class ImagePickerController;

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    // `edited` is the image as cropped in the picker (allowsEditing), `original` the whole photo.
    virtual void didFinishPickingImage(ImagePickerController&, const gfx::Image& /*edited*/,
                                       const gfx::Image& /*original*/) {}
    virtual void didCancel(ImagePickerController&) {}
};

class ImagePickerController : public ViewController {
public:
    // At most this many pictures are offered, and files larger than this are passed over: the
    // folder is read when the screen opens.
    static constexpr std::size_t kMaxPictures = 60;
    static constexpr std::uintmax_t kMaxPictureBytes = 16u << 20;

    // The photo library is always there; the device profile has no camera unless a test says so.
    static bool isSourceTypeAvailable(ImagePickerSourceType type);
    static void setCameraAvailable(bool available);
    // The folder the library shows: $XDG_PICTURES_DIR, else ~/Pictures.
    static std::filesystem::path picturesFolder();

    ImagePickerSourceType sourceType() const { return m_sourceType; }
    void setSourceType(ImagePickerSourceType t) { m_sourceType = t; }
    bool allowsEditing() const { return m_allowsEditing; }
    void setAllowsEditing(bool a) { m_allowsEditing = a; }
    void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> d) { m_delegate = std::move(d); }

    // What the user does in the picker. With allowsEditing, the edited image is the picture's
    // largest centred square.
    void finishPicking(const gfx::Image& image);
    void cancel();

    void loadView() override;

    // The screen's parts, for tests.
    const std::vector<std::shared_ptr<Button>>& thumbnails() const { return m_thumbnails; }
    Button* cancelButton() const { return m_cancel.get(); }
    Label* emptyLabel() const { return m_empty.get(); }

    // Lays the bar, the grid and its thumbnails out for the view's width.
    void layoutPicker();

private:
    ImagePickerSourceType m_sourceType = ImagePickerSourceType::PhotoLibrary;
    bool m_allowsEditing = false;
    std::weak_ptr<ImagePickerControllerDelegate> m_delegate;
    std::vector<gfx::Image> m_pictures;
    std::vector<std::shared_ptr<Button>> m_thumbnails;
    std::shared_ptr<View> m_bar;
    std::shared_ptr<Label> m_title;
    std::shared_ptr<Button> m_cancel;
    std::shared_ptr<ScrollView> m_grid;
    std::shared_ptr<Label> m_empty;
};

} // namespace ui

// ImagePickerController: the platform's photo picker, as a screen presented modally. There is no
// photo library or camera behind it on this platform: a session (or a test) hands it the image the
// user "picked" with finishPicking(), or cancels it. Main thread only.
#pragma once

#include "Platform/Graphics/Image.h"
#include "Platform/UI/ViewController.h"

#include <memory>
#include <optional>

namespace ui {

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
    // The photo library is always there; the device profile has no camera unless a test says so.
    static bool isSourceTypeAvailable(ImagePickerSourceType type);
    static void setCameraAvailable(bool available);

    ImagePickerSourceType sourceType() const { return m_sourceType; }
    void setSourceType(ImagePickerSourceType t) { m_sourceType = t; }
    bool allowsEditing() const { return m_allowsEditing; }
    void setAllowsEditing(bool a) { m_allowsEditing = a; }
    void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> d) { m_delegate = std::move(d); }

    // What the user does in the picker.
    void finishPicking(const gfx::Image& image);
    void cancel();

    void loadView() override;

private:
    ImagePickerSourceType m_sourceType = ImagePickerSourceType::PhotoLibrary;
    bool m_allowsEditing = false;
    std::weak_ptr<ImagePickerControllerDelegate> m_delegate;
};

} // namespace ui

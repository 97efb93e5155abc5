#include "Platform/UI/ImagePickerController.h"

#include "Platform/UI/View.h"

#include <atomic>

namespace ui {

namespace {
std::atomic<bool> s_cameraAvailable{false};
}

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType type) {
    return type != ImagePickerSourceType::Camera || s_cameraAvailable.load();
}

void ImagePickerController::setCameraAvailable(bool available) {
    s_cameraAvailable = available;
}

void ImagePickerController::finishPicking(const gfx::Image& image) {
    if (auto d = m_delegate.lock()) d->didFinishPickingImage(*this, image, image);
}

void ImagePickerController::cancel() {
    if (auto d = m_delegate.lock()) d->didCancel(*this);
}

void ImagePickerController::loadView() {
    ViewController::loadView();
    view()->setBackgroundColor(gfx::Color::black());
}

} // namespace ui

/*
 * Reads the pictures folder when the view loads and shows them as a grid of thumbnail buttons
 * under a bar with a title and Cancel, then reports a pick or a cancel to a weakly held delegate.
 * loadView fills m_pictures and m_thumbnails in the same order, so a thumbnail's captured index
 * selects its picture. The root view sends every layout pass to layoutPicker, which places the
 * bar, the grid and the thumbnails for the current bounds. Camera availability is a process-wide
 * flag, and finishPicking crops to a centred square only when editing is allowed.
 */
#include "Platform/UI/ImagePickerController.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Graphics/Context.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/View.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace ui {

namespace fs = std::filesystem;

namespace {

// Shared by every picker and starts false, so Camera is reported unavailable until
// setCameraAvailable(true) is called.
std::atomic<bool> s_cameraAvailable{false};

constexpr double kGap = 4;
// The column count is whatever fits at this size, and the side then stretches to fill the width
// (see layoutPicker).
constexpr double kThumbnailTarget = 75; // points; the columns fill the width around it

// The picture's largest centred square, at most `side` points wide (0: its own size).
gfx::Image centredSquare(const gfx::Image& image, double side = 0) {
    const gfx::Size size = image.size();
    const double edge = std::min(size.width, size.height);
    // A zero-sized image comes back unchanged instead of being drawn into an empty context.
    if (edge <= 0) return image;
    // side only caps the square, so a picture smaller than side keeps its own edge and is never
    // enlarged.
    const double out = side > 0 ? std::min(side, edge) : edge;
    gfx::Context context(gfx::Size{out, out}, image.scale());
    // Example: a 400x300 picture with side 150 gives edge 300, out 150 and k 0.5; it is drawn at
    // (-25, 0) with size 200x150, so the 150x150 context keeps the middle and clips 25 points on
    // the left and on the right.
    const double k = out / edge;
    context.drawImage(image, gfx::Rect((edge - size.width) / 2 * k, (edge - size.height) / 2 * k,
                                       size.width * k, size.height * k));
    return context.makeImage();
}

// The pictures of the folder that decode, in name order, within the limits.
std::vector<gfx::Image> readPictures(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    // The error_code form means a missing or unreadable folder yields no files instead of
    // throwing, and an error while advancing ends the scan with the files already found.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // Only regular files: a pipe or a device in the folder must not hold the screen.
        if (!it->is_regular_file(typeError) || typeError) continue;
        const auto bytes = it->file_size(typeError);
        if (typeError || bytes == 0 || bytes > ImagePickerController::kMaxPictureBytes) continue;
        files.push_back(it->path());
    }
    // Sorting the paths gives name order, so the kMaxPictures cap keeps the earliest names.
    std::ranges::sort(files);
    std::vector<gfx::Image> pictures;
    for (const auto& file : files) {
        // Only pictures that decode count toward the cap, so a file that fails to load does not
        // use up a slot.
        if (pictures.size() >= ImagePickerController::kMaxPictures) break;
        // A failed load and a null image are both skipped; kept pictures are stored at scale 1.
        if (auto image = gfx::Image::load(file); image && !image->isNull())
            pictures.push_back(image->withScale(1));
    }
    return pictures;
}

// The screen's root view: lays its parts out whenever its size changes (a popover, a rotation).
class PickerView : public View {
public:
    explicit PickerView(const gfx::Rect& frame, ImagePickerController& owner)
        : View(frame), m_owner(&owner) {}
    // Every layout pass, for example after a resize, re-flows the whole screen through the
    // controller.
    void layoutSubviews() override { m_owner->layoutPicker(); }

private:
    ImagePickerController* m_owner;
};

} // namespace

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType type) {
    // Only Camera depends on the flag; PhotoLibrary and SavedPhotosAlbum are always reported
    // available.
    return type != ImagePickerSourceType::Camera || s_cameraAvailable.load();
}

void ImagePickerController::setCameraAvailable(bool available) {
    s_cameraAvailable = available;
}

fs::path ImagePickerController::picturesFolder() {
    // An empty variable counts as unset. With neither variable set, the result is an empty path.
    if (const char* dir = std::getenv("XDG_PICTURES_DIR"); dir && *dir) return dir;
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / "Pictures";
    return {};
}

void ImagePickerController::finishPicking(const gfx::Image& image) {
    // With editing off, the delegate receives the same image as both edited and original.
    const gfx::Image edited = m_allowsEditing ? centredSquare(image) : image;
    if (auto d = m_delegate.lock()) d->didFinishPickingImage(*this, edited, image);
}

void ImagePickerController::cancel() {
    if (auto d = m_delegate.lock()) d->didCancel(*this);
}

void ImagePickerController::loadView() {
    auto root =
        std::make_shared<PickerView>(gfx::Rect({}, Screen::mainScreen().applicationFrame().size), *this);
    root->setAutoresizingMask(kFlexibleSize);
    root->setBackgroundColor(gfx::Color::white());
    setView(root);

    m_bar = std::make_shared<View>();
    m_bar->setBackgroundColor(gfx::Color::rgb255(0xf2, 0xf2, 0xf5));
    root->addSubview(m_bar);
    m_title = std::make_shared<Label>();
    m_title->setText(fnd::L(m_sourceType == ImagePickerSourceType::Camera ? "Camera" : "Photos"));
    m_title->setFont(gfx::Font::boldSystemFont(17));
    m_title->setTextAlignment(text::TextAlignment::Center);
    m_title->setBackgroundColor(gfx::Color::clear());
    m_bar->addSubview(m_title);
    m_cancel = std::make_shared<Button>();
    m_cancel->setTitle(fnd::L("Cancel"));
    m_cancel->setTitleColor(gfx::Color::rgb255(0x00, 0x7a, 0xff));
    // The buttons capture a weak pointer so they do not keep the controller alive. weak_from_this
    // yields a ViewController, which is why each closure casts it back.
    std::weak_ptr<ViewController> weak = weak_from_this();
    m_cancel->addTarget(ControlEvent::TouchUpInside, [weak](Control&) {
        if (auto self = std::static_pointer_cast<ImagePickerController>(weak.lock())) self->cancel();
    });
    m_bar->addSubview(m_cancel);

    m_grid = std::make_shared<ScrollView>();
    m_grid->setBackgroundColor(gfx::Color::white());
    root->addSubview(m_grid);

    m_pictures = readPictures(picturesFolder());
    for (std::size_t i = 0; i < m_pictures.size(); ++i) {
        auto thumbnail = std::make_shared<Button>();
        // Thumbnails are cropped to at most 150 points, twice the target, rather than keeping the
        // full picture.
        thumbnail->setBackgroundImage(centredSquare(m_pictures[i], 2 * kThumbnailTarget));
        thumbnail->addTarget(ControlEvent::TouchUpInside, [weak, i](Control&) {
            auto self = std::static_pointer_cast<ImagePickerController>(weak.lock());
            // The index is checked against the current list before it is used.
            if (self && i < self->m_pictures.size()) self->finishPicking(self->m_pictures[i]);
        });
        m_grid->addSubview(thumbnail);
        m_thumbnails.push_back(std::move(thumbnail));
    }
    if (m_pictures.empty()) {
        m_empty = std::make_shared<Label>();
        m_empty->setText(fnd::L("No Photos") + "\n\n" +
                         fnd::format(fnd::L("ImagePickerEmptyMessage"), {picturesFolder().string()}));
        m_empty->setNumberOfLines(0);
        m_empty->setFont(gfx::Font::systemFont(15));
        m_empty->setTextColor(gfx::Color::rgb255(0x6d, 0x6d, 0x72));
        m_empty->setTextAlignment(text::TextAlignment::Center);
        m_empty->setBackgroundColor(gfx::Color::clear());
        m_grid->addSubview(m_empty);
    }
    // The parts get frames at once, before the view's own first layout pass.
    layoutPicker();
}

void ImagePickerController::layoutPicker() {
    // Does nothing until loadView has built the bar, so a layout pass that arrives earlier is
    // ignored.
    if (!m_bar) return;
    const gfx::Rect b = view()->bounds();
    m_bar->setFrame({0, 0, b.width(), kNavigationBarHeight});
    // Cancel is as wide as its title needs in the learner's language, as a bar's buttons are; the
    // title stays centred, clear of it on both sides.
    const gfx::Size cancel = barButtonSize(*m_cancel);
    // The title is inset by Cancel's width plus 10 on both sides, so centred text never runs under
    // the button.
    const double titleInset = cancel.width + 10;
    m_title->setFrame({titleInset, 0, std::max(0.0, b.width() - 2 * titleInset), kNavigationBarHeight});
    // Cancel sits 6 points from the right edge and is vertically centred, rounded down to whole
    // points.
    m_cancel->setFrame({b.width() - 6 - cancel.width, std::floor((kNavigationBarHeight - cancel.height) / 2),
                        cancel.width, cancel.height});
    m_grid->setFrame({0, kNavigationBarHeight, b.width(), std::max(0.0, b.height() - kNavigationBarHeight)});

    // Example: at width 320, columns = int(316 / 79) = 4 and side = floor((320 - 20) / 4) = 75. At
    // width 375, there are still 4 columns and side = floor(355 / 4) = 88. A very narrow view
    // still gets one column.
    const int columns = std::max(1, int((b.width() - kGap) / (kThumbnailTarget + kGap)));
    const double side = std::floor((b.width() - kGap * (columns + 1)) / columns);
    for (std::size_t i = 0; i < m_thumbnails.size(); ++i) {
        const double x = kGap + double(i % columns) * (side + kGap);
        const double y = kGap + double(i / columns) * (side + kGap);
        m_thumbnails[i]->setFrame({x, y, side, side});
    }
    // Rows are found by ceiling division; 10 thumbnails in 4 columns need 3 rows, for a content
    // height of 4 + 3 * (side + 4).
    const std::size_t rows = (m_thumbnails.size() + columns - 1) / columns;
    m_grid->setContentSize({b.width(), kGap + double(rows) * (side + kGap)});
    if (m_empty) m_empty->setFrame({20, 40, std::max(0.0, b.width() - 40), 120});
}

} // namespace ui

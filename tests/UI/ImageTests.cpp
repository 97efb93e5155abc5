/*
 * Loads every image named in a list file and checks that each one exists under the matching device
 * profile, has a nonzero size, has the expected scale and contains some visible pixel. It then
 * checks minimum sizes for a few stretchable pieces and a tall background, and draws the phone
 * images into a contact sheet PNG.
 */
#include "UITestSupport.h"

#include "Platform/Graphics/Context.h"
#include "Platform/Text/TextDrawing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> imageNames() {
    // If the file can't be opened, the loop reads nothing, and the size assertion below then
    // fails.
    std::ifstream in(std::string(VANTLE_SOURCE_ROOT) + "/tools/imagegen/image-names.txt");
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') names.push_back(line);
    return names;
}

class ImageTest : public UITest {};

// Every image the application names exists, at the device's scale, with some ink in it.
TEST_F(ImageTest, EveryNamedImageExists) {
    auto names = imageNames();
    ASSERT_GT(names.size(), 150u);
    std::vector<std::pair<std::string, gfx::Image>> found;
    for (const auto& name : names) {
        bool pad = name.find("~iPad") != std::string::npos;
        // Names containing "~iPad" are loaded under the tablet profile, where scale 1 is expected;
        // all others expect scale 2.
        ui::applyDeviceProfile(pad ? ui::DeviceProfile::tablet() : ui::DeviceProfile::phone());
        auto img = gfx::Image::named(name);
        ASSERT_TRUE(img) << name;
        EXPECT_GE(img->size().width, 1) << name;
        EXPECT_GE(img->size().height, 1) << name;
        EXPECT_EQ(img->scale(), pad ? 1 : 2) << name;
        bool ink = false;
        // Only every second pixel in each direction is sampled, and the loop stops at the first
        // one with nonzero alpha.
        for (int y = 0; y < img->pixelHeight() && !ink; y += 2)
            for (int x = 0; x < img->pixelWidth() && !ink; x += 2)
                ink = img->pixel(x, y).a > 0;
        EXPECT_TRUE(ink) << name << " is empty";
        found.emplace_back(name, *img);
    }
    // The stretchable pieces are wide enough for their caps.
    ui::applyDeviceProfile(ui::DeviceProfile::phone());
    EXPECT_GE(gfx::Image::named("home_btn.png")->size().width, 15);
    EXPECT_GE(gfx::Image::named("cell_header_bg.png")->size().width, 26);
    EXPECT_GE(gfx::Image::named("player_speed_slider_bg.png")->size().width, 13);
    EXPECT_EQ(gfx::Image::named("login_bg-568h@2x.png")->size(), gfx::Size(320, 568));

    // A contact sheet of the phone images, for people to look at.
    gfx::Context sheet({640, 2000}, 1);
    sheet.setFillColor(gfx::Color::gray(0.5));
    sheet.fillRect({0, 0, 640, 2000});
    // Images are packed left to right with 4-point gaps; a row wraps when the next image would
    // pass x 636, and y then moves down by the tallest image in the row plus 4.
    double x = 4, y = 4, row = 0;
    for (auto& [name, img] : found) {
        // Tablet and 568h images are left off the sheet.
        if (name.find("~iPad") != std::string::npos || name.find("568h") != std::string::npos) continue;
        gfx::Size s = img.size();
        // Wider images are scaled to 320 wide, keeping their aspect ratio: 640 by 100 becomes 320
        // by 50.
        if (s.width > 320) s = {320, s.height * 320 / s.width};
        if (x + s.width > 636) {
            x = 4;
            y += row + 4;
            row = 0;
        }
        sheet.drawImage(img, {x, y, s.width, s.height});
        x += s.width + 4;
        row = std::max(row, s.height);
    }
    ASSERT_TRUE(sheet.makeImage().writePNG(outputDir() / "images.png"));
}

} // namespace

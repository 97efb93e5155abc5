// Fixture for UI tests: the phone profile, a fresh application object and animator, a manual clock,
// and a key window of the screen's size to put views in.
#pragma once

#include "Platform/Testing/TestEnvironment.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"

#include <filesystem>
#include <memory>

class UITest : public testing_support::AppTest {
protected:
    UITest() {
        ui::Animator::shared().reset();
        ui::Application::shared().reset();
        ui::applyDeviceProfile(ui::DeviceProfile::phone());
        if (auto* r = ui::Responder::currentFirstResponder()) r->resignFirstResponder();
        window = std::make_shared<ui::Window>();
        window->setBackgroundColor(gfx::Color::white());
        window->makeKeyAndVisible();
    }
    ~UITest() override {
        if (auto* r = ui::Responder::currentFirstResponder()) r->resignFirstResponder();
        window.reset();
        ui::Animator::shared().reset();
        ui::Application::shared().reset();
    }
    // Where a test writes pictures worth looking at (kept in the build tree).
    static std::filesystem::path outputDir() {
        auto d = std::filesystem::current_path() / "ui-test-output";
        std::filesystem::create_directories(d);
        return d;
    }
    std::shared_ptr<ui::Window> window;
};

inline constexpr gfx::Color kRed{1, 0, 0, 1};
inline constexpr gfx::Color kGreen{0, 1, 0, 1};
inline constexpr gfx::Color kBlue{0, 0, 1, 1};

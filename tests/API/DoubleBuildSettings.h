// Test helper: the source tree's build settings with the service's addresses (API, messages, web
// pages, push) at the loopback service double, shared while the helper lives; the settings from
// before come back when it goes. Main thread; a member of a fixture or a local of a test.
#pragma once

#include "Classes/API/BuildSettings.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace testing_support {

class DoubleBuildSettings {
public:
    DoubleBuildSettings() : m_previous(BuildSettings::shared()) {}
    ~DoubleBuildSettings() {
        if (m_previous) BuildSettings::setShared(*m_previous);
    }

    // Shares the settings pointing at the double; `adjust` may change them before they are shared.
    fnd::Status use(const ServiceDoubleProcess& service,
                    const std::function<void(BuildSettings&)>& adjust = {}) {
        auto settings =
            BuildSettings::load(std::filesystem::path(VANTLE_SOURCE_ROOT) / "Resources/BuildSettings.plist");
        if (!settings) return fnd::fail(settings.error());
        const std::string base = service.baseURL();
        settings->apiHost = base;
        settings->messageHost = base;
        settings->webHost = base;
        settings->pushHost = base;
        // The sharers' third parties are stood in for by the double as well.
        settings->twitterHost = base;
        settings->shortenerHost = base;
        settings->graphHost = base;
        settings->socialDialogHost = base;
        if (adjust) adjust(*settings);
        BuildSettings::setShared(std::move(*settings));
        return {};
    }

    DoubleBuildSettings(const DoubleBuildSettings&) = delete;
    DoubleBuildSettings& operator=(const DoubleBuildSettings&) = delete;

private:
    std::shared_ptr<const BuildSettings> m_previous;
};

} // namespace testing_support

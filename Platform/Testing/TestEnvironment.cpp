// Setting up and tearing down the per-test process state.
#include "Platform/Testing/TestEnvironment.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

fs::path makeTemporaryHome() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "vantle-test-XXXXXX").string();
    if (char* made = ::mkdtemp(pattern.data())) return fs::path(made);
    // mkdtemp only fails when the temporary folder itself is unusable; let the test see it.
    ADD_FAILURE() << "cannot create a temporary app home under " << base;
    return base / "vantle-test";
}

} // namespace

fs::path TestEnvironment::resourcesPath() {
    return fs::path(VANTLE_RESOURCES_DIR);
}

TestEnvironment::TestEnvironment() {
    m_clock = std::make_shared<fnd::ManualClock>();
    m_previousClock = fnd::currentClock();
    fnd::setClock(m_clock);

    auto& loop = fnd::RunLoop::main();
    loop.bindToCurrentThread();
    loop.reset();

    // The bundle comes first: the defaults file is named after its identifier.
    m_previousBundle = fnd::Bundle::mainBundle().resourcePath();
    fnd::Bundle::setMainBundlePath(resourcesPath());
    fnd::Bundle::mainBundle().setPreferredLanguage("en");
    fnd::TimeZone::setDeviceOverride(std::nullopt);

    m_previousHome = fnd::AppHome::root();
    std::error_code ec;
    // A default home that does not exist yet is not created by restoring it afterwards.
    m_restoreHome = fs::is_directory(m_previousHome, ec);
    m_home = makeTemporaryHome();
    fnd::AppHome::setRoot(m_home);
    fnd::UserDefaults::resetStandardUserDefaults();
}

namespace {
// Longer than any service call of a test takes on a busy machine.
constexpr double kBackgroundJobsTimeout = 30;
} // namespace

TestEnvironment::~TestEnvironment() {
    // Pending callbacks may hold objects of the test; drop them before the state they expect goes.
    fnd::RunLoop::main().reset();
    // Background jobs the test started (a service call after an activation) finish before the
    // state they use goes; whatever they hand back to the main loop is dropped too.
    fnd::waitForBackgroundJobs(kBackgroundJobsTimeout);
    fnd::RunLoop::main().reset();

    fnd::TimeZone::setDeviceOverride(std::nullopt);
    if (!m_previousBundle.empty()) fnd::Bundle::setMainBundlePath(m_previousBundle);
    if (m_restoreHome) fnd::AppHome::setRoot(m_previousHome);
    std::error_code ec;
    fs::remove_all(m_home, ec);
    fnd::UserDefaults::resetStandardUserDefaults();

    fnd::setClock(m_previousClock);
}

std::size_t TestEnvironment::runUntilIdle() {
    return fnd::RunLoop::main().runUntilIdle();
}

void TestEnvironment::advance(double seconds) {
    fnd::RunLoop::main().runFor(seconds);
}

bool TestEnvironment::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
    return fnd::RunLoop::main().runUntil(done, timeoutSeconds);
}

} // namespace testing_support

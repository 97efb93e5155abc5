// Fixture piece of the word-book tests that talk to the loopback service: the dictionary
// fixture, the service double (one per suite, with the accounts "u1" and "u2") as the API host,
// an empty word book for "u1" on the service before each test, and every background run waited
// for at the end.
#pragma once

#include "tests/Dictionary/DictionaryTestSupport.h"

#include "Classes/API/VantleAPI.h"
#include "Platform/Foundation/Queues.h"
#include "tests/API/DoubleBuildSettings.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include <string>

namespace wordbook_test {

inline constexpr double kDay = 86400;
inline const std::string kSyncPath = "/api/v1/words/sync.json";
inline const std::string kClearPath = "/api/v1/words/clear_archives.json";

template <typename Fixture>
class WordBookServiceTest
    : public testing_support::ServiceDoubleSuite<Fixture, dictionary_test::DictionaryTest> {
    using Suite = testing_support::ServiceDoubleSuite<Fixture, dictionary_test::DictionaryTest>;

public:
    static testing_support::ServiceDoubleProcess::Options serviceOptions() {
        return testing_support::ServiceDoubleProcess::Options::withUsers(
            {std::string(dictionary_test::kUser) + ":token", "u2:token2"});
    }

protected:
    void SetUp() override {
        Suite::SetUp();
        ASSERT_TRUE(m_settings.use(*Suite::s_double));
        VantleAPI::setRequestTimeout(10);
        ASSERT_TRUE(Suite::s_double->control(
            "words", {{"user", dictionary_test::kUser}, {"replace", true}, {"words", fnd::Json::array()}}));
    }
    void TearDown() override {
        EXPECT_TRUE(fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds));
        Suite::TearDown();
    }

    testing_support::DoubleBuildSettings m_settings;
};

} // namespace wordbook_test

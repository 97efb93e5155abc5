// The model the store tests run on: plain rows (Item), defaults and a unique index (Account), and a
// small hierarchy under an abstract entity (Base, ChildA, ChildB).
#pragma once

#include "Platform/Store/Context.h"
#include "Platform/Testing/TempFolder.h"

#include <gtest/gtest.h>

namespace store_test {

// Builds the model on the first call only, since a function-local static is initialised once, and
// returns the same pointer to every caller.
inline store::ModelPtr shopModel() {
    static const store::ModelPtr model = [] {
        auto m = store::ModelBuilder("Shop", 1)
                     .entity("Item")
                     .integer("tag")
                     .text("name")
                     .integer("count")
                     .real("score")
                     .boolean("flag")
                     .date("when")
                     .data("blob")
                     .text("group")
                     .integer("rank")
                     .index({"name"})
                     .index({"group", "rank"})
                     .entity("Account")
                     .text("login")
                     .text("note")
                     .integer("visits", 0)
                     .boolean("active", true)
                     .date("created", fnd::Date{1000})
                     .index({"login"}, true)
                     .entity("Base")
                     .abstract()
                     .text("owner")
                     .integer("points", 0)
                     .entity("ChildA")
                     .parent("Base")
                     .date("day")
                     .index({"owner", "day"})
                     .entity("ChildB")
                     .parent("Base")
                     .text("label")
                     .build();
        // A failed build gives a null ModelPtr, which the assertion in SetUp turns into a test
        // failure.
        return m ? *m : store::ModelPtr();
    }();
    return model;
}

class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(shopModel());
        open();
    }

    void open(const store::StoreOptions& options = {}) {
        // Dropping the old context first means only one context is open on shop.sqlite when a test
        // reopens it with other options.
        m_context.reset();
        auto c = store::Context::open(path(), shopModel(), options);
        // An ASSERT in a void helper returns from the helper only, so the test carries on with
        // m_context null after recording the failure.
        ASSERT_TRUE(c) << c.error().describe();
        m_context = *c;
    }
    std::string path() const { return m_folder.file("shop.sqlite"); }
    store::Context& ctx() { return *m_context; }

    store::ObjectPtr insert(const char* entity,
                            std::initializer_list<std::pair<const char*, fnd::Value>> values) {
        auto o = ctx().insert(entity);
        EXPECT_TRUE(o) << o.error().describe();
        // After a failed insert, which has already been recorded, callers get nullptr and no
        // values are set.
        if (!o) return nullptr;
        for (const auto& [k, v] : values) {
            // Values are set in list order; a failure is recorded and the remaining values are
            // still set.
            auto st = (*o)->setValue(k, v);
            EXPECT_TRUE(st) << k << ": " << st.error().describe();
        }
        return *o;
    }
    std::vector<store::ObjectPtr> fetch(const store::FetchRequest& r) {
        auto out = ctx().fetch(r);
        EXPECT_TRUE(out) << out.error().describe();
        return out ? *out : std::vector<store::ObjectPtr>();
    }

    testing_support::TempFolder m_folder;
    std::shared_ptr<store::Context> m_context;
};

} // namespace store_test

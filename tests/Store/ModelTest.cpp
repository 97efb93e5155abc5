/*
 * Checks the model layer: ModelBuilder validation, how a built Model lays out inherited attributes
 * and kinds, coerceValue's conversions to an attribute type, the ordering of compareValues, and
 * what schemaText depends on. Builder calls are chained, and errors surface from build(), so a
 * case can describe a bad model without checking anything along the way. Every rejected model must
 * fail in the store error domain with the Validation code.
 */
#include "Platform/Store/Model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace store;

namespace {

TEST(ModelTest, RejectsBadModels) {
    // Each case is a builder chain that must leave the model unbuildable; its name is printed when
    // an assertion fails.
    struct Case {
        const char* name;
        std::function<void(ModelBuilder&)> describe;
    };
    const std::vector<Case> cases = {
        {"entity name with a quote", [](ModelBuilder& b) { b.entity("Bad\"Name"); }},
        {"entity name with a space", [](ModelBuilder& b) { b.entity("Bad Name"); }},
        {"entity name starting with a digit", [](ModelBuilder& b) { b.entity("1News"); }},
        {"entity name with SQLite's prefix", [](ModelBuilder& b) { b.entity("sqlite_master"); }},
        {"entity name starting with underscore", [](ModelBuilder& b) { b.entity("_id"); }},
        {"empty entity name", [](ModelBuilder& b) { b.entity(""); }},
        {"entity twice, other case", [](ModelBuilder& b) { b.entity("News").entity("news"); }},
        {"attribute with SQL in it", [](ModelBuilder& b) { b.entity("A").text("x; DROP TABLE A"); }},
        {"attribute twice", [](ModelBuilder& b) { b.entity("A").text("x").integer("x"); }},
        {"attribute repeated in a child",
         [](ModelBuilder& b) { b.entity("P").text("x").entity("C").parent("P").text("x"); }},
        {"attribute repeated in a sibling",
         [](ModelBuilder& b) {
             // C1 and C2 share parent P, so a name reused across siblings must be rejected even
             // though neither entity inherits from the other.
             b.entity("P").entity("C1").parent("P").text("x").entity("C2").parent("P").date("x");
         }},
        {"unknown parent", [](ModelBuilder& b) { b.entity("C").parent("Nowhere"); }},
        {"inheritance cycle", [](ModelBuilder& b) { b.entity("A").parent("B").entity("B").parent("A"); }},
        {"default of the wrong type", [](ModelBuilder& b) { b.entity("A").integer("n", "seven"); }},
        {"index of an unknown attribute", [](ModelBuilder& b) { b.entity("A").text("x").index({"y"}); }},
        {"empty index", [](ModelBuilder& b) { b.entity("A").text("x").index({}); }},
        {"attribute before any entity", [](ModelBuilder& b) { b.text("x"); }},
    };
    for (const auto& c : cases) {
        // A fresh builder for each case keeps one case's error from carrying into the next.
        ModelBuilder b("M", 1);
        c.describe(b);
        auto m = b.build();
        // ASSERT ends the loop at the first model that builds, because m.error() has no meaning
        // then.
        ASSERT_FALSE(m) << c.name;
        EXPECT_EQ(m.error().domain, kStoreErrorDomain) << c.name;
        EXPECT_EQ(m.error().code, static_cast<long>(StoreError::Validation)) << c.name;
    }
    // The model's own name is checked too: a space makes it invalid even though entity A is valid.
    EXPECT_FALSE(ModelBuilder("bad name", 1).entity("A").build());
}

TEST(ModelTest, InheritedAttributesComeFirstAndKindsAreKnown) {
    // Child names Base as its parent before Base is declared, so parents must be resolved when
    // build() runs, not as each call is made.
    auto m = ModelBuilder("M", 3)
                 .entity("Child")
                 .parent("Base")
                 .date("date")
                 .index({"owner", "date"})
                 .entity("Base")
                 .abstract()
                 .text("owner")
                 .integer("points", 0)
                 .entity("Other")
                 .parent("Base")
                 .real("vRP", 0)
                 .build();
    ASSERT_TRUE(m) << m.error().describe();
    // m holds a model pointer, hence the double dereference.
    const Model& model = **m;
    EXPECT_EQ(model.version(), 3);
    const EntityDescription* base = model.entity("Base");
    const EntityDescription* child = model.entity("Child");
    ASSERT_TRUE(base && child);
    // root() is the top of the parent chain; for Child that is Base, which has no parent.
    EXPECT_EQ(&child->root(), base);
    EXPECT_TRUE(child->isKindOf(*base));
    EXPECT_FALSE(base->isKindOf(*child));
    // Base's two attributes come first and Child's own date follows, giving 3.
    ASSERT_EQ(child->attributes().size(), 3u);
    EXPECT_EQ(child->attributes()[0].name, "owner");
    EXPECT_EQ(child->attributes()[1].name, "points");
    EXPECT_EQ(child->attributes()[2].name, "date");
    // Because inherited attributes come first, points has the same position, 1, in both parent and
    // child.
    EXPECT_EQ(child->attributeIndex("points"), base->attributeIndex("points"));
    // Base is abstract, so its concrete kinds are Child and Other only; Child's sole kind is
    // itself.
    EXPECT_EQ(base->concreteKinds().size(), 2u);
    EXPECT_EQ(child->concreteKinds().size(), 1u);
    // All three entities form one hierarchy, so Base is the only root.
    EXPECT_EQ(model.roots().size(), 1u);
    // The hierarchy's attributes are the union over its entities: owner, points, date and vRP.
    EXPECT_EQ(model.hierarchyAttributes(*base).size(), 4u);
    // Defaults take the attribute's type: the integer 0 given for a real becomes 0.0.
    EXPECT_TRUE(model.entity("Other")->attribute("vRP")->defaultValue.isReal());
}

TEST(ModelTest, CoercesValuesOnlyWhereTheMeaningIsKept) {
    // out is compared only when ok says the coercion must succeed.
    struct Case {
        const char* name;
        fnd::Value in;
        AttributeType type;
        bool ok;
        fnd::Value out;
    };
    // 2.9 becomes 2, so fractions are truncated, not rounded; text never becomes a number, and a
    // number never becomes text or a date.
    const std::vector<Case> cases = {
        {"text", fnd::Value("a"), AttributeType::Text, true, fnd::Value("a")},
        {"number into text", fnd::Value(1), AttributeType::Text, false, {}},
        {"integer", fnd::Value(5), AttributeType::Integer, true, fnd::Value(5)},
        {"integral real into integer", fnd::Value(75.0), AttributeType::Integer, true, fnd::Value(75)},
        {"fraction into integer keeps the whole part", fnd::Value(2.9), AttributeType::Integer, true,
         fnd::Value(2)},
        {"Boolean into integer", fnd::Value(true), AttributeType::Integer, true, fnd::Value(1)},
        {"text into integer", fnd::Value("5"), AttributeType::Integer, false, {}},
        {"integer into real", fnd::Value(3), AttributeType::Real, true, fnd::Value(3.0)},
        {"NaN into real", fnd::Value(std::nan("")), AttributeType::Real, false, {}},
        {"0 into Boolean", fnd::Value(0), AttributeType::Boolean, true, fnd::Value(false)},
        {"1 into Boolean", fnd::Value(1), AttributeType::Boolean, true, fnd::Value(true)},
        {"date", fnd::Value(fnd::Date{10}), AttributeType::Date, true, fnd::Value(fnd::Date{10})},
        {"number into date", fnd::Value(10.0), AttributeType::Date, false, {}},
        {"data", fnd::Value(fnd::Data{1}), AttributeType::Data, true, fnd::Value(fnd::Data{1})},
        {"null stays null", fnd::Value(), AttributeType::Boolean, true, fnd::Value()},
    };
    for (const auto& c : cases) {
        auto r = coerceValue(c.in, c.type);
        ASSERT_EQ(bool(r), c.ok) << c.name;
        if (c.ok) {
            EXPECT_TRUE(sameValue(*r, c.out)) << c.name;
        }
    }
}

TEST(ModelTest, OrdersValuesLikeSQLite) {
    // Integers and reals compare by numeric value, so 2 equals 2.0 and is less than 2.5.
    EXPECT_LT(compareValues(fnd::Value(2), fnd::Value(2.5)), 0);
    EXPECT_EQ(compareValues(fnd::Value(2), fnd::Value(2.0)), 0);
    // Text compares by bytes: uppercase B (0x42) sorts before lowercase a (0x61).
    EXPECT_LT(compareValues(fnd::Value("B"), fnd::Value("a")), 0); // bytes, not letters
    // A leading byte above 0x7F sorts after every ASCII letter.
    EXPECT_LT(compareValues(fnd::Value("z"), fnd::Value("\xC3\xA9")), 0);
    // A blob that is a prefix of another sorts first.
    EXPECT_LT(compareValues(fnd::Value(fnd::Data{1}), fnd::Value(fnd::Data{1, 0})), 0);
    EXPECT_LT(compareValues(fnd::Value(false), fnd::Value(true)), 0);
}

TEST(ModelTest, SchemaTextChangesWithTheSchemaNotTheDefaults) {
    // a and b differ only in n's default, while c adds an attribute; the schema text must ignore
    // the first difference and reflect the second.
    auto a = ModelBuilder("M", 1).entity("A").integer("n", 0).build();
    auto b = ModelBuilder("M", 1).entity("A").integer("n", 5).build();
    auto c = ModelBuilder("M", 1).entity("A").integer("n", 0).text("t").build();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ((*a)->schemaText(), (*b)->schemaText());
    EXPECT_NE((*a)->schemaText(), (*c)->schemaText());
}

} // namespace

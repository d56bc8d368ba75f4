// Bracketing weights, doubling and sorting of image tables.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "image_table.h"

namespace {

std::vector<ImageTableEntry> table(std::vector<double> angles) {
    std::vector<ImageTableEntry> entries;
    for (double a : angles) {
        ImageTableEntry e;
        e.angle = a;
        e.path = std::to_string(a);
        entries.push_back(e);
    }
    return entries;
}

}  // namespace

TEST(ImageTable, Brackets) {
    const auto sorted = table({0, 10, 20, 40});
    const struct {
        double angle;
        size_t lower;
        double weight_b;
    } cases[] = {
        {-10, 0, -1.0},  // below the range: the first pair extrapolates
        {0, 0, 0.0},     {5, 0, 0.5},   {10, 1, 0.0},  // an inner entry takes weight 1
        {15, 1, 0.5},    {20, 2, 0.0},  {30, 2, 0.5},
        {40, 2, 1.0},    {60, 2, 2.0},  // above the range: the last pair
    };
    for (const auto& c : cases) {
        const TableBracket b = bracket_entries(sorted, c.angle, "s");
        EXPECT_EQ(b.lower, c.lower) << c.angle;
        EXPECT_DOUBLE_EQ(b.weight_b, c.weight_b) << c.angle;
        EXPECT_DOUBLE_EQ(b.weight_a, 1 - c.weight_b) << c.angle;
    }
    // Equal bracketing angles share the weight.
    const TableBracket equal = bracket_entries(table({5, 5}), 7, "s");
    EXPECT_EQ(equal.weight_a, 0.5);
    EXPECT_EQ(equal.weight_b, 0.5);
    const double huge = std::numeric_limits<double>::max();
    EXPECT_EXIT(bracket_entries(table({-huge, huge}), 0, "s.img"),
                testing::ExitedWithCode(1), "^s.img : bad angle.\n$");
}

TEST(ImageTable, DoubleOrSort) {
    auto one = table({3});
    one[0].pixels = std::make_shared<const std::vector<uint16_t>>(4, 7);
    double_or_sort(one, -1, 9);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].angle, -1);
    EXPECT_EQ(one[1].angle, 9);
    EXPECT_EQ(one[0].pixels, one[1].pixels);  // one block for both slots

    auto many = table({30, 10, 20, 10});
    many[1].path = "first ten";
    double_or_sort(many, 0, 0);
    std::vector<double> angles;
    for (const auto& e : many) angles.push_back(e.angle);
    EXPECT_EQ(angles, (std::vector<double>{10, 10, 20, 30}));
    EXPECT_EQ(many[0].path, "first ten");  // equal angles keep their table order
}

#pragma once
#include <string>

namespace brelvik::test {

// What is wrong with a written USDA text: unbalanced brackets, a mesh whose corner lists disagree
// with its faceVertexCounts, an index out of range. Empty when nothing is.
std::string usda_structure_problems(const std::string& text);

}  // namespace brelvik::test

#define EXPECT_SOUND_USDA(text)                                                            \
    do {                                                                                   \
        const std::string usda_problems_ = ::brelvik::test::usda_structure_problems(text); \
        EXPECT_TRUE(usda_problems_.empty()) << usda_problems_;                             \
    } while (0)

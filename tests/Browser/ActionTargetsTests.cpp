// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Window/ActionTargets.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using Paths = std::vector<std::filesystem::path>;

// The choice falls through in order. Grid photos that are still listed win and keep the grid's
// order. Otherwise the multi-selection wins if at least two of its photos are listed and the
// selected image is among them. Otherwise the selected image stands alone, provided it is listed.
// With an empty listing the selected image is returned unchecked and the grid is ignored.
TEST(ActionTargetsTest, ChoosesTheGridThenTheMultiSelectionThenTheSelectedImage) {
    const std::filesystem::path a = "/p/a.jpg", b = "/p/b.jpg", c = "/p/c.jpg", gone = "/p/gone.jpg";
    const Paths listed = {a, b, c};
    struct Case {
        const char* name;
        ActionTargetInputs inputs;
        Paths expected;
    };
    // Each row's inputs are the selected image, the listed photos, the grid selection (`nullopt`
    // when there is no grid) and the multi-selection. With `a` selected and `{a, gone}`
    // multi-selected, dropping `gone` leaves one photo, so the result is `{a}`.
    const Case cases[] = {
        {"grid order wins over the selection model's", {b, listed, Paths{c, a, b}, {a, b, c}}, {c, a, b}},
        {"grid photos no longer listed are dropped", {b, listed, Paths{gone, c}, {}}, {c}},
        {"a grid with nothing listed leaves it to the selection", {b, listed, Paths{gone}, {a, b}}, {a, b}},
        {"an empty grid selection leaves it to the selection", {a, listed, Paths{}, {}}, {a}},
        {"no grid: two including the selected image", {a, listed, std::nullopt, {b, a}}, {b, a}},
        {"no grid: two without the selected image give it alone", {c, listed, std::nullopt, {a, b}}, {c}},
        {"no grid: an unlisted selected image gives nothing", {gone, listed, std::nullopt, {a, b}}, {}},
        {"a multi-selection of one never wins", {a, listed, std::nullopt, {b}}, {a}},
        {"listed multi-selection of two after dropping unlisted", {a, listed, std::nullopt, {a, gone}}, {a}},
        {"no folder: the remembered image, unchecked", {gone, {}, Paths{a}, {a, b}}, {gone}},
        {"no folder and nothing selected", {std::nullopt, {}, std::nullopt, {a, b}}, {}},
        {"nothing selected anywhere", {std::nullopt, listed, Paths{}, {}}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(actionTargetURLs(c.inputs), c.expected) << c.name;
}

}  // namespace
}  // namespace vt

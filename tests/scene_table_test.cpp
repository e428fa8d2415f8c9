#include "show/scenes/scene_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "show/timeline.h"

namespace {

// The song's positions 0 to 25 each belong to exactly one scene and nothing lies outside them:
// a row added with an overlapping range would otherwise lose to the row above it unseen.
TEST(SceneTable, EveryOrderOfTheSongHasExactlyOneScene) {
    for (int32_t order = -3; order <= 30; ++order) {
        int32_t holders = 0;
        for (int32_t i = 0; i < show::SCENE_COUNT; ++i)
            for (const show::OrderRange& range : show::SCENES[i].ranges)
                if (order >= range.first && order <= range.last) ++holders;
        EXPECT_EQ(holders, order >= 0 && order <= 25 ? 1 : 0) << "order " << order;
        EXPECT_EQ(show::scene_entry_at(order) != nullptr, holders == 1) << "order " << order;
    }
}

// Names are what the capture's frame log prints: one per scene, never "none", and found again
// from the scene.
TEST(SceneTable, NamesAreDistinctAndFoundFromTheScene) {
    for (int32_t i = 0; i < show::SCENE_COUNT; ++i) {
        const show::SceneEntry& entry = show::SCENES[i];
        EXPECT_STRNE(entry.name, "none");
        EXPECT_STREQ(show::name_of_scene(entry.scene), entry.name);
        EXPECT_NE(entry.draw, nullptr) << entry.name;
        for (int32_t j = 0; j < i; ++j) {
            EXPECT_STRNE(show::SCENES[j].name, entry.name);
            EXPECT_NE(show::SCENES[j].scene, entry.scene);
        }
    }
    EXPECT_STREQ(show::name_of_scene(show::Scene::none), "none");
}

}  // namespace

#include "show/scenes/scene_table.h"

#include "show/metaballs.h"
#include "show/scenes/credits.h"
#include "show/scenes/fountain.h"
#include "show/scenes/metaball_scene.h"
#include "show/scenes/ribbons.h"

namespace show {

constexpr OrderRange UNUSED{0, -1};

// The song's order position alone picks the scene; the song has positions 0 to 25. The credits'
// cloud is filled inside init_graphics (the first numbers of the random sequence), so that scene
// has no step of its own here.
const SceneEntry SCENES[] = {
    {Scene::credits, "credits", {{0, 4}, UNUSED}, draw_credits_scene, nullptr},
    {Scene::metaballs, "metaballs", {{5, 9}, {15, 19}}, draw_metaball_scene, init_metaballs},
    {Scene::ribbons, "ribbons", {{10, 14}, UNUSED}, draw_ribbon_scene, init_trail_offsets},
    {Scene::fountain, "fountain", {{20, 25}, UNUSED}, draw_fountain_scene, nullptr},
};
const int32_t SCENE_COUNT = static_cast<int32_t>(sizeof SCENES / sizeof SCENES[0]);

const SceneEntry* scene_entry_at(int32_t order) {
    for (const SceneEntry& entry : SCENES) {
        for (const OrderRange& range : entry.ranges)
            if (order >= range.first && order <= range.last) return &entry;
    }
    return nullptr;
}

const char* name_of_scene(Scene scene) {
    for (const SceneEntry& entry : SCENES)
        if (entry.scene == scene) return entry.name;
    return "none";
}

}  // namespace show

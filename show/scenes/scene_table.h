#pragma once
// Every scene of the show in one table: its name, the order positions it is drawn at, its draw
// call and, where it has one, its start-up step. The timeline picks the scene from it, the
// start-up sequence runs the steps in its order and brusk-capture's frame log names scenes from
// it. A scene is its own unit in this folder plus its row here; the scenes never include each
// other, only this table includes them all.
#include <cstdint>

namespace show {

enum class Scene : int32_t { none, credits, metaballs, ribbons, fountain };

struct OrderRange {
    int32_t first;  // inclusive
    int32_t last;
};

constexpr int32_t MOST_RANGES = 2;

struct SceneEntry {
    Scene scene;
    const char* name;
    OrderRange ranges[MOST_RANGES];  // a range left unused is empty: first after last
    void (*draw)();
    // Run once at start-up, after init_graphics, in the table's order, which decides the numbers
    // of the shared random sequence each step receives. Null where the scene has none.
    void (*start_up)();
};

extern const SceneEntry SCENES[];
extern const int32_t SCENE_COUNT;

// The scene drawn at an order position; null outside every range.
const SceneEntry* scene_entry_at(int32_t order);

// The scene's name in the table; "none" for Scene::none.
const char* name_of_scene(Scene scene);

}  // namespace show

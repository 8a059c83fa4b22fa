#include "world/wo_triggers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "characters/character_instance.h"
#include "scene/scene_record.h"
#include "world/wo_actions.h"
#include "world/wo_tags.h"

List<WoTrigger> wo_triggers;

namespace {

void release_trigger(WoTrigger *t)
{
    free(t->text);
    t->text = nullptr;
}

}  // namespace

void wo_add_trigger(int32_t i)
{
    if (i < 0 || i >= SCENE_MAX_OBJECTS || !scene.second_set[i]) return;
    const char *source = scene.second_set[i]->tag_text;
    if (!source) return;
    // The program follows the word TRIGGER; the marker's other lines before
    // it (a CONTEXT line, say) are not part of it. The position is the
    // marker's own, as stored in the scene file.
    const char *at = strstr(source, "TRIGGER");
    if (!at) return;
    WoTrigger t;
    t.text = strdup(at + 7);
    if (!t.text) return;
    const Vec3 p = scene.second_set[i]->position;
    t.position[0] = p.x, t.position[1] = p.y, t.position[2] = p.z;
    list_append(&wo_triggers, t);
}

void wo_check_triggers(CharacterInstance *viewed)
{
    if (!viewed) return;
    for (ListNode<WoTrigger> *n = wo_triggers.first; n; n = n->next) {
        const float dx = n->value.position[0] - viewed->self.Coo.x;
        const float dy = n->value.position[1] - viewed->self.Coo.y;
        const float dz = n->value.position[2] - viewed->self.Coo.z;
        if (std::sqrt(dx * dx + dy * dy + dz * dz) < WO_TRIGGER_RANGE) wo_run_trigger(viewed, &n->value);
    }
}

void wo_run_trigger(CharacterInstance *character, const WoTrigger *trigger)
{
    // A copy: an action may break objects, which never touches the trigger,
    // but the program must not change under the walk either way.
    const std::string text = trigger->text ? trigger->text : "";
    wo_for_each_line(text.c_str(), false, [&](const std::string &line) {
        TagLine t;
        if (!wo_split_line(line, &t) || t.key.find("CASE") == std::string::npos) return true;
        const WoCondition cond =
            wo_evaluate_case(t.key, WoEvaluator::Trigger, character, -1, trigger->position, 0);
        if (cond.holds) wo_apply_action(cond.item, character, -1, t.args.c_str());
        return true;
    });
}

void wo_free_triggers() { list_clear(&wo_triggers, release_trigger); }

/*
 * Turns the entities around a step's moving bodies into static body descriptions.
 * gatherGroundViews runs first and fills the views and their parallel indices in the
 * GroundGathering, and describeGroundViews then reads them and appends bodies to the description
 * lists. Both use state the GroundGathering keeps between steps: views memoised per entity, and
 * items for views that described nothing last time, so that unchanged surroundings cost little.
 * Passing a view over relies on the round marks of the static pass, so that pass comes before
 * describeGroundViews. The wall functions are a separate path that hands whole bodies to
 * describeBodyFromTable.
 */
#include "physics/host/ground_gathering.h"

#include <algorithm>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "physics/host/entity_cache.h"
#include "physics/host/entity_outlines.h"
#include "physics/host/entity_words.h"
#include "physics/host/host_tables.h"
#include "physics/host/prefetch.h"
#include "physics/host/world_sync.h"
#include "script/machine.h"
#include "script/table.h"

using namespace physhost;

namespace {

// Compared for equality in this code, not tested as a bit: a category of 1025 is not a wall.
constexpr std::uint16_t kWallCategory = 1024;

bool isWallOrSensor(gmMachine* a_machine, const ShapeRecord& a_record) {
    return a_record.sensor || readFilterBits(a_machine, a_record, "category", 1.0f) == kWallCategory;
}

// The front entry of the process stack wins. The global is the fallback when the host is no
// HostContext, the stack is empty or its front entry is not a table.
gmTableObject* gameProcess(gmMachine* a_machine) {
    if (auto* context = dynamic_cast<HostContext*>(a_machine->getHost())) {
        const ProcessStack& stack = context->processes().stack;
        if (!stack.empty() && stack.entries().front().isTable())
            return stack.entries().front().getTableObject();
    }
    return global(a_machine, "__qb_active").getTableObject();
}

}  // namespace

// Takes one pass to find the largest index, then either sorts or marks one bit per index and reads
// the bits back in order. An empty list leaves `largest` at -1 and goes to the sort through the
// size test.
void sortIndices(std::vector<std::int32_t>& a_indices, std::vector<std::uint64_t>& a_marks) {
    std::int32_t largest = -1;
    bool marked = true;
    for (std::int32_t index : a_indices) {
        if (index < 0) marked = false;
        largest = std::max(largest, index);
    }
    // Past a few words per index a sort is the cheaper way.
    const size_t words = static_cast<size_t>(largest) / 64 + 1;
    // For example, 1000 indices up to 9999 need 157 words, under the limit of 4000, so bits are
    // used. 64 indices reaching 20000 need 313 words, over the limit of 256, so they are sorted. A
    // negative index has no bit and forces the sort.
    if (!marked || a_indices.size() < 64 || words > 4 * a_indices.size()) {
        std::sort(a_indices.begin(), a_indices.end());
        return;
    }
    a_marks.assign(words, 0);
    // The list is only read while marking, so falling back to the sort on a repeat still finds the
    // whole input in place.
    for (std::int32_t index : a_indices) {
        std::uint64_t& word = a_marks[static_cast<size_t>(index) / 64];
        const std::uint64_t bit = std::uint64_t{1} << (index % 64);
        // A repeated index needs its copies kept: the sort does that.
        if (word & bit) {
            std::sort(a_indices.begin(), a_indices.end());
            return;
        }
        word |= bit;
    }
    size_t out = 0;
    for (size_t w = 0; w < words; ++w) {
        // `word &= word - 1` clears the lowest set bit, so the indices of a word come out
        // ascending: bit 2 of word 2 gives 2 * 64 + 2 = 130. With repeats ruled out above, exactly
        // as many indices are written back as were read.
        for (std::uint64_t word = a_marks[w]; word; word &= word - 1)
            a_indices[out++] = static_cast<std::int32_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(word)));
    }
}

// The view is reset before the first early return, so a false result leaves it with its entity and
// no shapes, not with those of an earlier gathering.
bool gatherBodyShapesView(gmMachine* a_machine, gmTableObject* a_entity, GroundView& a_view) {
    a_view = GroundView();
    a_view.entity = a_entity;
    if (number(a_machine, a_entity, "_hostEnabled", 1.0f) == 0.0f) return false;
    gmTableObject* physics = tableMember(a_machine, a_entity, "PhysicsData");
    if (!physics) return false;
    collectPhysicsDataShapes(a_machine, physics, a_view.shapes, nullptr, false);
    a_view.shapes.erase(
        std::remove_if(a_view.shapes.begin(), a_view.shapes.end(),
                       [&](const ShapeRecord& record) { return isWallOrSensor(a_machine, record); }),
        a_view.shapes.end());
    return !a_view.shapes.empty();
}

// The view is filled even when the result is false, so a caller has to go by the returned flag and
// not by what the view holds.
bool gatherOutlineOrBodiesView(gmMachine* a_machine, gmTableObject* a_entity, GroundView& a_view) {
    EntityBodiesView bodies;
    const bool usable = gatherEntityBodies(a_machine, a_entity, bodies, true);
    a_view = GroundView();
    a_view.entity = a_entity;
    a_view.mainBody = bodies.mainBody;
    a_view.points = std::move(bodies.points);
    a_view.shapes = std::move(bodies.shapes);
    return usable;
}

// Chooses the indices to walk, then gathers or reuses a view for each entity met there. Without
// candidates, or when the cache cannot give every candidate an index, it walks the whole table and
// filters by the candidate set instead.
size_t gatherGroundViews(DescriptionContext& a_context, gmTableObject* a_all,
                         const FlatSet<gmTableObject*>* a_candidates, GroundGathering& a_gathering,
                         const CandidateIndices* a_found) {
    gmMachine* machine = a_context.machine;
    PhysicsEntityCache& cache = a_context.cache;
    a_gathering.views.clear();
    a_gathering.viewIndices.clear();
    std::vector<std::int32_t>& indices = a_gathering.indices;
    indices.clear();
    a_gathering.indicesFromCandidates = false;
    const int count = a_all ? a_all->count() : 0;
    bool everyIndex = !a_candidates;
    if (a_candidates) {
        // Removals are applied before the currency test, the generation test and the index
        // look-ups, so that all three speak of the same state of the cache.
        cache.applyPendingRemovals();
        everyIndex = !cache.isCurrentFor(a_all);
        // The search's indices count as good only if the generation still matches and there is one
        // for each candidate; otherwise each candidate is looked up afresh.
        const bool found = a_found && a_found->generation == cache.generation() &&
                           a_found->indices.size() == a_candidates->size();
        if (found && !everyIndex) {
            for (std::int32_t index : a_found->indices) {
                // One candidate without an index is enough to fall back to the full walk, because
                // a walk over the remaining indices would miss it. The negative index does no
                // harm: the list is rebuilt below.
                if (index < 0) everyIndex = true;
                indices.push_back(index);
            }
        } else {
            a_candidates->forEach([&](gmTableObject* candidate) {
                if (everyIndex) return;
                const std::int32_t index = cache.indexOf(candidate);
                if (index < 0) everyIndex = true;
                indices.push_back(index);
            });
        }
        sortIndices(indices, a_gathering.indexMarks);
        // These three are set before the full walk may replace the list. With `indicesEvery` set,
        // `indices` therefore holds 0 to count - 1 and not the candidates' own indices.
        if (cache.isCurrentFor(a_all)) {
            a_gathering.indicesFromCandidates = true;
            a_gathering.indicesEvery = everyIndex;
            a_gathering.indicesGeneration = cache.generation();
        }
    }
    if (everyIndex) {
        indices.clear();
        for (int i = 0; i < count; ++i) indices.push_back(i);
    }
    // Over the candidates' own indices of a current mirror, every entity met is a candidate.
    const bool everyEntityIsCandidate = a_gathering.indicesFromCandidates && !everyIndex;
    // The records and views of the entities a few ahead are asked for early (of a current mirror
    // only, whose entities are the ones the walk meets).
    const bool lookAhead = cache.isCurrentFor(a_all);
    FlatMap<gmTableObject*, GroundView*>& memoIndex = a_gathering.memoIndex;
    const FlatSet<gmTableObject*>& owners = a_context.lists.entryOwners;
    // Past this many, the set is larger than a cache keeps at hand.
    const bool manyOwners = owners.size() > 1024;
    auto ahead = [&](size_t position) {
        return lookAhead && position < indices.size() ? cache.peekEntity(indices[position]) : nullptr;
    };
    // The look-ahead distances are staggered so that each step reads what an earlier one asked
    // for: the owners' slot at 12, the record slot and memo slot at 8, then the record and the
    // view itself at 4.
    for (size_t position = 0; position < indices.size(); ++position) {
        // Among many moving bodies most candidates own some, and are passed over without their
        // records: the owners' set is asked for first, and only the others' records after it.
        if (gmTableObject* entity = manyOwners ? ahead(position + 12) : nullptr) owners.prefetch(entity);
        if (gmTableObject* entity = ahead(position + 8); entity && !(manyOwners && owners.count(entity))) {
            cache.prefetchRecordSlot(entity);
            memoIndex.prefetch(entity);
        }
        if (gmTableObject* entity = ahead(position + 4); entity && !(manyOwners && owners.count(entity))) {
            cache.prefetchRecord(entity);
            if (auto found = memoIndex.find(entity)) prefetchObject(found->second);
        }
        gmVariable value;
        if (!cache.entityAt(machine, a_all, indices[position], &value)) continue;
        gmTableObject* entity = value.getTableObject();
        if (a_candidates && !everyEntityIsCandidate && !a_candidates->count(entity)) continue;
        // An entity with moving or joint bodies is never ground: its view is not needed.
        if (owners.count(entity)) continue;
        EntityCacheRecord& record = cache.entityRecord(machine, entity);
        auto memo = memoIndex.find(entity);
        // Both conditions matter: the record says whether the view is still good, and the index
        // says whether this gathering holds one at all.
        if (!record.viewBuilt || !memo) {
            // A rebuilt view is filled in place in the map, whose elements keep their address on
            // rehashing, so the pointers in `memoIndex` and `views` stay valid.
            GroundView& view = a_gathering.memo[entity];
            memoIndex.try_emplace(entity).first->second = &view;
            // An unusable result is remembered as well, so an entity with nothing to stand on is
            // not gathered again until its record drops the view.
            record.viewUsable = a_gathering.gather(machine, entity, view) ? 1 : 0;
            record.viewBuilt = 1;
            // A refilled view keeps its address, so this fresh number is what tells a stale item
            // from a current one.
            view.gathered = ++a_gathering.gatherings;
            // Looked up again because the insertion may have grown the flat map and moved its
            // slots.
            memo = memoIndex.find(entity);
        }
        if (!record.viewUsable) continue;
        a_gathering.views.push_back(memo->second);
        a_gathering.viewIndices.push_back(indices[position]);
    }
    return a_gathering.views.size();
}

namespace {

// The view's item of the last description when it describes nothing again: the static pass of this
// round passed over its entity as unchanged since before that description (so the identity that
// description asked for stands too), and described every body its outline and shapes were left to.
bool describesNothingAgain(DescriptionContext& a_context, const GroundGathering& a_gathering,
                           const GroundViewItem& a_item, const GroundView& a_view) {
    const DescriptionLists& lists = a_context.lists;
    // The address alone proves nothing, since a view can be refilled in place; the gathering
    // number must match too.
    if (a_item.view != &a_view || a_item.gathered != a_view.gathered) return false;
    const StaticItem* described =
        a_context.state.staticItems.current(a_context.machine, a_item.index, lists.round);
    if (!described || !described->passedOver || described->entity != a_view.entity) return false;
    // The outline was left out because the entity's memo was described in that round, so it may be
    // left out again only if the memo is described in this one.
    if (a_item.outlineElsewhere && described->memo->describedRound != lists.round) return false;
    // `firstEntry` counts into the previous description's entries, so this works only after
    // describeGroundViews has swapped them into `lastItemEntries`.
    const StaticDescriptionEntry* const* entries = a_gathering.lastItemEntries.data() + a_item.firstEntry;
    for (std::uint32_t k = 0; k < a_item.entryCount; ++k) {
        if (entries[k]->describedRound != lists.round) return false;
    }
    return true;
}

}  // namespace

// Each view either repeats its earlier item, leaves its outline and shapes to the static pass, or
// becomes one static body made of whatever that pass did not take.
void describeGroundViews(DescriptionContext& a_context, GroundGathering& a_gathering, bool) {
    gmMachine* machine = a_context.machine;
    DescriptionLists& lists = a_context.lists;
    const std::vector<const GroundView*>& views = a_gathering.views;
    const EntityMemos& memos = a_context.state.staticEntityMemo;
    StaticDescriptionCache& described = a_context.state.staticCache;
    // Swapping keeps last time's items and entries readable while the new lists are built, and
    // reuses the storage of both.
    a_gathering.lastItems.swap(a_gathering.items);
    a_gathering.lastItemEntries.swap(a_gathering.itemEntries);
    a_gathering.items.clear();
    a_gathering.itemEntries.clear();
    // The views that describe nothing again, by position: the walk passes over them.
    std::vector<const GroundViewItem*>& again = a_gathering.again;
    again.assign(views.size(), nullptr);
    const std::vector<GroundViewItem>& last = a_gathering.lastItems;
    // Merges two lists that both ascend by index. With last items at 3, 7 and 9 and views at 3, 5
    // and 7, view 3 matches, view 5 moves on to item 7 without a match, and view 7 matches it.
    for (size_t position = 0, lastItem = 0; position < views.size() && lastItem < last.size(); ++position) {
        const std::int32_t index =
            position < a_gathering.viewIndices.size() ? a_gathering.viewIndices[position] : -1;
        while (index >= 0 && lastItem < last.size() && last[lastItem].index < index) ++lastItem;
        if (index >= 0 && lastItem < last.size() && last[lastItem].index == index &&
            describesNothingAgain(a_context, a_gathering, last[lastItem], *views[position]))
            again[position] = &last[lastItem];
    }
    // If the log has neither grown nor overflowed since this point, no table change was logged by
    // the walk and the answers in `again` still hold. Otherwise each one is checked anew before it
    // is used.
    const size_t loggedBefore = machine->tableChangeLog().size();
    auto lookedAt = [&](size_t position) { return position < views.size() && !again[position]; };
    for (size_t position = 0; position < views.size(); ++position) {
        // The walk waits on scattered memory: the views a few ahead, then their entities' memos
        // and the cache entries of their shapes' bodies, are asked for early.
        if (lookedAt(position + 8)) prefetchObject(views[position + 8]);
        if (lookedAt(position + 6)) prefetchObject(views[position + 6]->shapes.data());
        if (lookedAt(position + 4)) {
            const GroundView* ahead = views[position + 4];
            memos.prefetch(ahead->entity);
            prefetchObject(ahead->entity);
            for (const ShapeRecord& record : ahead->shapes) {
                prefetchObject(record.body);
                described.prefetch(record.body);
            }
        }
        if (lookedAt(position + 2)) {
            const GroundView* ahead = views[position + 2];
            prefetchObject(memos.find(ahead->entity));
            for (const ShapeRecord& record : ahead->shapes) described.prefetchEntry(record.body);
        }
        const GroundView* view = views[position];
        // A view that described nothing last time, whose entity and bodies this round's static pass
        // described unchanged, describes nothing again.
        const std::int32_t index =
            position < a_gathering.viewIndices.size() ? a_gathering.viewIndices[position] : -1;
        // What the walk wrote may have changed an entity found unchanged before it.
        if (const GroundViewItem* found = again[position];
            found &&
            ((machine->tableChangeLog().size() == loggedBefore && !machine->tableChangeLogOverflowed()) ||
             describesNothingAgain(a_context, a_gathering, *found, *view))) {
            const GroundViewItem& kept = *found;
            a_gathering.items.push_back(kept);
            // The entry range is rebased to the new list: an item that started at 10 starts at 4
            // when four entries are already there. The start is taken before the entries are
            // inserted.
            a_gathering.items.back().firstEntry = static_cast<std::uint32_t>(a_gathering.itemEntries.size());
            const auto entries = a_gathering.lastItemEntries.begin() + kept.firstEntry;
            a_gathering.itemEntries.insert(a_gathering.itemEntries.end(), entries, entries + kept.entryCount);
            continue;
        }
        // Gathered views are of candidates only (when filtering) and of no entry's owner.
        gmTableObject* entity = view->entity;
        GroundViewItem item;
        item.index = index;
        item.view = view;
        item.gathered = view->gathered;
        item.firstEntry = static_cast<std::uint32_t>(a_gathering.itemEntries.size());
        // Noted so that a view whose handling added a body to the lists is not kept as one that
        // described nothing.
        const size_t listed = lists.bodies.size();
        // One look-up of the entity's memo serves its identity, whether it was described and the
        // descriptions of its bodies.
        StaticEntityMemo& memo = entityMemo(a_context.state, machine, entity);
        // A body the static pass described is left to it: its entry is noted for the item.
        auto leftToStaticPass = [&](gmTableObject* body) {
            if (!describeBodyFromTable(a_context, body, entity, &memo)) return false;
            StaticDescriptionEntry* entry = body ? described.find(body) : nullptr;
            if (entry && entry->describedRound == lists.round) {
                a_gathering.itemEntries.push_back(entry);
            } else {
                // A body taken without an entry of this round leaves nothing to check next time,
                // so the item is marked as not to be kept. The body itself still counts as
                // handled.
                item.index = -1;
            }
            return true;
        };
        BodyDescription ground;
        ground.identity = static_cast<std::uint64_t>(memoIdentityOf(memo, a_context.state, machine, entity));
        ground.allowSleep = 1;
        BodyDescriptionTables tables;
        tables.identity = ground.identity;
        tables.owner = entity;
        if (view->points.size() >= 2) {
            // Without a main body there is no single body to ask about, so the entity's memo being
            // described this round stands in for the outline.
            const bool describedElsewhere = !view->mainBody && memo.describedRound == lists.round;
            item.outlineElsewhere = describedElsewhere ? 1 : 0;
            // A main body the static pass can take replaces the outline; only when it is refused
            // does the outline become a fixture of the ground body.
            if (!describedElsewhere && !leftToStaticPass(view->mainBody)) {
                ShapeRecord outline;
                outline.body = view->mainBody;
                outline.shape =
                    view->mainBody ? firstNonWallShapeRecord(machine, view->mainBody).shape : nullptr;
                outline.points = view->points;
                appendFixture(a_context, ground, tables, outline, true);
            }
        }
        for (const ShapeRecord& record : view->shapes) {
            if (leftToStaticPass(record.body)) continue;
            appendFixture(a_context, ground, tables, record, false);
        }
        if (ground.fixtures.empty()) {
            // Described nothing, and may be passed over next time on the same terms.
            if (item.index >= 0 && lists.bodies.size() == listed) {
                item.entryCount =
                    static_cast<std::uint32_t>(a_gathering.itemEntries.size() - item.firstEntry);
                a_gathering.items.push_back(item);
            } else {
                // Drops the entries noted for this view, which would otherwise belong to no item.
                a_gathering.itemEntries.resize(item.firstEntry);
            }
            continue;
        }
        // A view that yields a body is not kept as an item, so its noted entries go and it is
        // worked through in full next time.
        a_gathering.itemEntries.resize(item.firstEntry);
        lists.append(std::move(ground), std::move(tables));
    }
}

// Checks for a wall shape first and collects the shapes only if there is one. A null wall, missing
// PhysicsData or no wall shape gives an empty list.
std::vector<ShapeRecord> wallShapeRecords(gmMachine* a_machine, gmTableObject* a_wall) {
    std::vector<ShapeRecord> records;
    if (!a_wall) return records;
    // The order of the keys decides: `_hostBehavior` is taken before `__behavior`, and with
    // neither present the wall table itself is read.
    for (const char* key : {"_hostBehavior", "__behavior"}) {
        if (gmTableObject* behaviour = tableMember(a_machine, a_wall, key)) {
            a_wall = behaviour;
            break;
        }
    }
    gmTableObject* physics = tableMember(a_machine, a_wall, "PhysicsData");
    if (!physics) return records;
    bool hasWallShape = false;
    // A `bodies` list takes precedence even when it is empty; the single `body` is looked at only
    // when there is no list.
    if (gmTableObject* bodies = tableMember(a_machine, physics, "bodies")) {
        const int count = bodies->count();
        for (int i = 0; i < count && !hasWallShape; ++i) {
            gmTableObject* body = listTable(bodies, i);
            hasWallShape = body && bodyHasShapeOfCategory(a_machine, body, kWallCategory);
        }
    } else if (gmTableObject* body = tableMember(a_machine, physics, "body")) {
        hasWallShape = bodyHasShapeOfCategory(a_machine, body, kWallCategory);
    }
    if (!hasWallShape) return records;
    collectPhysicsDataShapes(a_machine, physics, records, nullptr, false);
    // The reverse of the ground filter: only solid shapes of the wall category stay.
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const ShapeRecord& record) {
                                     return record.sensor || readFilterBits(a_machine, record, "category",
                                                                            1.0f) != kWallCategory;
                                 }),
                  records.end());
    return records;
}

// The shape records serve only to name the bodies, so a body with two wall shapes is passed on
// twice.
void describeWallEntity(DescriptionContext& a_context) {
    gmMachine* machine = a_context.machine;
    gmTableObject* game = gameProcess(machine);
    gmTableObject* wallEntity = tableMember(machine, game, "wallEntity");
    if (!wallEntity) return;
    gmTableObject* wall = behaviorOf(machine, wallEntity);
    // Whole bodies are described: a wall body's other shapes take part with its wall shapes.
    for (const ShapeRecord& record : wallShapeRecords(machine, wall))
        describeBodyFromTable(a_context, record.body, wall);
}

ShapeRecord firstNonWallShapeRecord(gmMachine* a_machine, gmTableObject* a_body) {
    for (ShapeRecord& record : collectShapeEntries(a_machine, a_body)) {
        if (!record.shape || record.sensor) continue;
        // The shape's category is read after the body's and so overrides it: a body of 1024 with a
        // shape of 1 gives 1, and that shape is returned. With neither set, 1 stands.
        float category = 1.0f;
        numberOf(member(a_machine, a_body, "category"), &category);
        numberOf(member(a_machine, record.shape, "category"), &category);
        if (static_cast<std::uint16_t>(low16(category)) != kWallCategory) return record;
    }
    ShapeRecord fallback;
    fallback.body = a_body;
    fallback.shape = a_body;
    // The sensor mark tells a caller that no solid shape was found. A null body gives a record
    // with null body and shape and no sensor mark.
    fallback.sensor = a_body ? 1 : 0;
    return fallback;
}

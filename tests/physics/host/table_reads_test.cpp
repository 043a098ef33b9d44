// The step's member memos: after every kind of write a memo answers what a read of the table gives,
// the host's own writes keep it current, another machine or a long idle empties it; a hint leads
// only to its own table's memo; an entity's kept body tables follow every change of its tables.
#include <functional>
#include <string>
#include <vector>

#include "physics/host/entity_bodies.h"
#include "physics/host/table_reads.h"
#include "physics_host_fixture.h"

namespace physhosttest {
namespace {

// The two members must name the same thing: the memo is asked by name and the table by text, and
// the answers are compared.
struct Member {
    HostName name;
    const char* text;
};
// The list mixes numbers, a flag and a table, and includes members a test leaves unset, so a
// remembered null is checked as well.
const std::vector<Member> kMembers = {
    {HostName::x, "x"},
    {HostName::vx, "vx"},
    {HostName::mass, "mass"},
    {HostName::hostSleeping, "_hostSleeping"},
    {HostName::hostShapes, "_hostShapes"},
};

class TableReadsTest : public PhysicsHostTest {
protected:
    // Every member through the memo against a plain read of the table.
    void expectCurrent(TableReads& reads, gmTableObject* table, const std::string& after) {
        // A new reader is taken after the write, as a later user of the store would take one.
        MemberReader reader = reads.of(&machine, table);
        for (const Member& member : kMembers) {
            const gmVariable memo = reader.get(member.name);
            const gmVariable read = get(table, member.text);
            // Types are compared besides values, so an int 3 does not pass for a float 3.0. For
            // references the very same object is required.
            EXPECT_TRUE(memo.m_type == read.m_type && gmSameKey(memo, read) &&
                        (!memo.isReference() || memo.m_payload == read.m_payload))
                << member.text << " after " << after;
        }
    }
};

TEST_F(TableReadsTest, TheMemoAnswersAsAReadAfterEveryKindOfWrite) {
    gmTableObject* body = newTable();
    setGlobal("b", gmVariable(body));
    // vx, mass and _hostShapes stay missing at first, which gives the rows on known nulls
    // something to start from.
    setNum(body, "x", 1.0f);
    setInt(body, "_hostSleeping", 1);
    // Writes that go past the memo ignore the reader; the others use one that has already noted
    // each listed member.
    struct Write {
        const char* name;
        std::function<void(MemberReader&)> write;
    };
    // The rows share one table and depend on their order. mass, for example, goes from missing to
    // 2.0, back to null, and to 4 by script; a row moved elsewhere may no longer do what its name
    // says.
    const std::vector<Write> writes = {
        {"a script write", [&](MemberReader&) { run("b.x = 2.5;"); }},
        {"a host write past the memo", [&](MemberReader&) { setNum(body, "vx", 0.25f); }},
        {"a write through the memo", [&](MemberReader& r) { r.setFloat(HostName::x, 3.0f); }},
        {"a number through the memo over a known null",
         [&](MemberReader& r) { r.setFloat(HostName::mass, 2.0f); }},
        {"a null through the memo over a known null",
         [&](MemberReader& r) { r.set(HostName::hostShapes, gmVariable()); }},
        {"a null through the memo over a number",
         [&](MemberReader& r) { r.set(HostName::mass, gmVariable()); }},
        {"the same value through the memo", [&](MemberReader& r) { r.setFloat(HostName::x, 3.0f); }},
        {"an int over a float", [&](MemberReader& r) { r.setInt(HostName::x, 3); }},
        {"a removal through the memo", [&](MemberReader& r) { r.set(HostName::hostSleeping, gmVariable()); }},
        {"a removal by script", [&](MemberReader&) { run("b.vx = null;"); }},
        {"an insertion by script", [&](MemberReader&) { run("b.mass = 4;"); }},
        {"a table member", [&](MemberReader& r) { r.set(HostName::hostShapes, gmVariable(newTable())); }},
        {"a new member making the table grow",
         [&](MemberReader&) {
             // Forty more members outgrow the table's nodes, so a member may afterwards live in
             // another node than the one the memo noted.
             for (int i = 0; i < 40; ++i) setInt(body, ("k" + std::to_string(i)).c_str(), i);
         }},
        {"a negative zero over a zero",
         [&](MemberReader& r) {
             // 0.0f == -0.0f is true although the sign bits differ, so a write skipped on float
             // equality would leave the old zero in place.
             r.setFloat(HostName::vx, 0.0f);
             r.setFloat(HostName::vx, -0.0f);
         }},
    };
    TableReads reads;
    expectCurrent(reads, body, "nothing");
    for (const Write& w : writes) {
        MemberReader reader = reads.of(&machine, body);
        // A member that had not been noted would be read afresh after the write, and a stale memo
        // would go unseen.
        for (const Member& member : kMembers) reader.get(member.name);  // everything noted first
        w.write(reader);
        expectCurrent(reads, body, w.name);
    }
}

TEST_F(TableReadsTest, AWriteThroughTheMemoThatTheHookFollowsWithAnotherIsNotTakenOnTrust) {
    gmTableObject* body = newTable();
    setNum(body, "x", 1.0f);
    setNum(body, "vx", 1.0f);
    // The hook lambda captures nothing, so it learns which table to answer through this static.
    static gmTableObject* s_echoed = nullptr;
    s_echoed = body;
    machine.setTableWatchHook([](gmMachine* machine, gmTableObject* table, bool destroyed) {
        if (destroyed || table != s_echoed) return;
        // Cleared before the write below, which goes to the same watched table and would otherwise
        // call the hook again and again.
        s_echoed = nullptr;  // once
        table->setByString(machine, "vx", gmVariable::makeFloat(9.0f));
    });
    body->setWatched(true);
    TableReads reads;
    MemberReader reader = reads.of(&machine, body);
    // Notes vx as 1.0, the stale answer a memo would give if it did not see the hook's write.
    EXPECT_EQ(reader.number(HostName::vx, 0.0f), 1.0f);
    // This single call changes two members: x directly, then vx from inside the hook. The memo may
    // not treat its own write as the table's only change.
    reader.setFloat(HostName::x, 2.0f);
    EXPECT_EQ(reader.number(HostName::x, 0.0f), 2.0f);
    EXPECT_EQ(reader.number(HostName::vx, 0.0f), 9.0f);
    // The host's own function takes over from the lambda, so later table changes reach the host.
    machine.setTableWatchHook(host.tableWatchFunction());
}

// A write through the memo goes straight to the node it found its member at last: insertions and
// removals that move members between nodes, by the memo or past it, must not leave it writing
// another member's node.
TEST_F(TableReadsTest, AWriteThroughTheMemoLandsOnItsOwnMemberAfterMembersMoved) {
    // Six members with six different values make it visible when one lands in another's node.
    const std::vector<Member> written = {{HostName::x, "x"},     {HostName::y, "y"},
                                         {HostName::ang, "ang"}, {HostName::vx, "vx"},
                                         {HostName::vy, "vy"},   {HostName::rotateVel, "rotateVel"}};
    struct Move {
        const char* name;
        std::function<void(gmTableObject*, MemberReader&)> move;
        int others;  // members k1, k3, ... left by the move
    };
    const std::vector<Move> moves = {
        {"insertions through the memo making the table grow",
         [&](gmTableObject*, MemberReader& r) {
             // Five members that the table does not have yet, added on top of the six already
             // there.
             r.setInt(HostName::hostSleeping, 1);
             r.setFloat(HostName::mass, 1.0f);
             r.setFloat(HostName::hostForceX, 1.0f);
             r.setFloat(HostName::hostForceY, 1.0f);
             r.setFloat(HostName::hostTorque, 1.0f);
         },
         0},
        {"a removal through the memo",
         [&](gmTableObject*, MemberReader& r) { r.set(HostName::y, gmVariable()); }, 0},
        {"insertions and removals past the memo",
         [&](gmTableObject* body, MemberReader&) {
             // Of k0 to k39 the even ones go again, which frees nodes between the rest and leaves
             // the 20 odd keys that others expects.
             for (int i = 0; i < 40; ++i) setInt(body, ("k" + std::to_string(i)).c_str(), i);
             for (int i = 0; i < 40; i += 2)
                 body->removeByString(&machine, ("k" + std::to_string(i)).c_str());
         },
         20},
    };
    for (const Move& m : moves) {
        gmTableObject* body = newTable();
        TableReads reads;
        float value = 1.0f;
        // value runs on across the rounds, so no two writes carry the same number and a value left
        // from an earlier round cannot pass for a new one.
        auto writeAll = [&] {
            MemberReader reader = reads.of(&machine, body);
            for (const Member& member : written) reader.setFloat(member.name, value += 1.0f);
        };
        writeAll();
        writeAll();  // every member's node noted now
        {
            MemberReader reader = reads.of(&machine, body);
            m.move(body, reader);
        }
        writeAll();
        // The first round writes 2 to 7, the second 8 to 13 and the last 14 to 19. From 19 - 6 =
        // 13, the increment in the loop expects 14 for x and 19 for rotateVel.
        float expected = value - static_cast<float>(written.size());
        for (const Member& member : written) {
            EXPECT_EQ(get(body, member.text).getFloat(), expected += 1.0f)
                << member.text << " after " << m.name;
        }
        int others = 0;
        // k3 counts if it still holds 3, so a float written into its node by mistake lowers the
        // sum.
        for (int i = 1; i < 40; i += 2) others += get(body, ("k" + std::to_string(i)).c_str()).getInt() == i;
        EXPECT_EQ(others, m.others) << m.name;
    }
}

// The write-back writes a body's members in one run: whatever the table (watched, logged, missing
// a member, holding a table) and whatever the values (the same, a null, a member without a noted
// node), the run must leave the table, its stamps, the machine's counts, the hook's calls and the
// memo as the same writes one by one leave them on a twin table.
TEST_F(TableReadsTest, ARunOfWritesThroughTheMemoLeavesWhatTheWritesOneByOneLeave) {
    // names, texts and each row of values share one order. _hostSleeping comes last, so loops that
    // stop one short of kCount cover just the float members.
    const HostName names[] = {HostName::x,  HostName::y,         HostName::ang,         HostName::vx,
                              HostName::vy, HostName::rotateVel, HostName::hostSleeping};
    const char* const texts[] = {"x", "y", "ang", "vx", "vy", "rotateVel", "_hostSleeping"};
    constexpr std::size_t kCount = std::size(names);
    // Appends the sleeping flag as an int after the floats. Six floats are needed, because setEach
    // is told to read kCount values from the row.
    auto floats = [](std::initializer_list<float> values, int sleeping) {
        std::vector<gmVariable> out;
        for (float value : values) out.push_back(gmVariable::makeFloat(value));
        out.push_back(gmVariable::makeInt(sleeping));
        return out;
    };
    struct Case {
        const char* name;
        std::function<void(gmTableObject*)> prepare;  // after every member's node is noted
        std::vector<gmVariable> values;
    };
    // The members hold 1.0 and the flag 0 before the run. In the second row, therefore, only y and
    // vx really change, and the writes of equal values must leave the same traces both ways.
    const std::vector<Case> cases = {
        {"every pose member moved", [](gmTableObject*) {}, floats({2, 3, 4, 5, 6, 7}, 0)},
        {"some members as they were", [](gmTableObject*) {}, floats({1, 3, 1, 5, 1, 1}, 0)},
        {"the sleeping flag changed", [](gmTableObject*) {}, floats({2, 3, 4, 5, 6, 7}, 1)},
        {"a member removed before", [&](gmTableObject* t) { t->removeByString(&machine, "ang"); },
         floats({2, 3, 4, 5, 6, 7}, 0)},
        {"a member holding a table", [&](gmTableObject* t) { setRef(t, "vx", newTable()); },
         floats({2, 3, 4, 5, 6, 7}, 0)},
        {"a null among the values", [](gmTableObject*) {},
         {gmVariable::makeFloat(2), gmVariable(), gmVariable::makeFloat(4), gmVariable::makeFloat(5),
          gmVariable::makeFloat(6), gmVariable::makeFloat(7), gmVariable::makeInt(0)}},
        {"a watched table", [](gmTableObject* t) { t->setWatched(true); }, floats({2, 3, 4, 5, 6, 7}, 0)},
        {"a logged table", [](gmTableObject* t) { t->setChangeLogged(true); }, floats({2, 3, 4, 5, 6, 7}, 0)},
    };
    // One call of the hook: the key it reported and the stamp before the change, counted from
    // s_base.
    struct Heard {
        std::uint64_t key, previous;
        bool operator==(const Heard& other) const { return key == other.key && previous == other.previous; }
    };
    // The hook captures nothing, so it records through this pointer; while it is null, changes are
    // not recorded.
    static std::vector<Heard>* s_heard = nullptr;
    static std::uint64_t s_base = 0;
    machine.setTableWatchHook([](gmMachine* machine, gmTableObject*, bool destroyed) {
        if (destroyed || !s_heard) return;
        const gmMachine::TableChange& change = machine->reportedTableChange();
        // Stamps keep rising from the first table to its twin, so they are compared as distances
        // from s_base.
        s_heard->push_back({change.key.m_payload, change.previousStamp - s_base});
    });
    // Turns on counting for changes of vy. Were it refused, the keyChanges check would have
    // nothing to compare, hence the ASSERT.
    ASSERT_TRUE(machine.countKeyChanges(gmVariable(machine.allocPermanentString("vy"))));
    // What one way of writing leaves behind, with stamps and counts as differences so that the two
    // ways can be compared directly.
    struct Outcome {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> nodes;  // key and value payloads in order
        std::vector<int> types;
        std::uint64_t tableStamp = 0, machineStamps = 0, keyChanges = 0, logged = 0;
        std::vector<Heard> heard;
    };
    for (const Case& c : cases) {
        Outcome outcomes[2];
        // The first pass writes one by one, the second in one run, each on its own table prepared
        // in the same way.
        for (int way = 0; way < 2; ++way) {
            gmTableObject* body = newTable();
            setGlobal(way == 0 ? "one" : "run", gmVariable(body));
            // Twenty more members, the same in both tables, so the run has to find its own among
            // others.
            for (int i = 0; i < 20; ++i) setInt(body, ("m" + std::to_string(i)).c_str(), i);
            for (const char* text : texts) setNum(body, text, 1.0f);
            setInt(body, "_hostSleeping", 0);
            TableReads reads;
            {
                MemberReader reader = reads.of(&machine, body);
                // The table already holds 1.0, so writing 1.0 alone would change nothing. Going to
                // 1.5 and back makes real writes through the memo and ends on the starting values.
                for (std::size_t k = 0; k + 1 < kCount; ++k) reader.setFloat(names[k], 1.5f);
                for (std::size_t k = 0; k + 1 < kCount; ++k) reader.setFloat(names[k], 1.0f);
                // The flag is read but not written through the memo, so the run meets it in a
                // different state from the floats.
                reader.get(HostName::hostSleeping);
            }
            c.prepare(body);
            Outcome& out = outcomes[way];
            // The base is taken and the log cleared after prepare, so its removals and insertions
            // are not counted as part of the run.
            s_base = machine.peekTableStamp();
            const std::uint64_t keyChanges = machine.countedKeyChanges();
            machine.clearTableChangeLog();
            s_heard = &out.heard;
            {
                MemberReader reader = reads.of(&machine, body);
                if (way == 0) {
                    // The loop keeps the order of names, since the hook's calls and the stamps
                    // they report depend on it.
                    for (std::size_t k = 0; k < kCount; ++k) reader.set(names[k], c.values[k]);
                } else {
                    reader.setEach(names, c.values.data(), kCount);
                }
            }
            // Recording ends with the writes, so nothing done by the checks below can reach the
            // list.
            s_heard = nullptr;
            out.tableStamp = body->changeStamp() - s_base;
            out.machineStamps = machine.peekTableStamp() - s_base;
            out.keyChanges = machine.countedKeyChanges() - keyChanges;
            out.logged = machine.tableChangeLog().size();
            int cursor = -2;
            // The nodes are walked in table order, so a member placed in another position counts
            // as a difference even if its value is right.
            while (gmTableNode* node = body->nextNode(&cursor)) {
                out.nodes.push_back({node->m_key.m_payload, node->m_value.m_payload});
                out.types.push_back(node->m_value.m_type);
            }
            expectCurrent(reads, body, c.name);
            MemberReader reader = reads.of(&machine, body);
            for (std::size_t k = 0; k < kCount; ++k) {
                const gmVariable memo = reader.get(names[k]);
                const gmVariable read = get(body, texts[k]);
                EXPECT_TRUE(memo.m_type == read.m_type && gmSameKey(memo, read)) << texts[k] << ", " << c.name;
            }
            // The table is neither watched nor logged any more when the next case replaces it in
            // its global.
            body->setWatched(false);
            body->setChangeLogged(false);
        }
        EXPECT_EQ(outcomes[0].nodes, outcomes[1].nodes) << c.name;
        EXPECT_EQ(outcomes[0].types, outcomes[1].types) << c.name;
        EXPECT_EQ(outcomes[0].tableStamp, outcomes[1].tableStamp) << c.name;
        EXPECT_EQ(outcomes[0].machineStamps, outcomes[1].machineStamps) << c.name;
        EXPECT_EQ(outcomes[0].keyChanges, outcomes[1].keyChanges) << c.name;
        EXPECT_EQ(outcomes[0].logged, outcomes[1].logged) << c.name;
        EXPECT_TRUE(outcomes[0].heard == outcomes[1].heard) << c.name;
    }
    machine.setTableWatchHook(host.tableWatchFunction());
}

TEST_F(TableReadsTest, AnotherMachineOrALongIdleEmptiesTheStore) {
    gmTableObject* body = newTable();
    setNum(body, "x", 1.0f);
    TableReads reads;
    EXPECT_EQ(reads.of(&machine, body).number(HostName::x, 0.0f), 1.0f);
    // One table asked for, one memo held; the size checks below tell an emptied store from one
    // that keeps adding.
    EXPECT_EQ(reads.size(), 1u);
    {
        // The second machine lives only within this block, so a memo of its table kept longer
        // would name a table that is gone.
        HostContext other{chooseTestServices};
        gmMachine& second = other.createMachine();
        gmTableObject* foreign = second.allocTableObject();
        foreign->setByString(&second, "x", gmVariable::makeFloat(7.0f));
        EXPECT_EQ(reads.of(&second, foreign).number(HostName::x, 0.0f), 7.0f);
        // Still one: the first table's memo went when the store was asked about another machine.
        EXPECT_EQ(reads.size(), 1u);
    }
    // Written past the memo while the store was serving the other machine. The answer must be 5.0,
    // not the 1.0 noted before the switch.
    setNum(body, "x", 5.0f);
    EXPECT_EQ(reads.of(&machine, body).number(HostName::x, 0.0f), 5.0f);
    EXPECT_EQ(reads.size(), 1u);
    // A memo some step used lasts; one no step used for long goes, and comes back fresh.
    for (int i = 0; i < 200; ++i) reads.endStep();
    // 200 steps without use are beyond the idle limit; the test does not pin where that limit
    // lies.
    EXPECT_EQ(reads.size(), 0u);
    setNum(body, "x", 6.0f);
    EXPECT_EQ(reads.of(&machine, body).number(HostName::x, 0.0f), 6.0f);
}

TEST_F(TableReadsTest, AHintLeadsOnlyToItsOwnTablesMemo) {
    gmTableObject* first = newTable();
    gmTableObject* second = newTable();
    setNum(first, "x", 1.0f);
    setNum(second, "x", 2.0f);
    TableReads reads;
    MemoHint hint;
    EXPECT_EQ(reads.of(&machine, first, hint).number(HostName::x, 0.0f), 1.0f);
    // The hint still names the first table's memo here. Followed without checking the table, it
    // would answer 1.0.
    EXPECT_EQ(reads.of(&machine, second, hint).number(HostName::x, 0.0f), 2.0f);
    EXPECT_EQ(reads.of(&machine, first, hint).number(HostName::x, 0.0f), 1.0f);
    // The memo it names is dropped, then handed to another table.
    for (int i = 0; i < 200; ++i) reads.endStep();
    EXPECT_EQ(reads.of(&machine, second).number(HostName::x, 0.0f), 2.0f);
    // 3.0 differs from the first table's old 1.0 and the second's 2.0, so a wrong answer also
    // shows which memo it came from.
    setNum(first, "x", 3.0f);
    EXPECT_EQ(reads.of(&machine, first, hint).number(HostName::x, 0.0f), 3.0f);
    // After a reset every memo is gone: the hint is not followed.
    reads.reset();
    setNum(first, "x", 4.0f);
    EXPECT_EQ(reads.of(&machine, first, hint).number(HostName::x, 0.0f), 4.0f);
    EXPECT_EQ(reads.size(), 1u);
}

TEST_F(TableReadsTest, AnEntitysKeptBodiesFollowEveryChangeOfItsTables) {
    gmTableObject* entity = addEntity();
    setGlobal("e", gmVariable(entity));
    // Two bodies to begin with; the scripts below change this same entity step by step.
    ASSERT_EQ(run("e.PhysicsData.bodies = table(table(), table());"), 0);
    struct Change {
        const char* name;
        const char* script;
    };
    // Each row starts from what the one before left. The added body makes three, and the hole then
    // leaves the count at three, with no table at index 1.
    const std::vector<Change> changes = {
        {"nothing", "global untouched = 1;"},
        {"a body added to the list", "e.PhysicsData.bodies[2] = table();"},
        {"a body replaced", "e.PhysicsData.bodies[0] = table();"},
        {"a hole in the list", "e.PhysicsData.bodies[1] = 7;"},
        {"another list", "e.PhysicsData.bodies = table(table());"},
        {"another PhysicsData", "e.PhysicsData = table(bodies = table(table(), table()));"},
        {"no PhysicsData", "e.PhysicsData = null;"},
        {"a PhysicsData without a list", "e.PhysicsData = table();"},
    };
    TableReads reads;
    // Kept across the rows: a list built anew for each row would not show whether a kept slot
    // follows the changes.
    EntityBodyLists lists;
    for (const Change& change : changes) {
        ASSERT_EQ(run(change.script), 0) << change.name;
        const EntityBodySlot& slot = lists.of(reads, &machine, 0, entity);
        gmTableObject* physics = physicsOf(entity);
        EXPECT_EQ(slot.physicsData, physics) << change.name;
        // For a null PhysicsData, the matching null in the slot is the whole check, as there is no
        // list to compare.
        if (!physics) continue;
        // A PhysicsData without a list is given one, as every walk reading it gives it.
        gmTableObject* list = get(physics, "bodies").getTableObject();
        ASSERT_NE(list, nullptr) << change.name;
        ASSERT_EQ(slot.count(), list->count()) << change.name;
        for (int k = 0; k < slot.count(); ++k)
            EXPECT_EQ(slot.bodyAt(k), list->get(k).getTableObject()) << change.name << ", body " << k;
    }
}

}  // namespace
}  // namespace physhosttest

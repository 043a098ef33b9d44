// EntityManager.createEntity and createEntityAsPlayer: bare entities, factories and constructors,
// the links of the two tables, forwarders, players, object ids and broken type scripts.
#include "world/entity_fixture.h"

#include "app/script/call_helpers.h"
#include "app/script/method_binders.h"
#include "script/table.h"
#include "script/function_object.h"
#include "world/entity_methods.h"

namespace {

using worldtest::EntityTest;

// Creates entities from script source and then inspects the resulting tables from C++, comparing
// table pointers to tell whether two names reach the same object. A type's script lies at the path
// its name spells with slashes for underscores, so Things_Box comes from Things/Box.gm, and the
// tests write it before the first creation. Its factory returns a behaviour table which creation
// links to the entity; without a usable script the entity serves as its own behaviour. Every test
// has a fresh machine, so object ids start at 1. Stored members are read with raw, because a
// script read of a forwarded name yields the behaviour's member instead.
constexpr const char* kBoxScript =
    "global Things_Box = function(e) {"
    "  global seenThis = this; global seenArg = e;"
    "  return table(kind = \"box\", configureData = table(posX = 3),"
    "    reset = function(a, b) { return a + b; },"
    "    constructor = function() { global ctorThis = this; .Entity.die = function() { return 1; }; });"
    "};";

TEST_F(EntityTest, ATypeWithoutScriptGivesABareQueuedEntity) {
    exec("global e = EntityManager.createEntity(\"Nothing_Here\");");
    const gmVariable e = global("e");
    ASSERT_TRUE(e.isTable());
    EXPECT_EQ(raw(e, "_hostBehavior").getTableObject(), e.getTableObject()) << "its own behaviour";
    EXPECT_EQ(raw(e, "Entity").getTableObject(), e.getTableObject());
    EXPECT_STREQ(raw(e, "_hostProc").getCString(), "Nothing_Here");
    EXPECT_STREQ(raw(e, "_hostEntType").getCString(), "Nothing_Here");
    EXPECT_STREQ(raw(e, "name").getCString(), "Nothing_Here");
    EXPECT_EQ(raw(e, "objectID").getInt(), 1);
    EXPECT_EQ(raw(e, "_hostObjectID").getInt(), 1);
    EXPECT_EQ(raw(e, "_hostEnabled").getInt(), 0);
    EXPECT_EQ(raw(e, "_hostCtorRan").getInt(), 1);
    EXPECT_EQ(raw(e, "_hostEntityReady").getInt(), 1);
    // The containers are indexed differently: the queue and __qb_all count from 0 in order of
    // creation, while the pending id table is keyed by object id, so the same first entity sits at
    // 0, 1 and 0.
    EXPECT_EQ(evalInt("__qb_pendingEntityQueue[0] == e"), 1);
    EXPECT_EQ(evalInt("__qb_pendingEntityObjectIDs[1] == e"), 1);
    EXPECT_EQ(evalInt("__qb_all[0] == e"), 1);
    EXPECT_EQ(evalInt("__qb_entityManagerDirty"), 1);
    EXPECT_EQ(evalInt("tableCount(__qb_constructingEntities)"), 0);
    EXPECT_TRUE(raw(e, "getObjectID").isFunction()) << "the Entity method set";
    EXPECT_TRUE(raw(e, "getMinCX").isFunction());
    EXPECT_TRUE(raw(e, "setupDrawList").isFunction()) << "the process set, bound on the behaviour";
}

// Creation binds the behaviour and process sets from functions it resolved once; a behaviour must
// still get exactly what the shell's binders give, also after a script replaced the shared table.
TEST_F(EntityTest, BehavioursGetTheFunctionsTheBindersGiveEvenAfterTheSharedTableChanges) {
    // The factory adds no functions of its own, so nothing from the script can stand in for a
    // native that the comparison below looks up.
    typeScript("Things/Plain.gm", "global Things_Plain = function(e) { return table(kind = 1); };");
    auto expectBoundAsBinders = [&](const char* a_behaviour) {
        const gmVariable behaviour = global(a_behaviour);
        gmTableObject* expected = machine.allocTableObject();
        // The global keeps the reference table reachable for the collector while the binders
        // allocate; a C++ local alone would not.
        setGlobal("expected", gmVariable(expected));
        expected->setByString(&machine, "_hostProc", gmVariable(machine.allocStringObject("Things_Plain")));
        bindEntityBehaviorMethods(&machine, expected);
        bindProcessMethods(&machine, gmVariable(expected));
        int functions = 0, cursor = -2;
        while (gmTableNode* node = expected->nextNode(&cursor)) {
            // Plain values such as the _hostProc string are passed over; just the bound functions
            // are compared.
            if (!node->m_value.isFunction()) continue;
            ++functions;
            const gmVariable got = behaviour.getTableObject()->get(node->m_key);
            // Inside a lambda a failed ASSERT leaves only the lambda, which is enough to stop
            // before the function object is dereferenced.
            ASSERT_TRUE(got.isFunction()) << node->m_key.getCString();
            gmFunctionObject* want = node->m_value.getFunctionObject();
            // The cell-bound getters are each table's own; every other native is the shared object.
            if (want->getUserData())
                EXPECT_EQ(got.getFunctionObject()->getNativeFunction(), want->getNativeFunction());
            else
                EXPECT_EQ(got.getFunctionObject(), want) << node->m_key.getCString();
        }
        // Guards against an empty comparison: had the binders put nothing in the reference table,
        // the loop would have passed without checking anything.
        EXPECT_GT(functions, 60);
    };
    exec("global b1 = EntityManager.createEntity(\"Things_Plain\")._hostBehavior;");
    expectBoundAsBinders("b1");
    // Swapping in an empty table means b2 can match the binders only if creation notices the
    // change and resolves its functions again. The reference for b2 is built after the swap, so it
    // too draws on the new table.
    exec("global oldShared = __qb_nativeMethods; global __qb_nativeMethods = table();"
         "global b2 = EntityManager.createEntity(\"Things_Plain\")._hostBehavior;");
    expectBoundAsBinders("b2");
    EXPECT_EQ(evalInt("b1.setupDrawList == b2.setupDrawList"), 0) << "fresh objects from the new table";
}

TEST_F(EntityTest, TheFactoryBuildsTheBehaviourAndTheTwoAreLinked) {
    typeScript("Things/Box.gm", kBoxScript);
    exec("global e = EntityManager.createEntity(\"Things_Box\"); global b = e._hostBehavior;");
    const gmVariable e = global("e"), b = global("b");
    ASSERT_TRUE(b.isTable());
    EXPECT_NE(b.getTableObject(), e.getTableObject());
    // The factory has no behaviour to run on yet, since it is what makes one; it receives the
    // entity as its argument. The constructor comes later and has the finished behaviour as its
    // this.
    EXPECT_TRUE(global("seenThis").isNull()) << "the factory runs with this null";
    EXPECT_EQ(global("seenArg").getTableObject(), e.getTableObject());
    EXPECT_EQ(global("ctorThis").getTableObject(), b.getTableObject());
    EXPECT_EQ(raw(b, "Entity").getTableObject(), e.getTableObject());
    EXPECT_STREQ(raw(b, "_hostProc").getCString(), "Things_Box");
    EXPECT_EQ(raw(b, "_hostEnabled").getInt(), 0);
    // Both tables hold the same configureData object, not two equal ones, so a change made through
    // either is seen through the other. That is why the script read through e further down finds
    // posX = 3.
    EXPECT_EQ(raw(e, "configureData").getTableObject(), raw(b, "configureData").getTableObject());
    EXPECT_EQ(evalInt("__qb_all[0] == b"), 1) << "__qb_all holds behaviours";
    EXPECT_EQ(evalInt("__qb_pendingEntityQueue[0] == e"), 1) << "the queue holds entities";
    EXPECT_STREQ(raw(b, "kind").getCString(), "box");
    EXPECT_EQ(evalInt("e.configureData.posX"), 3);
}

TEST_F(EntityTest, ForwardersNeverReplaceFunctionsAlreadyThere) {
    typeScript("Things/Box.gm", kBoxScript);
    exec("global e = EntityManager.createEntity(\"Things_Box\");");
    const gmVariable e = global("e");
    auto nativeOf = [&](const char* name) {
        // A script function has no native behind it, so this gives null for one just as it does
        // for a missing member. The checks on die and isPlayer below depend on that.
        gmFunctionObject* function = raw(e, name).getFunctionObject();
        return function ? function->getNativeFunction() : nullptr;
    };
    // The behaviour defines reset but not update, and the entity gets a forwarder for both, so
    // forwarders do not depend on what the factory returned.
    EXPECT_EQ(nativeOf("update"), forwardToBehavior);
    EXPECT_EQ(nativeOf("reset"), forwardToBehavior);
    EXPECT_NE(raw(e, "update").getFunctionObject(), raw(e, "reset").getFunctionObject()) << "one object each";
    EXPECT_EQ(nativeOf("die"), nullptr) << "the constructor's own function stays";
    EXPECT_NE(nativeOf("isPlayer"), forwardToBehavior) << "the method set's isPlayer stays";
    // Needed beside the check above, which a missing isPlayer would also satisfy: null differs
    // from the forwarder too.
    EXPECT_NE(nativeOf("isPlayer"), nullptr);
    // A read of a forwarded name gives the behaviour's member, null when it has none.
    EXPECT_TRUE(eval("e.update").isNull());
    EXPECT_EQ(evalInt("e.reset(2, 3)"), 5);
    // The forwarder itself passes its arguments on, and answers null for a missing method.
    const gmVariable args[] = {gmVariable::makeInt(4), gmVariable::makeInt(6)};
    gmVariable result;
    // Takes the forwarder object itself out of the entity, past the script read that would have
    // resolved to the behaviour's reset. It finds that reset and hands on both arguments, 4 + 6 =
    // 10.
    ASSERT_EQ(callScriptFunction(&machine, raw(e, "reset").getFunctionObject(), e, args, 2, &result), CALL_FINISHED);
    EXPECT_EQ(result.getInt(), 10);
    // The behaviour has no update, yet the call must finish normally with null instead of raising
    // a script error.
    ASSERT_EQ(callScriptFunction(&machine, raw(e, "update").getFunctionObject(), e, nullptr, 0, &result),
              CALL_FINISHED);
    EXPECT_TRUE(result.isNull());
}

TEST_F(EntityTest, PlayersAreInvisibleAndFlaggedOnlyThroughThePlayerCall) {
    // The types have no scripts, so the flags come from creation alone. a and b share a type and
    // differ only in the call used, which separates what the type decides (invisible) from what
    // the call decides (player); c is the control for both.
    exec("global a = EntityManager.createEntityAsPlayer(\"Trundel_Player\");"
         "global b = EntityManager.createEntity(\"Trundel_Player\"); global c = EntityManager.createEntity(\"Rock\");");
    EXPECT_EQ(raw(global("a"), "_hostPlayer").getInt(), 1);
    EXPECT_EQ(raw(global("a"), "_hostInvisible").getInt(), 1);
    EXPECT_EQ(raw(global("b"), "_hostPlayer").getInt(), 0);
    EXPECT_EQ(raw(global("b"), "_hostInvisible").getInt(), 1);
    EXPECT_TRUE(raw(global("c"), "_hostInvisible").isNull());
}

TEST_F(EntityTest, FailedFactoriesUseAnIdAndEmptyNamesDoNot) {
    // The factory attaches PhysicsData before it fails, so there is something to clean up, and
    // stores its argument in a global, because the half-made entity is not returned and could not
    // be inspected otherwise.
    typeScript("Bad/Type.gm",
               "global Bad_Type = function(e) { e.PhysicsData = table(); global failed = e; return null.x; };");
    testing::internal::CaptureStderr();
    // Runs the code directly, since exec would fail the test on the script error that is expected
    // here.
    ASSERT_EQ(machine.executeString(
                  "global a = EntityManager.createEntity(\"Rock\"); global n1 = EntityManager.createEntity(\"\");"
                  "global n2 = EntityManager.createEntity(); global n3 = EntityManager.createEntity(5);"
                  "global bad = EntityManager.createEntity(\"Bad_Type\"); global c = EntityManager.createEntity(\"Rock\");"),
              0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(context.scriptErrorCount(), 1) << "the factory's own error: " << err;
    EXPECT_EQ(raw(global("a"), "objectID").getInt(), 1);
    // Traces the counter: the first Rock takes 1, the three calls without a usable name take
    // nothing, Bad_Type takes 2 although it fails, and the last Rock gets 3.
    EXPECT_EQ(raw(global("c"), "objectID").getInt(), 3);
    EXPECT_TRUE(global("bad").isNull());
    EXPECT_TRUE(global("n1").isNull());
    const gmVariable failed = global("failed");
    EXPECT_EQ(raw(failed, "_hostDeleted").getInt(), 1);
    ASSERT_EQ(physics().retired.size(), 1u);
    EXPECT_EQ(physics().retired[0].first, raw(failed, "PhysicsData").getTableObject());
    EXPECT_EQ(physics().retired[0].second, -1);
    // Just the two Rocks wait for a commit; the failed entity must not be left in the queue, nor
    // in the table of entities under construction.
    EXPECT_EQ(evalInt("tableCount(__qb_pendingEntityQueue)"), 2);
    EXPECT_EQ(evalInt("tableCount(__qb_constructingEntities)"), 0);
}

TEST_F(EntityTest, AnEntityDeletedInItsConstructorIsReturnedButNotQueued) {
    typeScript("Short/Life.gm",
               "global Short_Life = function(e) { return table(constructor = function() {"
               " .Entity._hostDeleted = 1; }); };");
    exec("global e = EntityManager.createEntity(\"Short_Life\");");
    EXPECT_TRUE(global("e").isTable());
    // This is the machine's only creation, so null means that the queue was never even made and
    // that no commit was asked for.
    EXPECT_TRUE(eval("__qb_pendingEntityQueue").isNull());
    EXPECT_TRUE(eval("__qb_entityManagerDirty").isNull());
}

TEST_F(EntityTest, BrokenTypeScriptsAreReportedOncePerTypeAndGiveBareEntities) {
    typeScript("Broken/One.gm", "global Broken_One = function(e) { return table( };");
    testing::internal::CaptureStderr();
    // exec also requires an unchanged script error count, so a type script that does not compile
    // is reported on stderr without counting as an error of the script that asked for the entity.
    exec("global a = EntityManager.createEntity(\"Broken_One\"); global b = EntityManager.createEntity(\"Broken_One\");");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("host: type script Broken/One.gm does not compile\n"), 0u) << err;
    // The search starts at the end of the first line, past the one report expected there, so a hit
    // would be a second report caused by b.
    EXPECT_EQ(err.find("does not compile", err.find('\n')), std::string::npos) << "once per type name: " << err;
    EXPECT_NE(err.find("\nhost: "), std::string::npos) << "the compile errors follow: " << err;
    EXPECT_EQ(raw(global("a"), "_hostBehavior").getTableObject(), global("a").getTableObject());
    EXPECT_EQ(raw(global("b"), "objectID").getInt(), 2);
    EXPECT_TRUE(machine.getLog().isEmpty()) << "the compile errors are not left pending";
}

TEST_F(EntityTest, TypeScriptsAreReadOnlyInsideTheFileSystem) {
    testfiles::writeBytes(root / "outside/Evil.gm", "global Evil_Ran = 1;");
    // Besides giving the third name a real target, this mounts the asset folder. Without the mount
    // the names would find nothing for an unrelated reason.
    typeScript("Things/Box.gm", kBoxScript);
    // With slashes for underscores the first two names climb to the outside folder next to assets.
    // The third, Things/../Things/Box, ends at a file that exists inside the mount and is refused
    // all the same, so the parent step itself is what counts.
    for (const char* name : {"_.._outside_Evil", "Things_.._.._outside_Evil", "Things_.._Things_Box"}) {
        exec(std::string("global e = EntityManager.createEntity(\"") + name + "\");");
        EXPECT_EQ(raw(global("e"), "_hostBehavior").getTableObject(), global("e").getTableObject()) << name;
    }
    EXPECT_TRUE(global("Evil_Ran").isNull());
    // Both globals would be set by running the scripts, so null shows that neither file was
    // executed, beyond the entities having come out bare.
    EXPECT_TRUE(global("Things_Box").isNull());
}

}  // namespace

/*
 * Checks how a machine interns strings: equal bytes and length must give the same object, however
 * the text was passed in. Allocation copies the text and looks it up by hash in chains, whose
 * number follows the count of live strings. A forced collection then decides which objects stay,
 * so later lookups must return a survivor or build a new string. Each test makes its own machine,
 * so no strings carry over between them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "script/machine.h"

namespace {

TEST(Strings, EqualTextsFromDifferentAddressesAreOneObject) {
    gmMachine machine;
    // Two arrays guarantee two addresses; equal literals could be merged into one by the compiler.
    char first[] = "interned";
    char second[] = "interned";
    gmStringObject* a = machine.allocStringObject(first);
    gmStringObject* b = machine.allocStringObject(second);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->getLength(), 8);
    EXPECT_STREQ(a->getString(), "interned");
    EXPECT_NE(a->getString(), first);  // the text is the string's own copy
    // The cache entry now belongs to the second address; both still resolve to the object.
    EXPECT_EQ(machine.allocStringObject(first), a);
    EXPECT_EQ(machine.allocStringObject(second), a);
}

TEST(Strings, LengthLimitsTheText) {
    gmMachine machine;
    // The source has 'd' right after the third character, so the copy needs its own terminator to
    // read as "abc".
    gmStringObject* prefix = machine.allocStringObject("abcdef", 3);
    EXPECT_STREQ(prefix->getString(), "abc");
    EXPECT_EQ(prefix, machine.allocStringObject("abc"));
    EXPECT_NE(prefix, machine.allocStringObject("abcdef"));
}

TEST(Strings, TextsWithZeroBytesKeepThem) {
    gmMachine machine;
    const char raw[] = {'a', '\0', 'b'};
    gmStringObject* s = machine.allocStringObject(raw, 3);
    EXPECT_EQ(s->getLength(), 3);
    EXPECT_EQ(std::memcmp(s->getString(), raw, 3), 0);
    // Stopping at the zero byte would reduce raw to "a" and make the two the same object.
    EXPECT_NE(s, machine.allocStringObject("a"));
}

TEST(Strings, EmptyTextIsOneString) {
    gmMachine machine;
    gmStringObject* empty = machine.allocStringObject("");
    EXPECT_EQ(empty->getLength(), 0);
    EXPECT_EQ(machine.allocStringObject("x", 0), empty);
    EXPECT_EQ(gmStringHash("", 0), 0u);
}

TEST(Strings, HashIsTimes33PlusSignedChar) {
    EXPECT_EQ(gmStringHash("a", 1), 97u);
    // Each step multiplies the hash so far by 33 and adds the next character: 97 * 33 + 98 = 3299.
    EXPECT_EQ(gmStringHash("ab", 2), 97u * 33u + 98u);
    const char high[] = {'\xff'};
    // As a signed char the byte is -1, which wraps to 0xFFFFFFFF; read as unsigned it would give
    // 255.
    EXPECT_EQ(gmStringHash(high, 1), 0xFFFFFFFFu);
}

TEST(Strings, ManyStringsInOneChainStaySorted) {
    gmMachine machine;
    // Texts whose hashes agree modulo 8192 land in one chain; every lookup must still find its own.
    char text[16];
    std::vector<gmStringObject*> made;
    for (int i = 0; i < 3000; ++i) {
        std::snprintf(text, sizeof text, "s%d", i * 7919);
        made.push_back(machine.allocStringObject(text));
    }
    for (int i = 0; i < 3000; ++i) {
        std::snprintf(text, sizeof text, "s%d", i * 7919);
        EXPECT_EQ(machine.allocStringObject(text), made[i]);
    }
}

TEST(Strings, ChainsGrowAndShrinkWithTheStrings) {
    gmMachine machine;
    const int chainsAtStart = machine.getNumStringChains();
    const int bytesAtStart = machine.getObjectBytes();
    constexpr int kCount = 100000;
    char text[16];
    std::vector<gmStringObject*> made;
    for (int i = 0; i < kCount; ++i) {
        std::snprintf(text, sizeof text, "n%d", i);
        made.push_back(machine.allocStringObject(text));
        // Host ownership keeps the strings n0, n100, up to n99900 through the collection below:
        // 1000 in all.
        if (i % 100 == 0) machine.addHostOwnedObject(made.back());
    }
    // That is at most two strings per chain on average.
    EXPECT_GE(machine.getNumStringChains(), kCount / 2);
    for (int i = 0; i < kCount; ++i) {
        std::snprintf(text, sizeof text, "n%d", i);
        ASSERT_EQ(machine.allocStringObject(text), made[i]) << text;
    }
    // Only every hundredth string survives; the chains merge back, in order.
    machine.collectGarbage(true);
    EXPECT_EQ(machine.getNumStringChains(), chainsAtStart);
    // The 1000 survivors are counted at 64 bytes each, so 64000 bytes remain above the start.
    EXPECT_EQ(machine.getObjectBytes(), bytesAtStart + (kCount / 100) * 64);
    for (int i = 0; i < kCount; i += 100) {
        std::snprintf(text, sizeof text, "n%d", i);
        ASSERT_EQ(machine.allocStringObject(text), made[i]) << text;
    }
    // n1 was not host-owned, so made[1] now dangles. The new string may even get the same address,
    // so only its text is checked.
    std::snprintf(text, sizeof text, "n%d", 1);
    gmStringObject* again = machine.allocStringObject(text);
    EXPECT_STREQ(again->getString(), "n1");
    EXPECT_EQ(machine.allocStringObject("n1"), again);
}

TEST(Strings, DestructedStringIsMadeAnew) {
    gmMachine machine;
    gmStringObject* doomed = machine.allocStringObject("transient");
    int bytes = machine.getObjectBytes();
    machine.collectGarbage(true);
    EXPECT_EQ(machine.getObjectBytes(), bytes - 64);
    // Looked up by address before the next allocation, which could reuse that memory.
    EXPECT_EQ(machine.getGC().getColorSet().contains(doomed), nullptr);
    gmStringObject* again = machine.allocStringObject("transient");
    EXPECT_STREQ(again->getString(), "transient");
    EXPECT_EQ(machine.getObjectBytes(), bytes);
}

TEST(Strings, PermanentStringsSurviveEveryCollection) {
    gmMachine machine;
    gmStringObject* name = machine.allocPermanentString("forever");
    EXPECT_TRUE(name->isPermanent());
    machine.collectGarbage(true);
    machine.collectGarbage(true);
    EXPECT_EQ(machine.getGC().getColorSet().contains(name), name);
    EXPECT_EQ(machine.allocStringObject("forever"), name);
}

}  // namespace

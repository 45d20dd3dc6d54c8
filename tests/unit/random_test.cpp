// Random numbers: seeding, the range of the generator, the integer draw's
// bounds and rejection rule, and the secure source. The generator's exact
// sequence is checked against an independent model by tests/oracle/random.py.
#include <algorithm>
#include <climits>
#include <set>
#include <vector>

#include "runtime/random.hpp"
#include "support.hpp"

namespace zir {
namespace random_test {

std::vector<i32> draws(i32 seed, int n) {
    random::seed(seed);
    std::vector<i32> v;
    for (int i = 0; i < n; i++) v.push_back(random::genrand());
    return v;
}

TEST(Random, SeedingRestartsTheSequence) {
    EXPECT_EQ(draws(12345, 1500), draws(12345, 1500));
    EXPECT_NE(draws(12345, 10), draws(12346, 10));
    // The first draw tempers the seed itself, and 0 tempers to 0.
    EXPECT_EQ(draws(0, 1)[0], 0);
    // Start-up seeds with 19650218 and sets the hash seed, which reseeding
    // leaves alone.
    random::init();
    std::vector<i32> start;
    for (int i = 0; i < 700; i++) start.push_back(random::genrand());
    EXPECT_EQ(start, draws(19650218, 700));
    u32 hash_seed = random::hash_seed;
    random::seed(99);
    EXPECT_EQ(random::hash_seed, hash_seed);
}

TEST(Random, EveryDrawHas31Bits) {
    // Over several regenerations of the state and seeds of both signs: never
    // negative, and the top of the range is reached.
    i32 highest = 0;
    for (i32 seed : {0, 1, -1, -5, INT_MIN, INT_MAX}) {
        for (i32 d : draws(seed, 5000)) {
            ASSERT_GE(d, 0) << "seed " << seed;
            highest = std::max(highest, d);
        }
    }
    EXPECT_GT(highest, 0x7F000000);
}

TEST(Random, IntOfZeroAndUnitBounds) {
    random::seed(3);
    for (int i = 0; i < 1000; i++) {
        ASSERT_EQ(random::int_(false, 1), 1);
        ASSERT_EQ(random::int_(false, -1), -1);
        ASSERT_EQ(random::int_(true, 1), 1);
        ASSERT_EQ(random::int_(true, -1), -1);
    }
    // Zero answers 0 without drawing.
    random::seed(4);
    EXPECT_EQ(random::int_(false, 0), 0);
    EXPECT_EQ(random::int_(true, 0), 0);
    i32 next = random::genrand();
    EXPECT_EQ(next, draws(4, 1)[0]);
}

TEST(Random, IntStaysWithinItsBounds) {
    random::seed(5);
    for (bool secure : {false, true})
        for (i32 n : {2, 3, 6, 1000, (1 << 30) + 1, INT_MAX, -2, -6, -1000, -((1 << 30) + 1), -INT_MAX}) {
            std::set<i32> seen;
            for (int i = 0; i < 2000; i++) {
                i32 r = random::int_(secure, n);
                i32 lo = n > 0 ? 1 : n, hi = n > 0 ? n : -1;
                ASSERT_TRUE(r >= lo && r <= hi) << n << ": " << r;
                seen.insert(r);
            }
            if (n >= -6 && n <= 6) {
                EXPECT_EQ(seen.size(), size_t(n < 0 ? -n : n)) << n;   // every value comes up
            }
        }
}

TEST(Random, SmallestIntegerIsMinusOneMinusOneRawDraw) {
    // No rejection and no modulo: one raw draw per answer, giving -1 down to
    // -2147483648.
    std::vector<i32> raw = draws(7, 200);
    random::seed(7);
    for (i32 d : raw) ASSERT_EQ(random::int_(false, INT_MIN), -1 - d);
}

TEST(Random, IntRejectsDrawsPastTheLastWholeMultiple) {
    // For n = 2^30 + 1 the accepted draws are those below n itself (2 n would
    // pass 2^31 - 1), so about half the raw draws are rejected: answers must
    // skip exactly those, and reduce the others modulo n.
    const i32 n = (1 << 30) + 1;
    std::vector<i32> raw = draws(11, 4000);
    std::vector<i32> expected;
    int rejected = 0;
    for (i32 d : raw) {
        if (d >= n) {
            rejected++;
            continue;
        }
        expected.push_back(d % n + 1);
    }
    ASSERT_GT(rejected, 1000);
    random::seed(11);
    for (i32 e : expected) ASSERT_EQ(random::int_(false, n), e);
    random::seed(11);
    for (i32 e : expected) ASSERT_EQ(random::int_(false, -n), -e);
    // For 7 the last whole multiple is 2^31 - 2: only the two highest draws
    // are rejected, so in practice every draw is taken.
    random::seed(13);
    std::vector<i32> raw7 = draws(13, 300);
    random::seed(13);
    for (i32 d : raw7) ASSERT_EQ(random::int_(false, 7), d % 7 + 1);
}

TEST(Random, SecureSourceRange) {
    i32 highest = 0;
    std::set<i32> seen;
    for (int i = 0; i < 10000; i++) {
        i32 d = random::secure_bytes();
        ASSERT_GE(d, 0);
        highest = std::max(highest, d);
        seen.insert(d);
    }
    EXPECT_GT(highest, 0x40000000);   // bit 30 is drawn too
    EXPECT_GT(seen.size(), 9990u);    // collisions among 10,000 draws of 31 bits are rare

    std::vector<u8> block(5000, 0);
    crypto::gen_random(block.data(), block.size());
    EXPECT_GT(std::count_if(block.begin(), block.end(), [](u8 b) { return b != 0; }), 4900);
    crypto::gen_random(nullptr, 0);
}

TEST(Random, SecureDrawsLeaveTheGeneratorAlone) {
    std::vector<i32> expected = draws(9, 20);
    random::seed(9);
    std::vector<i32> got;
    for (int i = 0; i < 10; i++) got.push_back(random::genrand());
    for (int i = 0; i < 100; i++) {
        random::secure_bytes();
        random::int_(true, 6);
        random::int_(true, -1000);
        random::int_(true, INT_MIN);
    }
    for (int i = 0; i < 10; i++) got.push_back(random::genrand());
    EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace zir

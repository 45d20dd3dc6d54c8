// Case folding of single code points: mappings at the edges of the tables and
// lists, letters whose mappings are not symmetric, and the fixed-point rule.
#include "runtime/case_folding.hpp"
#include "support.hpp"

namespace zir {
namespace case_folding_test {

// One expected row: the code point, what both change_char(cp, 1) and to_upper_char must return,
// and what change_char(cp, 0) must return.
struct CaseCase {
    u32 cp;
    u32 upper;
    u32 lower;
    // Only labels a failure message and may be empty, as the 'z' row shows.
    const char* what;
};

TEST(CaseFolding, SimpleMappingsBothDirections) {
    // Pairs are checked in both directions because the mappings need not be inverses. For example,
    // 0x0131 upper-cases to 'I' but 'I' lower-cases to 'i', and 0x0130 lower-cases to 'i' while
    // keeping itself as its upper case. Rows on either side of each run or list edge
    // (0x103FF/0x10400, 0x1E943/0x1E944, 0xFFFF/0x10000) catch a lookup that stops one entry short
    // or runs one too far. 0x110000 lies outside Unicode and must come back unchanged.
    const CaseCase cases[] = {
        {0x0000, 0x0000, 0x0000, "NUL: a zero table entry is no mapping"},
        {'a', 'A', 'a', "first lower-case letter"},
        {'z', 'Z', 'z', ""},
        {'A', 'A', 'a', "first upper-case letter"},
        {'0', '0', '0', "digits have no case"},
        {'@', '@', '@', "just below A"},
        {'[', '[', '[', "just past Z"},
        {0x00B5, 0x039C, 0x00B5, "micro sign upper-cases to Greek capital mu"},
        {0x00DF, 0x00DF, 0x00DF, "sharp s has no simple upper case"},
        {0x00D7, 0x00D7, 0x00D7, "multiplication sign inside the Latin-1 letters"},
        {0x00FF, 0x0178, 0x00FF, "y diaeresis leaves the one-byte range"},
        {0x0178, 0x0178, 0x00FF, "and comes back"},
        {0x0130, 0x0130, 0x0069, "dotted capital I lower-cases to ASCII i"},
        {0x0131, 0x0049, 0x0131, "dotless i upper-cases to ASCII I"},
        {0x017F, 0x0053, 0x017F, "long s"},
        {0x01C4, 0x01C4, 0x01C6, "DZ caron"},
        {0x01C5, 0x01C4, 0x01C6, "title-case Dz caron maps both ways"},
        {0x01C6, 0x01C4, 0x01C6, "dz caron"},
        {0x0345, 0x0399, 0x0345, "combining ypogegrammeni upper-cases to iota"},
        {0x03C2, 0x03A3, 0x03C2, "final sigma"},
        {0x03A3, 0x03A3, 0x03C3, "capital sigma lower-cases to medial sigma"},
        {0x1E9E, 0x1E9E, 0x00DF, "capital sharp s"},
        {0x212A, 0x212A, 0x006B, "Kelvin sign lower-cases to k"},
        {'k', 'K', 'k', "k upper-cases to K, not to the Kelvin sign"},
        {0x4E00, 0x4E00, 0x4E00, "CJK has no case"},
        {0xFF21, 0xFF21, 0xFF41, "fullwidth A"},
        {0xFF5A, 0xFF3A, 0xFF5A, "last lower-case letter of the BMP"},
        {0xFFFF, 0xFFFF, 0xFFFF, "last BMP code point"},
        {0x10000, 0x10000, 0x10000, "first code point above the BMP, below every list"},
        {0x103FF, 0x103FF, 0x103FF, "just below Deseret"},
        {0x10400, 0x10400, 0x10428, "first Deseret capital"},
        {0x10427, 0x10427, 0x1044F, "last Deseret capital, below the upper list's first entry"},
        {0x10428, 0x10400, 0x10428, "first Deseret small letter"},
        {0x1044F, 0x10427, 0x1044F, "last Deseret small letter"},
        {0x10570, 0x10570, 0x10597, "Vithkuqi capital"},
        {0x1E900, 0x1E900, 0x1E922, "first Adlam capital"},
        {0x1E921, 0x1E921, 0x1E943, "last Adlam capital, the lower list's last entry"},
        {0x1E922, 0x1E900, 0x1E922, "first Adlam small letter"},
        {0x1E943, 0x1E921, 0x1E943, "last Adlam small letter, the upper list's last entry"},
        {0x1E944, 0x1E944, 0x1E944, "past both lists"},
        {0x10FFFF, 0x10FFFF, 0x10FFFF, "last code point"},
        {0x110000, 0x110000, 0x110000, "beyond Unicode"},
    };
    // Each row is checked through both upper-case entry points, so change_char with 1 and
    // to_upper_char must agree on every row, not merely on typical letters.
    for (const CaseCase& c : cases) {
        // The second argument selects the direction: 1 gives the upper case and 0 the lower case,
        // as the expectations show. std::hex makes the code point print in hex in the message.
        EXPECT_EQ(case_folding::change_char(c.cp, 1), c.upper) << std::hex << "U+" << c.cp << " " << c.what;
        EXPECT_EQ(case_folding::to_upper_char(c.cp), c.upper) << std::hex << "U+" << c.cp << " " << c.what;
        EXPECT_EQ(case_folding::change_char(c.cp, 0), c.lower) << std::hex << "U+" << c.cp << " " << c.what;
    }
}

// The upper mapping is tried first and the lower mapping is used only when there is none.
// Title-case 0x01C5 has both, so it gives 0x01C4 and not 0x01C6.
TEST(CaseFolding, SwapCasePrefersTheUpperCaseMapping) {
    struct Case {
        u32 cp;
        u32 swapped;
    } cases[] = {
        {'a', 'A'},         {'A', 'a'},         {'5', '5'},         {0x00DF, 0x00DF},
        {0x01C5, 0x01C4},   // title case has both mappings: upper wins
        {0x01C4, 0x01C6},   {0x0130, 0x0069},   {0x1E921, 0x1E943}, {0x1E943, 0x1E921},
        {0x4E00, 0x4E00},
    };
    // Code points with no mapping in either direction, such as '5', 0x00DF and 0x4E00, must come
    // back unchanged.
    for (const Case& c : cases) EXPECT_EQ(case_folding::swap_case_char(c.cp), c.swapped) << std::hex << c.cp;
}

// A folded code point is a fixed point of its own fold in every case of the
// simple mappings: comparing words once folded must not depend on folding
// again. Checked for every code point.
TEST(CaseFolding, FoldingTwiceChangesNothingMore) {
    u32 upper_faults = 0;
    u32 lower_faults = 0;
    u32 mapped_up = 0;
    u32 mapped_down = 0;
    // Covers every value from 0 through 0x10FFFF, taking each through both directions and then
    // folding the result again in the same direction.
    for (u32 cp = 0; cp <= 0x10FFFF; cp++) {
        u32 up = case_folding::change_char(cp, 1);
        u32 down = case_folding::change_char(cp, 0);
        // These counts only prove that the tables are populated; they take no part in the
        // fixed-point check.
        mapped_up += up != cp;
        mapped_down += down != cp;
        // The post-increment sits behind the &&, so the counter grows only on a real fault. Only
        // the first five faults print a message (0 through 4 pass the < 5 test), and later faults
        // are still counted for the totals below.
        if (case_folding::change_char(up, 1) != up && upper_faults++ < 5) ADD_FAILURE() << std::hex << cp;
        if (case_folding::change_char(down, 0) != down && lower_faults++ < 5) ADD_FAILURE() << std::hex << cp;
    }
    // The totals report the full number of faults, including the ones whose messages were
    // suppressed.
    EXPECT_EQ(upper_faults, 0u);
    EXPECT_EQ(lower_faults, 0u);
    // The fixed points would hold trivially if nothing were mapped.
    EXPECT_GT(mapped_up, 1000u);
    EXPECT_GT(mapped_down, 1000u);
}

// ASCII and Latin-1 are mapped without the tables until they are built: the
// answers must be the generated data's, before and after.
TEST(CaseFolding, AsciiAndLatin1MapAsTheDataSays) {
    // Scans every run linearly. A run covers first, first + stride, first + 2*stride, and so on,
    // for count entries, and a hit adds the run's delta. For example, a run with first 0x41,
    // stride 1, count 26 and delta 32 maps 0x42 (k = 1) to 0x62. A negative delta wraps through
    // u32 and lands on the right value modulo 2^32.
    auto expected = [](const case_folding::CaseRun* runs, u32 count, u32 cp) {
        for (u32 i = 0; i < count; i++)
            for (u32 k = 0; k < runs[i].count; k++)
                if (runs[i].first + k * runs[i].stride == cp) return cp + u32(runs[i].delta);
        // No run covers cp, so the data says it has no mapping.
        return cp;
    };
    // Round 0 asks right after init, before any lookup outside Latin-1. Round 1 asks after the
    // tables exist. Both rounds must match the same runs.
    for (int round = 0; round < 2; round++) {
        case_folding::init();
        // 0x0101 is above 0xFF, so it cannot be answered without the tables and forces them to be
        // built before the loop.
        if (round == 1) case_folding::change_char(0x0101, 1);   // the tables are built now
        // All 256 one-byte code points, in both directions.
        for (u32 cp = 0; cp < 0x100; cp++) {
            EXPECT_EQ(case_folding::change_char(cp, 1),
                      expected(case_folding::to_upper_runs, case_folding::to_upper_run_count, cp))
                << cp;
            EXPECT_EQ(case_folding::change_char(cp, 0),
                      expected(case_folding::to_lower_runs, case_folding::to_lower_run_count, cp))
                << cp;
        }
    }
}

// Runs after other tests have already used the tables. Calling init again must leave lookups in
// the BMP, in Deseret, and at and just past the last Adlam entry giving the same answers as
// before.
TEST(CaseFolding, InitAgainRebuildsTheSameTables) {
    case_folding::init();
    EXPECT_EQ(case_folding::to_upper_char(0x00FF), 0x0178u);
    EXPECT_EQ(case_folding::to_upper_char(0x10428), 0x10400u);
    EXPECT_EQ(case_folding::change_char(0x1E921, 0), 0x1E943u);
    EXPECT_EQ(case_folding::change_char(0x1E944, 0), 0x1E944u);
}

}  // namespace
}  // namespace zir

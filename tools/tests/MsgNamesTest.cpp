// Number and name parsing shared by both tools' scripts: the bit patterns of hex values, the
// bounds of decimal ones, and names ignoring case.
#include <gtest/gtest.h>

#include "MsgNames.h"
#include "OrvaneProtocol.h"

namespace {

using orvane_tools::ParseTypeOrNumber;

struct NumberCase {
    const char* text;
    bool ok;
    int32_t value;
};

class NumberParsing : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberParsing, ReadsOrRefuses) {
    const NumberCase& c = GetParam();
    int32_t value = 12345;
    ASSERT_EQ(ParseTypeOrNumber(c.text, value), c.ok) << c.text;
    if (c.ok) {
        EXPECT_EQ(value, c.value) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NumberParsing,
    ::testing::Values(NumberCase{"4613", true, 0x1205}, NumberCase{"0x2D8f", true, 0x2d8f},
                      NumberCase{"-5", true, -5},
                      NumberCase{"0x80000000", true, INT32_MIN},  // top bit set: negative type
                      NumberCase{"0xffffffff", true, -1},
                      NumberCase{"-2147483648", true, INT32_MIN},
                      NumberCase{"2147483648", false, 0}, NumberCase{"0x100000000", false, 0},
                      NumberCase{"0x-1", false, 0}, NumberCase{"0x", false, 0},
                      NumberCase{"12a", false, 0}, NumberCase{"", false, 0},
                      NumberCase{"ds_quality_mode_request", true, DS_QUALITY_MODE_REQUEST},
                      NumberCase{"VMSG_KVT_STOP", true, VMSG_KVT_STOP},
                      NumberCase{"MODULE_DS", true, MODULE_DS},
                      NumberCase{"VMSG_KVT", false, 0},  // a prefix of a name is no name
                      NumberCase{"VMSG_KVT_DATAX", false, 0}));

TEST(Describing, NamesOnlyTypesThatHaveOne) {
    EXPECT_EQ(orvane_tools::DescribeType(VMSG_KVT_CONFIG), "VMSG_KVT_CONFIG (0x308b)");
    EXPECT_EQ(orvane_tools::DescribeType(0x2d82), "0x2d82");
    EXPECT_EQ(orvane_tools::DescribeType(-1), "0xffffffff");
    // 0x300B is both a type and a module; each table answers for its own meaning.
    EXPECT_EQ(orvane_tools::DescribeModule(0x300b), "MODULE_ORVANE_CLIENT");
    EXPECT_EQ(orvane_tools::DescribeModule(0), "0x0");
}

}  // namespace

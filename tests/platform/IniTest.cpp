// The ini reader: the file format as a table of cases read through IniGetInt from real files,
// and the answers for files, sections and keys that are missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ChildProcess.h"
#include "VIni.h"

namespace {

namespace fs = std::filesystem;

// Each test writes a real file into a temporary folder, or names a path that cannot be read, and
// compares what IniGetInt returns with a number or with this default. No case stores -77 in a
// file, so getting it back means that the reader found no usable value. The table covers the
// format; the single tests after it cover file size, unreadable paths, null arguments and
// rereading.
constexpr int32_t kDefault = -77;

// A folder of its own for each test, removed at its end.
class IniFileTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart; tests within one
        // process reuse the path, each after the previous TearDown has removed it.
        m_folder = fs::temp_directory_path() /
                   ("vplatform_ini_" + std::to_string(testsupport::CurrentProcessId()));
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string Write(const std::string& name, const std::string& text) {
        const fs::path path = m_folder / name;
        // Binary mode keeps the CR LF and byte order mark cases exactly as written on Windows too.
        // The temporary stream closes at the end of this statement, so the text is on file before
        // the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    fs::path m_folder;
};

struct IniCase {
    const char* label;
    const char* text;
    const char* section;
    const char* key;
    int32_t expected;
};

// GoogleTest finds this overload by argument type and prints the label instead of the struct's raw
// bytes.
void PrintTo(const IniCase& c, std::ostream* os) { *os << c.label; }

// A value counts only when all of it, after trimming blanks, is a decimal number within int32_t:
// "1x" and "1=2" give the default, not 1.
const IniCase kIniCases[] = {
    {"One", "[KVTX]\nKVTX_YUV444_FLAG=1\n", "KVTX", "KVTX_YUV444_FLAG", 1},
    {"Zero", "[KVTX]\nKVTX_YUV444_FLAG=0\n", "KVTX", "KVTX_YUV444_FLAG", 0},
    {"Two", "[KVTX]\nKVTX_YUV444_FLAG=2\n", "KVTX", "KVTX_YUV444_FLAG", 2},
    {"Negative", "[KVTX]\nKVTX_YUV444_FLAG=-5\n", "KVTX", "KVTX_YUV444_FLAG", -5},
    {"PlusSign", "[s]\nk=+12\n", "s", "k", 12},
    {"Int32Limits", "[s]\nlow=-2147483648\nhigh=2147483647\n", "s", "low", INT32_MIN},
    {"AboveInt32", "[s]\nk=2147483648\n", "s", "k", kDefault},
    {"BelowInt32", "[s]\nk=-2147483649\n", "s", "k", kDefault},
    {"ManyDigits", "[s]\nk=99999999999999999999999\n", "s", "k", kDefault},
    {"NotANumber", "[s]\nk=yes\n", "s", "k", kDefault},
    {"TrailingJunk", "[s]\nk=1x\n", "s", "k", kDefault},
    {"InlineComment", "[s]\nk=1 ; on\n", "s", "k", kDefault},
    {"EmptyValue", "[s]\nk=\n", "s", "k", kDefault},
    {"SignOnly", "[s]\nk=-\n", "s", "k", kDefault},
    {"MissingSection", "[other]\nk=1\n", "s", "k", kDefault},
    {"MissingKey", "[s]\nother=1\n", "s", "k", kDefault},
    {"KeyBeforeAnySection", "k=1\n[s]\n", "s", "k", kDefault},
    {"KeyInLaterSectionOnly", "[s]\na=1\n[t]\nk=3\n", "s", "k", kDefault},
    {"SectionAgainLater", "[s]\na=1\n[t]\nk=3\n[s]\nk=4\n", "s", "k", 4},
    {"FirstOccurrenceWins", "[s]\nk=1\nk=2\n", "s", "k", 1},
    {"NamesIgnoreCase", "[kvtx]\nkvtx_yuv444_flag=1\n", "KVTX", "KVTX_YUV444_FLAG", 1},
    {"BlanksAroundEverything", "  [ s ]  \n\t k \t=\t 7 \t\n", "s", "k", 7},
    {"SemicolonComment", "[s]\n;k=1\nk=2\n", "s", "k", 2},
    {"HashComment", "[s]\n  # k=1\nk=3\n", "s", "k", 3},
    {"CommentedSection", ";[s]\nk=1\n", "s", "k", kDefault},
    {"CrLfLineEnds", "[s]\r\nother=5\r\nk=1\r\n", "s", "k", 1},
    {"NoFinalLineEnd", "[s]\nk=9", "s", "k", 9},
    {"ByteOrderMark", "\xEF\xBB\xBF[s]\nk=6\n", "s", "k", 6},
    {"UnclosedHeaderLeavesSection", "[s]\n[t\nk=1\n", "s", "k", kDefault},
    {"EqualsInValue", "[s]\nk=1=2\n", "s", "k", kDefault},
    {"EmptyFile", "", "s", "k", kDefault},
};

// The fixture base supplies the folder and Write, the interface supplies GetParam.
class IniCaseTest : public IniFileTest, public testing::WithParamInterface<IniCase> {};

TEST_P(IniCaseTest, ValueOrDefault) {
    const IniCase& c = GetParam();
    const std::string path = Write("case.ini", c.text);
    EXPECT_EQ(IniGetInt(c.section, c.key, kDefault, path.c_str()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Format, IniCaseTest, testing::ValuesIn(kIniCases),
                         [](const testing::TestParamInfo<IniCase>& testCase) {
                             // The label becomes part of the test's name, so labels must be unique
                             // and made of letters, digits or underscores.
                             return testCase.param.label;
                         });

// Files larger than the reader's first buffer: the value line before it ends, across its end
// and far behind it. The padding is one comment line of the given length.
TEST_F(IniFileTest, LargeFilesAreReadWhole) {
    // Has to match the reader's own buffer size, or the cases around it no longer meet the
    // boundary.
    constexpr size_t kFirstBuffer = 8192;
    const std::string head = "[s]\n";
    for (const size_t valueAt : {size_t{100}, kFirstBuffer - 2, kFirstBuffer, size_t{300 * 1024}}) {
        // The 2 stands for the semicolon and the line end, so "k=5" starts exactly at valueAt: for
        // 100, 4 + 1 + 94 + 1 bytes come before it. At 8190 the "k=" fills the buffer's last two
        // bytes and the 5 falls behind it.
        const std::string padding = ";" + std::string(valueAt - head.size() - 2, 'x') + "\n";
        const std::string path = Write("large.ini", head + padding + "k=5\nz=6\n");
        EXPECT_EQ(IniGetInt("s", "k", kDefault, path.c_str()), 5) << "value at " << valueAt;
        EXPECT_EQ(IniGetInt("s", "z", kDefault, path.c_str()), 6) << "value at " << valueAt;
    }
}

TEST_F(IniFileTest, MissingFileGivesDefault) {
    const std::string path = (m_folder / "absent.ini").string();
    EXPECT_EQ(IniGetInt("s", "k", kDefault, path.c_str()), kDefault);
}

// On Linux a folder can be opened for reading and fails only when read, so this reaches a
// different failure than a missing file.
TEST_F(IniFileTest, FolderGivesDefault) {
    EXPECT_EQ(IniGetInt("s", "k", kDefault, m_folder.string().c_str()), kDefault);
}

TEST_F(IniFileTest, NullArgumentsGiveDefault) {
    // The file does hold the key, so a default below can only come from the null argument.
    const std::string path = Write("case.ini", "[s]\nk=1\n");
    EXPECT_EQ(IniGetInt(nullptr, "k", kDefault, path.c_str()), kDefault);
    EXPECT_EQ(IniGetInt("s", nullptr, kDefault, path.c_str()), kDefault);
    EXPECT_EQ(IniGetInt("s", "k", kDefault, nullptr), kDefault);
}

TEST_F(IniFileTest, EditOfTheFileCountsFromTheNextCall) {
    const std::string path = Write("case.ini", "[s]\nk=1\n");
    EXPECT_EQ(IniGetInt("s", "k", kDefault, path.c_str()), 1);
    // The new text has the same length as the old, so a reader that judged a change by file size
    // alone would still answer 1.
    Write("case.ini", "[s]\nk=0\n");
    EXPECT_EQ(IniGetInt("s", "k", kDefault, path.c_str()), 0);
}

}  // namespace

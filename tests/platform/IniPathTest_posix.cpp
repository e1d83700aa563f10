// Ini paths on Linux: Windows drive paths are read from the drive folders under
// $VPLATFORM_ROOT (default $HOME/.vplatform); other paths are read as they are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "ChildProcess.h"
#include "VIni.h"

namespace {

namespace fs = std::filesystem;

// Restores an environment variable when the test ends.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_previous = old;
        }
        testsupport::SetEnvironmentValue(name, value);
    }
    ~ScopedVariable() {
        testsupport::SetEnvironmentValue(m_name, m_previous ? m_previous->c_str() : nullptr);
    }

private:
    const char* m_name;
    std::optional<std::string> m_previous;
};

enum class Root { Set, Empty, Unset };

struct PathCase {
    const char* label;
    std::string givenPath;  // "{folder}" stands for the test's folder
    Root root;
    const char* fileInFolder;  // where the file must be for the read to find it
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.label; }

const PathCase kPathCases[] = {
    {"ModulePath", "C:\\Program Files\\Velmor\\KVTServer\\kvtx.ini", Root::Set,
     "root/drive_c/Program Files/Velmor/KVTServer/kvtx.ini"},
    {"LowerCaseDriveAndSlashes", "d:/x/y.ini", Root::Set, "root/drive_d/x/y.ini"},
    {"UpperCaseDriveLetterLowered", "E:\\e.ini", Root::Set, "root/drive_e/e.ini"},
    {"RootUnsetUsesHome", "C:\\a.ini", Root::Unset, "home/.vplatform/drive_c/a.ini"},
    {"RootEmptyUsesHome", "C:\\a.ini", Root::Empty, "home/.vplatform/drive_c/a.ini"},
    {"PosixPathAsGiven", "{folder}/plain.ini", Root::Set, "plain.ini"},
    {"DriveRelativeNotMapped", "{folder}/C:rel.ini", Root::Set, "C:rel.ini"},
};

class IniPathTest : public testing::TestWithParam<PathCase> {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() /
                   ("vplatform_inipath_" + std::to_string(testsupport::CurrentProcessId()));
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path m_folder;
};

TEST_P(IniPathTest, DrivePathsAreReadFromDriveFolders) {
    const PathCase& c = GetParam();
    const std::string root = (m_folder / "root").string();
    ScopedVariable rootVariable("VPLATFORM_ROOT", c.root == Root::Set     ? root.c_str()
                                                  : c.root == Root::Empty ? ""
                                                                          : nullptr);
    ScopedVariable home("HOME", (m_folder / "home").string().c_str());

    const fs::path file = m_folder / c.fileInFolder;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "[KVTX]\nKVTX_YUV444_FLAG=1\n";

    std::string given = c.givenPath;
    if (const size_t at = given.find("{folder}"); at != std::string::npos) {
        given.replace(at, 8, m_folder.string());
    }
    EXPECT_EQ(IniGetInt("KVTX", "KVTX_YUV444_FLAG", -1, given.c_str()), 1) << given;
}

INSTANTIATE_TEST_SUITE_P(Paths, IniPathTest, testing::ValuesIn(kPathCases),
                         [](const testing::TestParamInfo<PathCase>& testCase) {
                             return testCase.param.label;
                         });

// A mapped path beyond the system's limit names no file that could be read: the reader gives
// the default, without writing past its path buffer (which the sanitizer builds would catch).
TEST(IniPathLimitTest, DrivePathTooLongToMapGivesDefault) {
    const std::string root = "/" + std::string(5000, 'r');
    ScopedVariable rootVariable("VPLATFORM_ROOT", root.c_str());
    EXPECT_EQ(IniGetInt("KVTX", "KVTX_YUV444_FLAG", -1, "C:\\a.ini"), -1);
}

}  // namespace

// The host library's loading of a module by path: each way a library can fall short of the
// module gives its own result and a line that names the library and the cause, and leaves
// nothing open; the built module loads, registers its callback and unloads.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "HostRecords.h"
#include "LoadedModule.h"
#include "ModuleLibrary.h"
#include "OrvaneProtocol.h"

namespace integration {
namespace {

using orvane_hostlib::HostRecords;
using orvane_hostlib::LoadedModule;
using orvane_hostlib::ModuleLibrary;
using orvane_hostlib::OpenResult;

// A library beside this executable, where the build puts the module and the stubs.
std::string Beside(const std::string& fileName) {
    const std::string module = ModuleLibrary::DefaultPath();
    return module.substr(0, module.find_last_of("\\/") + 1) + fileName;
}

// Names the test by the case's label, in place of the case's bytes.
template <typename Case>
std::string LabelOf(const testing::TestParamInfo<Case>& info) {
    return info.param.label;
}

struct OpenCase {
    const char* label;
    const char* fileName;
    OpenResult result;
    const char* errorAfterPath;  // what the error says after the library's path, but for a load
};
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.label; }

class LoadedModuleOpenTest : public testing::TestWithParam<OpenCase> {};

TEST_P(LoadedModuleOpenTest, EachShortfallHasItsResultAndLeavesNothingOpen) {
    const std::string path = Beside(GetParam().fileName);
    LoadedModule module;
    std::string error;
    EXPECT_EQ(module.Open(path, error), GetParam().result);
    EXPECT_FALSE(module.IsOpen());
    if (GetParam().result == OpenResult::LibraryLoad) {
        // Then the system's reason, which differs between systems.
        const std::string prefix = "cannot load the module library " + path + ": ";
        EXPECT_EQ(error.substr(0, prefix.size()), prefix);
        EXPECT_GT(error.size(), prefix.size());
    } else {
        EXPECT_EQ(error, path + GetParam().errorAfterPath);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, LoadedModuleOpenTest,
    testing::Values(OpenCase{"Missing", "no-such-module-library", OpenResult::LibraryLoad, ""},
                    OpenCase{"NoLoadEntry", STUB_NO_LOAD_FILE, OpenResult::NoLoadEntry,
                             " does not export " VORVANE_LOAD_SYMBOL},
                    OpenCase{"NoUnloadEntry", STUB_NO_UNLOAD_FILE, OpenResult::NoUnloadEntry,
                             " does not export " VORVANE_UNLOAD_SYMBOL}),
    LabelOf<OpenCase>);

struct LoadCase {
    const char* label;
    const char* fileName;
    const char* errorAfterPath;
};
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.label; }

class LoadedModuleLoadTest : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadedModuleLoadTest, ALoadThatFailsOrRegistersNothingClosesTheLibrary) {
    const std::string path = Beside(GetParam().fileName);
    HostRecords records;
    LoadedModule module;
    EXPECT_EQ(module.OpenAndLoad(path, records.Context()), path + GetParam().errorAfterPath);
    EXPECT_FALSE(module.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, LoadedModuleLoadTest,
    testing::Values(LoadCase{"LoadFails", STUB_LOAD_FAILS_FILE,
                             ": " VORVANE_LOAD_SYMBOL " returned -10000"},
                    LoadCase{"NoCallback", STUB_NO_CALLBACK_FILE,
                             ": " VORVANE_LOAD_SYMBOL " registered no message callback"}),
    LabelOf<LoadCase>);

TEST(LoadedModuleTest, TheBuiltModuleRegistersItsCallbackAndUnloads) {
    HostRecords records;
    LoadedModule module;
    ASSERT_EQ(module.OpenAndLoad(ModuleLibrary::DefaultPath(), records.Context()), "");
    EXPECT_TRUE(module.IsOpen());
    EXPECT_NE(records.Context().msgCallback, nullptr);
    EXPECT_EQ(module.Unload(records.Context()), V_OK);
    module.Close();
    EXPECT_FALSE(module.IsOpen());
}

}  // namespace
}  // namespace integration

// Every test program of the plug-in keeps its settings files in a folder of
// its own: instances save at their stop, and no test may read what another
// process (or the user) saved.  The folder is emptied before each test, so
// a test run after others in one process starts as it does alone.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "tests/support/temp_dir.h"

namespace {

class EmptyBeforeEachTest : public ::testing::EmptyTestEventListener {
public:
    explicit EmptyBeforeEachTest(const std::string& folder) : folder_(folder) {}
    void OnTestStart(const ::testing::TestInfo&) override {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder_, ec))
            std::filesystem::remove_all(entry.path(), ec);
    }

private:
    std::string folder_;
};

struct PrivateConfig {
    PrivateConfig() {
        if (!folder.ok()) return;
        ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
        ::testing::UnitTest::GetInstance()->listeners().Append(new EmptyBeforeEachTest(folder.path()));
    }
    brevant::testing::TempDir folder{"brevant-vst-config"};
};

const PrivateConfig privateConfig;

}  // namespace

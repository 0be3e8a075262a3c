// Switching front-end mode on.
#include <gtest/gtest.h>

#include "io/front_end_output.h"
#include "runtime/frontend.h"

namespace {

// The check runs in a child process, so the mode, listener and path it installs never reach other
// tests in this binary. The child reports through its exit code, 0 when all three checks hold and
// 2 otherwise. A null path has to read back as ".".
TEST(FrontEndOutput, InstallSetsFlagListenerAndResultPath) {
    EXPECT_EXIT(
        {
            bool off = front_end_mode() == 0 && aux_output_listener() == nullptr;
            install_front_end_output(nullptr);
            bool dot = front_end_mode() == 1 && aux_output_listener() != nullptr &&
                       std::string(result_path()) == ".";
            std::string given = "/tmp/results";
            install_front_end_output(given.c_str());
            given = "changed";  // the path is copied
            bool kept = std::string(result_path()) == "/tmp/results";
            notify_finish();  // reaches the installed listener without failing
            std::exit(off && dot && kept ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace

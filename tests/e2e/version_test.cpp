// The tools name the project's version: --version prints one line and exits 0, --help shows it
// on stdout (where a pager or grep finds it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "tests/support/paths.h"

namespace {

// Result of one tool run: the exit status, or -1 when the process did not end through a normal
// exit, and the full text written to stdout and to stderr.
struct ToolRun {
    int status;
    std::string out, err;
};

// Runs the built tool through the shell with stdin from /dev/null, so a tool that waits for input
// ends at once instead of hanging. Both streams go to fixed scratch files that each call
// overwrites and then reads back, so runs must not overlap.
ToolRun run_tool(const std::string& tool, const std::string& arguments) {
    const std::string out = test_support::scratch_path("version_stdout.txt");
    const std::string err = test_support::scratch_path("version_stderr.txt");
    const std::string command =
        test_support::binary_path(tool) + " " + arguments + " >" + out + " 2>" + err + " </dev/null";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test_support::read_file(out), test_support::read_file(err)};
}

struct Tool {
    const char* path;
    const char* name;
};

// Each entry pairs the path given to binary_path with the program name expected at the start of
// its version line.
constexpr Tool TOOLS[] = {{"tools/brusk-wav", "brusk-wav"}, {"tools/brusk-capture", "brusk-capture"}};

TEST(ToolVersion, VersionIsOneLineOnStdoutAndHelpShowsIt) {
    for (const Tool& tool : TOOLS) {
        SCOPED_TRACE(tool.name);
        const std::string line = std::string(tool.name) + " " + BRUSK_VERSION + "\n";
        const ToolRun version = run_tool(tool.path, "--version");
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, line);
        EXPECT_EQ(version.err, "");
        const ToolRun help = run_tool(tool.path, "--help");
        EXPECT_EQ(help.status, 0);
        // A position of 0 means the help text starts with the exact version line, newline
        // included.
        EXPECT_EQ(help.out.find(line), 0u) << help.out;
        EXPECT_EQ(help.err, "");
    }
}

}  // namespace

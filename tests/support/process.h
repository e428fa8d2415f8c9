#pragma once
// Starting the real programs from the end-to-end tests: one fork and exec with the child's
// environment, standard streams and last-moment set-up (limits, ignored signals) said up front.
#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

// Starts argv[0] (a path, or a name looked up on PATH) with the rest as its arguments and
// returns its pid. `environment` holds NAME=VALUE to set and plain NAME to unset. Standard input
// is /dev/null; standard output is /dev/null unless `stdout_fd` is an open descriptor for it;
// standard error goes to `stderr_path`, or stays the test's own when it is empty. `before_exec`
// runs in the child just before the program replaces it.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
            int stdout_fd = -1, const std::string& stderr_path = "/dev/null", void (*before_exec)() = nullptr);

// For `before_exec`: runs the program with an ordinary user's rights (nobody's) when the tests
// run as root, so that a read-only folder is read-only to it.
void as_ordinary_user();
// Whether that user can reach and run `program` (every folder on its way open to others); when
// the tests do not run as root it is their own user, and true.
bool ordinary_user_can_run(const std::string& program);

}  // namespace test_support

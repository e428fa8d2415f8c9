// The demo takes no command line and always ends with status 0.
#include "platform/process.h"
#include "shell/driver.h"
#include "shell/picture_fit.h"

#if defined(__ELF__)
// First of all, before the libraries' own start-up code: right after the loader, an end asked
// for at any moment of the start is an end.
[[gnu::used, gnu::section(".preinit_array")]] static void (*const prepare_first)() = platform::prepare_process;
#endif

int main() {
    platform::prepare_process();  // where there is no earlier place; once only
    shell::prepare_frame = shell::fit_picture_to_window;
    return shell::run_demo();
}

// The demo takes no command line and always ends with status 0.
#include "platform/process.h"
#include "shell/driver.h"

int main() {
    platform::prepare_process();  // first: an end asked for at any moment of the start is an end
    return shell::run_demo();
}

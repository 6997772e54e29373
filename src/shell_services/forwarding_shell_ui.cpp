/*
 * Gives the windowless UI its process exit, which calls std::exit.
 */
#include "shell_services/forwarding_shell_ui.h"

#include <cstdlib>

namespace velkin::shell {

void NoWindowsUi::exit_process(int code) {
    std::exit(code);
}

}  // namespace velkin::shell

// The table of commands the frontend calls, one registration function per
// group of commands.
#pragma once

#include "desktop/shell/commands.h"

namespace velloran_desktop {

// Every command of the program.
void add_commands(shell::CommandTable& table);

void add_job_commands(shell::CommandTable& table);
void add_status_commands(shell::CommandTable& table);
void add_onboarding_commands(shell::CommandTable& table);
void add_settings_commands(shell::CommandTable& table);
void add_update_commands(shell::CommandTable& table);
void add_provider_commands(shell::CommandTable& table);

}  // namespace velloran_desktop

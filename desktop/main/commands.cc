/*
 * Fills one command table by calling each group's registration function in turn.
 */
#include "desktop/main/commands.h"

namespace velloran_desktop {

void add_commands(shell::CommandTable& table) {
  add_job_commands(table);
  add_status_commands(table);
  add_onboarding_commands(table);
  add_settings_commands(table);
  add_update_commands(table);
  add_provider_commands(table);
}

}  // namespace velloran_desktop

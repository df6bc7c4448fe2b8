// Subcommands of kivtool register themselves with a static KivtoolCommand.
#pragma once

struct KivtoolCommand {
  // argv[0] is the subcommand's name; returns the exit code.
  using Run = int (*)(int argc, char** argv);
  KivtoolCommand(const char* name, const char* usage, Run run);
};

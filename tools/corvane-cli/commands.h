#pragma once

#include <QStringList>

// corvane-cli's subcommands: each parses its arguments, calls the core and prints through CliOutput.
// Returns the exit status: 0 all done, 1 some device failed, 2 bad usage or input.
int runCorvaneCli(const QStringList &arguments);

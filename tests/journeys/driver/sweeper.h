#pragma once
// What a journey leaves on the machine goes however its process ends: the
// process's folder (copies of the program, the simulator's key, the works
// made) and the shared blocks of the programs it starts. A journey that
// ends well removes them itself; one that ctest ends at its time-out is
// killed with everything below it (SIGKILL, no chance to clean up), and
// one ended by a signal or a crash does not get that far either.
//
// So a small program of the driver's (sweeper/sweeper_main.cpp), started
// at the first of these calls outside the journey's process tree, is told
// through a pipe what to remove, and removes it once the pipe's last
// writer has gone: the journey's process and the programs it started,
// however they went. Nothing else holds the pipe (its end here is closed
// in every program the journey starts).

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace aro::journey {

// Removed, with everything in it, once the journey has gone.
void sweep_folder(const std::filesystem::path& folder);
// A shared block ("/name") removed once the journey and its programs have
// gone.
void sweep_block(const std::string& name);
// A program the journey started: the sweeper waits (bounded) until it has
// gone too before it removes anything.
void sweep_after_process(pid_t pid);

}  // namespace aro::journey

#pragma once
// A stand-in for kro-game: a shell script that writes its arguments, its
// working folder, KRO_FROM_LAUNCHER and a line to standard error, reads one
// line of input and echoes it, then waits while the file named by
// KRO_FAKE_WAIT is missing and ends with KRO_FAKE_EXIT (or by the signal
// KRO_FAKE_SIGNAL).

#include <sys/stat.h>

#include <filesystem>

#include "temp_dir.hpp"

namespace kro_launcher::testing {

inline std::filesystem::path write_fake_program(const std::filesystem::path& folder, std::string_view name = "kro-game") {
    const std::filesystem::path program = folder / name;
    write_file(program,
               "#!/bin/sh\n"
               "echo \"args:$*\"\n"
               "echo \"cwd:$(pwd)\"\n"
               "echo \"from launcher:${KRO_FROM_LAUNCHER-unset}\"\n"
               "echo \"to errors\" >&2\n"
               "if read -r line; then echo \"input:$line\"; else echo \"input:none\"; fi\n"
               "if [ -n \"$KRO_FAKE_WAIT\" ]; then\n"
               "  n=0; while [ ! -e \"$KRO_FAKE_WAIT\" ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n+1)); done\n"
               "fi\n"
               "if [ -n \"$KRO_FAKE_SIGNAL\" ]; then kill -$KRO_FAKE_SIGNAL $$; fi\n"
               "exit ${KRO_FAKE_EXIT:-0}\n");
    ::chmod(program.c_str(), 0755);
    return program;
}

}  // namespace kro_launcher::testing

#pragma once
// Lines a command makes before it knows where they go (its standard output
// and standard error, written once it ends). Each added line stays one line:
// a line feed inside it leaves escaped, never as a line of its own, so a
// name or a server's text in it cannot start a line of its own making.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kro_os/print.hpp"

namespace kro_os::print {

struct Lines {
    std::vector<std::string> lines;

    // One line, formatted with {fmt}; the text carries no line feed.
    template <typename... Args>
    void add(fmt::format_string<Args...> format, Args&&... args) {
        lines.push_back(fmt::format(format, std::forward<Args>(args)...));
    }
    // The program's own text of several lines (a usage text, a list it
    // made and checked): one line for each line feed it holds.
    void own(std::string_view text);
    // The lines as they leave: each as file_line gives it.
    std::string text() const;
    bool empty() const { return lines.empty(); }
};

void write_lines(Stream stream, const Lines& lines);

}  // namespace kro_os::print

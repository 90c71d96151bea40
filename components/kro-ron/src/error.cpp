/*
 * Writes an error as its message, after `line:column` or, when the end differs from the start, a
 * range.
 */
#include "kro_ron/error.hpp"

namespace kro_ron {

std::string Error::to_string() const {
    if (!start) return message;
    if (end && *end != *start) {
        return fmt::format("{}:{}-{}:{}: {}", start->line, start->column, end->line, end->column,
                           message);
    }
    return fmt::format("{}:{}: {}", start->line, start->column, message);
}

}  // namespace kro_ron

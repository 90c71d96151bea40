#pragma once
// The reading of field i of a record, by the kind of the i-th member given.

#include <cstddef>

#include "kro_launcher/store/json_read.hpp"

namespace kro_launcher::detail {

template <class... Members>
ReadStatus read_nth(JsonReader& r, std::size_t i, Members&... members) {
    ReadStatus status;
    std::size_t k = 0;
    ((k++ == i ? (status = read_value(r, members), 0) : 0), ...);
    return status;
}

}  // namespace kro_launcher::detail

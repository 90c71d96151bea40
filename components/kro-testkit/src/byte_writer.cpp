#include "kro_testkit/byte_writer.hpp"

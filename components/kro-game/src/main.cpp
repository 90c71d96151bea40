/*
 * Runs the program on its arguments, then exits with 0.
 */
#include "kro_game/entry/dispatch.hpp"
#include "kro_game/base/fatal.hpp"

int main(int argc, char** argv) {
    kro_game::run_main(argc, argv);
    kro_game::exit_now(0);
}

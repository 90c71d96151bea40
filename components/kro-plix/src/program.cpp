// The command programs of animated sprites.

#include <bit>
#include <numbers>

#include "kro_plix/layer.hpp"

namespace kro_plix {

namespace {

constexpr std::uint16_t FRAME_COUNT = 196, FRAME = 200, PC = 208, WAIT = 212, REGISTERS = 216, LOOP_START = 232,
                        LOOP_COUNT = 236, SCALE_X = 264, SCALE_Y = 268, ANGLE = 272;
constexpr std::uint32_t TICK_MS = 41;
// Ends the step of a program that jumps in circles without waiting; PC is kept, so the next step
// goes on from there.
constexpr std::uint32_t MAX_COMMANDS = 65536;

float as_float(std::uint32_t v) { return std::bit_cast<float>(v); }
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
std::int8_t signed_byte(std::uint32_t b) { return static_cast<std::int8_t>(static_cast<std::uint8_t>(b)); }

}  // namespace

// Counts down a pending wait, then runs commands until one waits or stops, the program ends or the
// cap is reached. All state lives in the object's properties, so a program resumes where it left
// off.
void step_program(LayerObject& o) {
    const std::uint32_t wait = o.property(WAIT);
    // The low 16 bits are read as signed, so a wait of 32768 or more does not hold the program.
    if (static_cast<std::int16_t>(static_cast<std::uint16_t>(wait)) > 0) {
        // A wait of 100 goes to 59, then 18, and the third call runs commands; what is left of the
        // last tick is not credited to the next wait.
        if (wait > TICK_MS) {
            o.set_property(WAIT, (wait - TICK_MS) & 0xFFFF);
            return;
        }
        o.set_property(WAIT, 0);
    }
    for (std::uint32_t n = 0; n < MAX_COMMANDS; ++n) {
        const std::uint32_t pc = o.property(PC);
        if (pc >= o.program.size()) return;
        const std::uint32_t word = o.program[pc];
        // PC moves on before the command runs, so a jump can simply overwrite it.
        o.set_property(PC, pc + 1);
        const std::uint32_t opcode = word >> 24;
        const std::uint32_t b = (word >> 16) & 0xFF;
        // The operand's low byte comes first: word 0x022C0100 is opcode 2 with b = 44 and v = 1 *
        // 256 + 44 = 300.
        const std::uint32_t v = ((word >> 8) & 0xFF) * 256 + b;
        // Values 0 to 3 of b give 216 to 228; 4 would already be LOOP_START.
        const auto reg = static_cast<std::uint16_t>(REGISTERS + 4 * b);
        switch (opcode) {
            // PC goes back onto this command, so every later step stops here too until PC is
            // changed.
            case 0: o.set_property(PC, pc); return;
            case 1: o.set_property(FRAME, b); break;
            case 2: o.set_property(WAIT, v); return;
            // Saves the place after this command, to which opcode 4 with the same register jumps
            // back.
            case 3: o.set_property(reg, pc + 1); break;
            case 4: o.set_property(PC, o.property(reg)); break;
            case 5:
                // 255 stands for the frames still to go: 10 frames at frame 3 gives 7.
                o.set_property(LOOP_COUNT, b == 255 ? o.property(FRAME_COUNT) - o.property(FRAME) : b);
                o.set_property(LOOP_START, pc + 1);
                break;
            case 6: {
                // Tested after the body has run, so a count of 2 runs it three times. There is one
                // count and one start, so an inner loop overwrites the outer one's.
                const std::uint32_t count = o.property(LOOP_COUNT) & 0xFF;
                if (count != 0) {
                    o.set_property(LOOP_COUNT, count - 1);
                    o.set_property(PC, o.property(LOOP_START));
                }
                break;
            }
            case 7: o.set_property(256, o.property(256) + static_cast<std::uint32_t>(signed_byte(b))); break;
            case 8: o.set_property(260, o.property(260) + static_cast<std::uint32_t>(signed_byte(b))); break;
            case 9: {
                const std::uint32_t frame = o.property(FRAME);
                const std::uint32_t count = o.property(FRAME_COUNT);
                const std::uint32_t next = (frame + b) & 0xFF;
                std::uint32_t out;
                // Sums of 128 to 255 count as negative and give frame 0; a sum past the end holds
                // the last frame. With 10 frames, 8 + 3 gives 9.
                if (static_cast<std::int8_t>(next) < 0) out = 0;
                else if (next < count) out = next;
                else out = (count - 1) & 0xFF;  // no frame count: 255
                o.set_property(FRAME, out);
                break;
            }
            case 10: o.set_property(242, (o.property(242) + v) & 0xFFFF); break;
            case 11: o.set_property(244, (o.property(244) + v) & 0xFFFF); break;
            case 12: o.set_property(256, v); break;
            case 13: o.set_property(260, v); break;
            case 14: o.set_property(246, v); break;
            case 15: o.set_property(248, v); break;
            // Hundredths: 100 is a scale of 1.0, and the byte reaches from -1.28 to 1.27.
            case 16: o.set_property(SCALE_X, bits(signed_byte(b) * 0.01f)); break;
            case 17: o.set_property(SCALE_Y, bits(signed_byte(b) * 0.01f)); break;
            case 18: o.set_property(SCALE_X, bits(as_float(o.property(SCALE_X)) + signed_byte(b) * 0.01f)); break;
            case 19: o.set_property(SCALE_Y, bits(as_float(o.property(SCALE_Y)) + signed_byte(b) * 0.01f)); break;
            case 20: {
                const auto degrees = static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
                o.set_property(ANGLE, bits(static_cast<float>(degrees) * std::numbers::pi_v<float> / 180.0f));
                break;
            }
            case 21: {
                const auto degrees = static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
                double a = static_cast<double>(as_float(o.property(ANGLE))) +
                           static_cast<double>(degrees) * std::numbers::pi / 180.0;
                // One correction is enough for a turn of up to 360 degrees either way from an
                // angle already within one turn.
                if (a > 2.0 * std::numbers::pi) a -= 2.0 * std::numbers::pi;
                else if (a < 0.0) a += 2.0 * std::numbers::pi;
                o.set_property(ANGLE, bits(static_cast<float>(a)));
                break;
            }
            default: break;
        }
    }
}

}  // namespace kro_plix

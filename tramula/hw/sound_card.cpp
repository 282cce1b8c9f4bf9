// The Sound Blaster card: the jumper parser, the DSP's reset and commands, the mixer, the end of a block.
#include "sound_card.h"

namespace tramula {

// Splits the text on blanks and reads each field as a letter and a number; jumpers is written only
// after all three fields have passed, so any failure leaves it as it was. Example: "A2a0" reads 2,
// then 2*16+10 = 42, then 42*16 = 672 = 0x2A0.
bool parse_card_jumpers(std::string_view text, CardJumpers& jumpers) {
    CardJumpers found;
    bool base = false, irq = false, dma = false;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        // A field runs to the next blank or to the end; blanks before, between and after fields
        // are skipped above.
        std::size_t end = text.find(' ', i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view field = text.substr(i, end - i);
        i = end;
        if (field.size() < 2) return false;
        std::string_view digits = field.substr(1);
        unsigned value = 0;
        for (char c : digits) {
            // The port is hex, in either case, as DOS users wrote it.
            const bool hex = field[0] == 'A';
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (hex && c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (hex && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                    : -1;
            if (d < 0) return false;
            value = value * (field[0] == 'A' ? 16 : 10) + static_cast<unsigned>(d);
            // Stopping above 0xFFFF keeps a long run of digits from overflowing value.
            if (value > 0xFFFF) return false;
        }
        // A field given twice leaves the card's setting in doubt.
        switch (field[0]) {
            case 'A':
                // 0x2A0 passes; 0x330 lies past 0x2F0 and 0x221 is no multiple of 16, so both
                // fail.
                if (base || value < 0x200 || value > 0x2F0 || value % 16) return false;
                found.base = static_cast<std::uint16_t>(value), base = true;
                break;
            case 'I':
                if (irq || value > 7) return false;
                found.irq = static_cast<int>(value), irq = true;
                break;
            case 'D':
                if (dma || value > 3) return false;
                found.dma = static_cast<int>(value), dma = true;
                break;
            default: return false;
        }
    }
    if (!base || !irq || !dma) return false;
    jumpers = found;
    return true;
}

namespace sound_card {
namespace {

// Used by reset and by a write to the mixer reset register; input_setting at 0 makes line_gain
// return 0.
void mixer_defaults(SoundCard& card) {
    card.mixer.fill(0);  // microphone as the source, every level down
}

// Runs when the last parameter byte arrives, then clears command and bytes_expected so the next
// byte written is taken as a new command.
Event command_complete(SoundCard& card) {
    Event event = Event::none;
    switch (card.command) {
        case set_time_constant:
            card.time_constant = card.bytes[0];
            break;
        case adc_single_cycle:
            // Length minus one, low byte first: 0xFF then 0x7C gives 0x7CFF + 1 = 32000 samples;
            // in 32 bits, 0xFFFF + 1 does not wrap to 0.
            card.adc_remaining = (static_cast<std::uint32_t>(card.bytes[1]) << 8 | card.bytes[0]) + 1;
            card.adc_running = true;
            event = Event::adc_started;
            break;
        default:
            break;
    }
    card.command = 0;
    card.bytes_expected = 0;
    return event;
}

// Only set_time_constant and adc_single_cycle take parameter bytes, so any other byte is a whole
// command, and a parameter byte equal to a command code is still stored as data.
Event dsp_take(SoundCard& card, std::uint8_t value) {
    if (card.in_reset) return Event::none;
    if (card.bytes_expected > 0) {
        card.bytes[static_cast<std::size_t>(card.bytes_got++)] = value;
        if (card.bytes_got == card.bytes_expected) return command_complete(card);
        return Event::none;
    }
    card.command = value;
    card.bytes_got = 0;
    switch (value) {
        case set_time_constant: card.bytes_expected = 1; break;
        case adc_single_cycle: card.bytes_expected = 2; break;
        case halt_dma: card.adc_running = false; break;
        case continue_dma: card.adc_running = card.adc_remaining > 0; break;
        default: break;  // commands we do not model
    }
    return Event::none;
}

}  // namespace

// Assigning a fresh SoundCard wipes every field, fault and samples_lost included, so a wanted
// fault must be set after this call.
void reset(SoundCard& card, const CardJumpers& jumpers) {
    card = SoundCard{};
    card.jumpers = jumpers;
    mixer_defaults(card);
}

std::uint8_t read(SoundCard& card, std::uint16_t offset) {
    switch (offset) {
        case mixer_data: return card.mixer[card.mixer_index];
        case dsp_read_data:
            card.data_available = false;
            return card.read_data;
        case dsp_write: return static_cast<std::uint8_t>(~status_bit);  // write buffer never busy
        case dsp_read_status:
            card.irq_asserted = false;
            return card.data_available ? 0xFF : static_cast<std::uint8_t>(~status_bit);
        default: return 0xFF;
    }
}

Event write(SoundCard& card, std::uint16_t offset, std::uint8_t value) {
    switch (offset) {
        case mixer_address: card.mixer_index = value; break;
        case mixer_data:
            if (card.mixer_index == mixer_reset) mixer_defaults(card);
            else card.mixer[card.mixer_index] = value;
            break;
        case dsp_reset:
            // Bit 0 up holds the DSP in reset; its fall lets it out with its answer ready.
            if (value & 1) {
                card.in_reset = true;
                card.adc_running = false;
                card.data_available = false;
            } else if (card.in_reset) {
                card.in_reset = false;
                // A half-sent command is dropped while adc_remaining is kept, so continue_dma can
                // resume the block.
                card.command = 0;
                card.bytes_expected = 0;
                // never_ready leaves the status bit clear though read_data still holds the answer;
                // wrong_answer shows a byte waiting, but it is 0x00.
                card.data_available = card.fault != CardFault::never_ready;
                card.read_data = card.fault == CardFault::wrong_answer ? 0x00 : ready_answer;
            }
            break;
        case dsp_write: return dsp_take(card, value);
        default: break;
    }
    return Event::none;
}

float line_gain(const SoundCard& card) {
    if (((card.mixer[input_setting] >> 1) & 3) != 3) return 0.0f;
    const int left = card.mixer[line_level] >> 4, right = card.mixer[line_level] & 0x0F;
    // Each nibble is 0..15, so the sum over 30 runs from 0 to 1: 0xFF gives 1.0, 0x88 gives 16/30,
    // 0xF0 gives 0.5.
    return static_cast<float>(left + right) / 30.0f;
}

bool sample_taken(SoundCard& card) {
    // Meant for a running block: length bytes 0x02, 0x00 set the count to 3, so the third call
    // returns true.
    if (--card.adc_remaining != 0) return false;
    card.adc_running = false;
    return true;
}

bool assert_irq(SoundCard& card) {
    if (card.irq_asserted) return false;
    card.irq_asserted = true;
    return true;
}

}  // namespace sound_card
}  // namespace tramula

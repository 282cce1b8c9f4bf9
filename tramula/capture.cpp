// Capture flow: settings from BLASTER, the dialogue, the block loop converting and writing each block, the end.
#include "capture.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "card_driver.h"
#include "tap_file.h"
#include "errors.h"
#include "hw/time_constant.h"
#include "platform.h"
#include "texts.h"

namespace tramula {
namespace {

constexpr std::uint16_t lowest_speed = 550, highest_speed = 8000;
constexpr int idle_slice_ms = 20;  // how often the wait looks at the keyboard and for a signal

// A signal handler can reach nothing but a variable like this one.
volatile sig_atomic_t stop_signal = 0;

void on_stop_signal(int sig) { stop_signal = sig; }

// A signal that was ignored when the program started (nohup, a background job) stays ignored.
void catch_stop_signal(int sig, struct sigaction& saved) {
    struct sigaction action{};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    if (sigaction(sig, nullptr, &saved) == 0 && saved.sa_handler != SIG_IGN) sigaction(sig, &action, nullptr);
}

void catch_stop_signals(Tramula& t) {
    catch_stop_signal(SIGINT, t.saved_int);
    catch_stop_signal(SIGTERM, t.saved_term);
}

void release_stop_signals(Tramula& t) {
    sigaction(SIGINT, &t.saved_int, nullptr);
    sigaction(SIGTERM, &t.saved_term, nullptr);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// DOS function 0x0B's stand-in: a key at the console, or the end of a file played as the tape. The
// end of piped answers counts as a key for a live line, so that a piped live recording ends when its
// answers do; a file played as the tape ends at its own end.
bool key_is_waiting(Tramula& t) {
    if (console::key_waiting(t.con) || machine_input_ended(*t.machine)) return true;
    return !t.con.is_terminal && t.con.at_end && t.machine->line.source && t.machine->line.source->realtime();
}

enum class Wait { block, no_block, signal, input_lost };

// Waits for the handler's flag. A key press does not end the wait, since the block being recorded
// still goes into the file. The card's silence is measured in the audio that the line has carried,
// not by the clock: a card on another line or channel than BLASTER names has had a block's worth
// of audio and a second more without signalling, however fast or late the source delivers it.
Wait wait_for_block(Tramula& t) {
    using Clock = std::chrono::steady_clock;
    Machine& m = *t.machine;
    const double rate = card_rate(t.time_constant);
    const std::uint64_t silent_after = capture_block_length + static_cast<std::uint64_t>(rate);
    const auto block_time = std::chrono::microseconds(std::int64_t{capture_block_length} * sample_period_us(t.time_constant));
    const std::uint64_t heard_at_start = m.line.produced;
    bool key_seen = false;
    Clock::time_point key_time;
    std::uint64_t heard_at_key = 0;
    for (;;) {
        if (t.block_ready) return Wait::block;
        if (stop_signal) return Wait::signal;
        machine_idle(m, idle_slice_ms);
        if (t.block_ready) return Wait::block;
        if (m.line.source->lost(t.lost_reason)) return Wait::input_lost;
        display_level(t.display, m.line.meter);
        if (m.line.produced - heard_at_start > silent_after) return Wait::no_block;
        if (!key_seen && key_is_waiting(t)) {
            key_seen = true;
            key_time = Clock::now();
            heard_at_key = m.line.produced;
        }
        // A live line that has brought less than a second of audio in a block's time and a
        // second after the key has stopped delivering: nothing more is coming.
        if (key_seen && Clock::now() - key_time > block_time + std::chrono::seconds(1) &&
            m.line.produced - heard_at_key < static_cast<std::uint64_t>(rate)) {
            t.lost_reason = texts::input_stalled;
            return Wait::input_lost;
        }
    }
}

// After "no detectada": what BLASTER said and where the card answers, so that the two can be made to agree.
void report_card_mismatch(const Tramula& t, const char* format, const char* blaster) {
    const CardJumpers& card = t.machine->card.jumpers;
    char jumpers[32];
    std::snprintf(jumpers, sizeof jumpers, texts::card_jumpers, static_cast<unsigned>(card.base), card.irq, card.dma);
    const char* setting = std::getenv("TRAMULA_CARD");
    const char* from = setting && *setting ? "TRAMULA_CARD" : texts::card_by_default;
    std::string reason;
    if (blaster) {
        const int n = std::snprintf(nullptr, 0, format, blaster, jumpers, from);
        reason.resize(static_cast<std::size_t>(n) + 1);
        std::snprintf(reason.data(), reason.size(), format, blaster, jumpers, from);
    } else {
        const int n = std::snprintf(nullptr, 0, format, jumpers, from);
        reason.resize(static_cast<std::size_t>(n) + 1);
        std::snprintf(reason.data(), reason.size(), format, jumpers, from);
    }
    reason.pop_back();
    console::report_error(reason.c_str());
}

// Why the SMP may not be opened under its name, or nullptr: it would overwrite the tape being
// played or be overwritten by the port log at the end.
const char* output_refusal(const Tramula& t) {
    const int input = t.machine->line.source ? t.machine->line.source->file_descriptor() : -1;
    if (input >= 0 && console::names_open_file(t.file_name.c_str(), input)) return texts::smp_is_input;
    if (names_same_file(t.file_name, t.port_log)) return texts::smp_is_port_log;
    return nullptr;
}

// The file holds whole blocks only: a block cut short by a full disk comes off again.
void write_block(Tramula& t, std::span<const std::uint8_t> block) {
    const int error = tape::append_whole(fileno(t.output.get()), block);
    if (error != 0) {
        console::report_error(error);
        t.write_failed = true;
    } else {
        t.saved_bytes += static_cast<std::uint32_t>(block.size());
    }
}

// A stopped recording says what it kept: on the terminal beside the dialogue, on standard error when
// the dialogue goes to a pipe, which must hold the dialogue alone.
void report_interrupted(const Tramula& t) {
    const unsigned long blocks = t.saved_bytes / capture_block_length;
    std::fflush(stdout);
    std::fprintf(t.display.on ? stdout : stderr, texts::interrupted, static_cast<unsigned long>(t.saved_bytes), blocks,
                 blocks == 1 ? texts::one_block : texts::blocks, t.file_name.c_str());
}

}  // namespace

int parse_blaster(std::string_view value, Tramula& t) {
    if (value.size() < 10 || !is_digit(value[2]) || !is_digit(value[6]) || !is_digit(value[9])) return -1;
    const int irq = value[6] - '0', dma = value[9] - '0';
    if (irq > 7 || dma > 3) return -1;
    t.card_base = static_cast<std::uint16_t>(16 * static_cast<signed char>(value[2]) - 256);
    t.card_irq = static_cast<std::int16_t>(irq);
    t.card_dma = static_cast<std::int16_t>(dma);
    return 0;
}

void compute_sample_rate(Tramula& t) {
    t.sample_rate = static_cast<std::uint16_t>(static_cast<std::uint32_t>(t.read_speed * 11111.0 / 1500.0));
    t.time_constant = time_constant_for(t.sample_rate);
}

std::uint16_t real_speed(std::uint8_t time_constant) {
    return static_cast<std::uint16_t>(card_rate(time_constant) / 11111.0 * 1500.0);
}

void convert_block(std::span<std::uint8_t> block) {
    for (std::uint8_t& b : block) b = static_cast<std::uint8_t>(b + 0x80);
}

void print_banner() { std::printf("%s", texts::banner); }

bool read_card_settings(Tramula& t) {
    const char* blaster = std::getenv("BLASTER");
    if (!blaster || parse_blaster(blaster, t) != 0) {
        std::printf("%s", texts::not_detected);
        report_card_mismatch(t, blaster ? texts::blaster_malformed : texts::blaster_unset, blaster);
        return false;
    }
    return true;
}

bool find_card(Tramula& t) {
    derive_ports(t);
    if (detect_card(t) != 0) {
        std::printf("%s", texts::not_detected);
        report_card_mismatch(t, texts::blaster_mismatch, std::getenv("BLASTER"));
        return false;
    }
    std::printf(texts::detected, static_cast<unsigned>(t.card_base), static_cast<unsigned>(t.card_irq),
                static_cast<unsigned>(t.card_dma));
    return true;
}

void choose_speed(Tramula& t) {
    std::printf(texts::speed_question, static_cast<unsigned>(t.read_speed));
    const int key = console::read_key(t.con, true);
    std::printf("\n");
    if (key != 'S' && key != 's') return;
    for (;;) {
        std::printf("%s", texts::speed_prompt);
        std::uint32_t typed = 0;
        const console::NumberResult r = console::read_unsigned(t.con, typed);
        if (r == console::NumberResult::end_of_input) {
            // Nobody is left to answer: keep the speed that stands if it is valid, else the default.
            if (t.read_speed < lowest_speed || t.read_speed > highest_speed) t.read_speed = default_read_speed;
            break;
        }
        if (r == console::NumberResult::not_a_number) continue;
        // A number beyond 16 bits is out of range, not wrapped into it.
        t.read_speed = static_cast<std::uint16_t>(typed > 0xFFFF ? 0xFFFF : typed);
        if (t.read_speed >= lowest_speed && t.read_speed <= highest_speed) break;
    }
    compute_sample_rate(t);
    std::printf(texts::real_speed, static_cast<unsigned>(real_speed(t.time_constant)));
}

bool open_output(Tramula& t) {
    std::printf("%s", texts::file_prompt);
    t.file_name = console::read_word(t.con);
    const char* refusal = output_refusal(t);
    // A name with a null byte in it would open another, shorter name.
    const bool whole_name = t.file_name.find('\0') == std::string::npos;
    if (!refusal && whole_name) t.output.reset(std::fopen(t.file_name.c_str(), "wb"));
    if (!t.output) {
        const int error = whole_name ? errno : EINVAL;
        std::printf("%s", texts::open_failed);
        if (refusal) console::report_error(refusal);
        else console::report_file_error(t.file_name, error);
        // The log would then overwrite the file named for the recording: nothing is written.
        if (refusal == texts::smp_is_port_log) {
            t.port_log.clear();
            t.machine->logging = false;
        }
        return false;
    }
    // Emptied once; from here on the blocks are appended, each in one write, as tape records are.
    const int flags = fcntl(fileno(t.output.get()), F_GETFL);
    if (flags >= 0) fcntl(fileno(t.output.get()), F_SETFL, flags | O_APPEND);
    return true;
}

bool allocate_buffer(Tramula& t) {
    std::uint16_t segment = 0;
    if (dos_allocate(t.machine->dos, buffer_paragraphs, segment) != 0) {
        std::printf("%s", texts::no_memory);
        return false;
    }
    t.capture_buffer = segment;
    t.buffer_allocated = true;
    t.current_half = segment;
    t.half_toggle = 0;
    t.block_ready = 0;
    return true;
}

void wait_start_key(Tramula& t) {
    std::printf("%s", texts::start_key);
    Machine& m = *t.machine;
    display_start(t.display, card_rate(t.time_constant), &m.line.marks, &m.line.clock, &line_input_channel_use(m.line));
    // At a terminal, a live line's level shows while the user sets the deck's volume.
    if (t.display.on && m.line.source->realtime()) {
        while (!console::key_waiting(t.con)) {
            machine_idle(m, idle_slice_ms);
            display_level(t.display, m.line.meter);
        }
        display_clear(t.display);
    }
    console::read_key(t.con, false);
}

void begin_recording(Tramula& t) {
    Machine& m = *t.machine;
    disable_interrupts(m);
    install_handler(t);
    set_time_constant(t);
    unmask_irq(t);
    halt_dma(t);
    program_dma(t, t.current_half);
    start_block(t);
    enable_interrupts(m);
}

void start_capture(Tramula& t) {
    catch_stop_signals(t);
    begin_recording(t);
    std::printf("%s", texts::reading);
}

LoopEnd run_block_loop(Tramula& t) {
    std::uint16_t block_address = 0;
    bool block_pending = false, stop_requested = false;
    std::uint16_t lost_reported = 0;
    for (;;) {
        if (block_pending) {
            auto block = dos_memory(t.machine->dos, block_address, capture_block_length);
            convert_block(block);
            t.total_bytes += capture_block_length;
            char progress[64];
            std::snprintf(progress, sizeof progress, texts::progress, static_cast<unsigned long>(t.total_bytes));
            display_progress(t.display, progress, t.machine->line.meter);
            write_block(t, block);
            display_samples(t.display, std::span(reinterpret_cast<const std::int8_t*>(block.data()), block.size()),
                            t.machine->line.meter);
            block_pending = false;
        }
        block_address = t.current_half;
        if (stop_requested) return LoopEnd::key;
        switch (wait_for_block(t)) {
            case Wait::block: break;
            case Wait::no_block: return LoopEnd::card_silent;
            case Wait::signal: return LoopEnd::signal;
            case Wait::input_lost: return LoopEnd::input_lost;
        }
        t.block_ready = 0;
        block_pending = true;
        if (t.blocks_lost != lost_reported) {
            display_clear(t.display);
            std::fflush(stdout);
            std::fprintf(stderr, texts::block_lost, static_cast<unsigned>(static_cast<std::uint16_t>(t.blocks_lost - lost_reported)));
            lost_reported = t.blocks_lost;
        }
        if (key_is_waiting(t)) stop_requested = true;
    }
}

int finish_capture(Tramula& t, LoopEnd end) {
    // A lost block cannot happen while each wait ends with one block; should it, the file has a seam.
    int status = t.write_failed || t.blocks_lost != 0 ? 1 : 0;
    display_clear(t.display);
    if (end == LoopEnd::signal) {
        std::printf("\n");
    } else {
        display_last_block(t.display);
        std::printf("%s", texts::completed);
    }
    end_capture(t);
    release_stop_signals(t);
    if (end != LoopEnd::signal) display_summary(t.display);
    if (end == LoopEnd::card_silent) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s", texts::card_silent);
        status = 1;
    }
    if (end == LoopEnd::input_lost) {
        std::fflush(stdout);
        std::fprintf(stderr, texts::input_lost, t.lost_reason.c_str());
        status = 1;
    }
    if (const int error = console::close_file(t.output); error != 0) {
        console::report_error(error);
        status = 1;
    }
    if (end == LoopEnd::signal) report_interrupted(t);
    if (t.buffer_allocated) {
        dos_free(t.machine->dos, t.capture_buffer);
        t.buffer_allocated = false;
    }
    std::fflush(stdout);
    console::restore_terminal();
    return status;
}

void leave_on_signal() {
    if (!stop_signal) return;
    std::fflush(nullptr);
    raise(stop_signal);
}

}  // namespace tramula

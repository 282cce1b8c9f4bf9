// The block monitor: the samples written to the SMP decoded as they come, each block listed as it ends.
#include "block_monitor.h"

#include <cstdio>

#include "block_listing.h"
#include "texts.h"

namespace tramula {

void monitor_start(BlockMonitor& m, double sample_rate) {
    m.block_buffer.assign(decoder::longest_block + 1, 0);
    decoder::decoder_reset(m.decoder, m.block_buffer);
    m.sample_rate = sample_rate;
    m.blocks = 0;
    m.failed = 0;
    m.block_from = m.searched_to = 0;
}

namespace {

void count_block(BlockMonitor& m) {
    ++m.blocks;
    if (m.decoder.block_xor != 0) ++m.failed;
    m.block_from = m.searched_to;
    m.searched_to = m.decoder.block_end;
}

}  // namespace

std::size_t monitor_feed(BlockMonitor& m, std::span<const std::int8_t> samples, bool& ended) {
    std::size_t taken = 0;
    ended = false;
    while (taken < samples.size() && !ended) {
        decoder::Event event = decoder::Event::none;
        taken += decoder::decoder_feed(m.decoder, samples.subspan(taken), event);
        ended = event == decoder::Event::block_ended;
    }
    if (ended) count_block(m);
    return taken;
}

bool monitor_finish(BlockMonitor& m) {
    const bool ended = decoder::decoder_finish(m.decoder) == decoder::Event::block_ended;
    if (ended) count_block(m);
    return ended;
}

std::string block_line(const BlockMonitor& m) {
    const decoder::TapeDecoder& d = m.decoder;
    const std::span<const std::uint8_t> block(m.block_buffer.data(), d.tape_block_length);
    char what[40];
    if (d.tape_block_length == tape::header_block_length) {
        const std::uint8_t type = block[1];
        char name[11] = {};
        for (int i = 0; i < 10; ++i) name[i] = tape::printable_char(block[2 + i]);
        std::snprintf(what, sizeof what, texts::monitor_header,
                      type < tape::flag_type ? tape::tape_type_names[type] : tape::unknown_type_name, name);
    } else {
        std::snprintf(what, sizeof what, texts::monitor_data, static_cast<unsigned>(block[0]));
    }
    // The recording is stretched by the correction and by the deck's own speed error: the tape's
    // clock takes both back out, so that a block is found at the same place on any deck.
    const std::span<const ClockPoint> clock = m.clock ? std::span(*m.clock) : std::span<const ClockPoint>();
    const std::span<const SpeedMark> marks = m.marks ? std::span(*m.marks) : std::span<const SpeedMark>();
    const auto tenths = static_cast<std::uint64_t>(tape_time(clock, marks, d.pilot_start) * 10.0 / m.sample_rate);
    double mean = decoder::pilot_mean_length(d);
    ChannelUse channels = m.channels ? *m.channels : ChannelUse{};
    // The line input's sample counts match the recording's: the card takes every sample it makes.
    if (m.marks)
        for (const SpeedMark& mark : *m.marks)
            if (mark.at >= m.block_from && mark.at <= d.data_start) mean = mark.pilot_cycle, channels = mark.channels;
    const double pilot_hz = mean > 0 ? m.sample_rate / mean : 0.0;
    char used[32];
    const std::string_view use = channel_use_text(channels, used);
    char line[200];
    std::snprintf(line, sizeof line, texts::monitor_block, static_cast<unsigned>(tenths / 600),
                  static_cast<unsigned>(tenths / 10 % 60), static_cast<unsigned>(tenths % 10), what,
                  static_cast<unsigned>(d.tape_block_length), d.block_xor == 0 ? texts::monitor_good : texts::monitor_bad,
                  pilot_hz, pilot_hz * 100.0 / standard_pilot_hz);
    std::string text = line;
    if (!use.empty()) text.insert(text.size() - 1, std::string("  ") + std::string(use));
    return text;
}

std::string summary_line(const BlockMonitor& m) {
    char line[100];
    std::snprintf(line, sizeof line, texts::monitor_summary, static_cast<unsigned>(m.blocks), static_cast<unsigned>(m.failed));
    return line;
}

}  // namespace tramula

// What a tape program says when its input ends.
#include "input_summary.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "texts.h"

namespace tape {

OtherFormat recognise_other_format(int fd) {
    std::array<char, 12> head{};
    const ssize_t got = pread(fd, head.data(), head.size(), 0);
    if (got < 4) return OtherFormat::none;
    const auto starts = [&](const char* magic, std::size_t at = 0) {
        const std::size_t length = std::strlen(magic);
        return static_cast<std::size_t>(got) >= at + length && std::memcmp(head.data() + at, magic, length) == 0;
    };
    // RIFF/WAVE and its 64-bit forms; FLAC; Ogg (Vorbis, Opus, FLAC in Ogg); a TZX's own signature.
    if ((starts("RIFF") || starts("RF64") || starts("BW64")) && starts("WAVE", 8)) return OtherFormat::wav;
    if (starts("fLaC")) return OtherFormat::flac;
    if (starts("OggS")) return OtherFormat::ogg;
    if (starts("ZXTape!\x1A")) return OtherFormat::tzx;
    return OtherFormat::none;
}

void print_input_summary(const InputSummary& summary, Reader reader) {
    std::FILE* out = isatty(STDOUT_FILENO) ? stdout : stderr;
    if (out == stderr) {
        std::fflush(stdout);  // the dialogue so far comes first when both go to one place
    } else {
        std::fputc('\n', out);  // a line apart from the dialogue's last
    }
    if (summary.other != OtherFormat::none) {
        const char* kind = texts::format_names[static_cast<std::size_t>(summary.other)];
        const char* own = reader == Reader::brimolt ? texts::smp_name : texts::tap_name;
        std::fprintf(out, texts::looks_like, kind, own);
        // quendar reads a TZX itself, so only brimolt is ever given one to turn away.
        if (summary.other == OtherFormat::tzx) {
            if (reader == Reader::brimolt) std::fputs(texts::read_tzx, out);
        } else {
            std::fputs(texts::read_audio, out);
        }
    }
    if (summary.blocks == 0) {
        std::fputs(texts::no_blocks, out);
    } else {
        std::fprintf(out, texts::blocks_found, static_cast<unsigned>(summary.blocks), static_cast<unsigned>(summary.failed));
    }
    std::fflush(out);
}

}  // namespace tape

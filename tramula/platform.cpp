// The machine's set-up from the environment: card jumpers, line filter and speed, sample source, port log.
#include "platform.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <filesystem>

#include "errors.h"
#include "texts.h"

namespace tramula {

// Each of TRAMULA_CARD, TRAMULA_FILTER, TRAMULA_SPEED and TRAMULA_CHANNEL keeps its default when
// unset or empty; the first malformed one prints its message and returns false before the machine
// is touched.
bool set_up_machine(Machine& m, std::string& log_path) {
    CardJumpers jumpers;
    const char* card = std::getenv("TRAMULA_CARD");
    if (card && *card && !parse_card_jumpers(card, jumpers)) {
        std::fprintf(stderr, texts::bad_card_setting, card);
        return false;
    }
    FilterSetting filter;
    filter.automatic = true;
    const char* filter_text = std::getenv("TRAMULA_FILTER");
    if (filter_text && *filter_text && !parse_filter_setting(filter_text, filter)) {
        std::fprintf(stderr, texts::bad_filter_setting, filter_text);
        return false;
    }
    bool speed_on = true;
    const char* speed_text = std::getenv("TRAMULA_SPEED");
    if (speed_text && *speed_text && !parse_speed_setting(speed_text, speed_on)) {
        std::fprintf(stderr, texts::bad_speed_setting, speed_text);
        return false;
    }
    ChannelSetting channels = ChannelSetting::automatic;
    const char* channel_text = std::getenv("TRAMULA_CHANNEL");
    if (channel_text && *channel_text && !parse_channel_setting(channel_text, channels)) {
        std::fprintf(stderr, texts::bad_channel_setting, channel_text);
        return false;
    }
    // The machine starts with no sample source; open_line_source connects one later.
    machine_reset(m, jumpers, nullptr, filter, speed_on);
    m.line.mixer.setting = channels;
    const char* log = std::getenv("TRAMULA_PORT_LOG");
    log_path = log ? log : "";
    // Port writes are logged only when TRAMULA_PORT_LOG is set and not empty.
    m.logging = !log_path.empty();
    return true;
}

namespace {

// A name that can only be meant as a file: a path, or an audio file's extension.
bool looks_like_file(std::string_view name) {
    // Any slash makes the name a path, whatever its extension.
    if (name.find('/') != std::string_view::npos) return true;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string extension(name.substr(dot + 1));
    // The extension is lowered first, so "SIDE.WAV" gives "wav" and counts as a file; a name
    // without a dot is never one.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* known : {"wav", "flac", "ogg", "oga", "opus", "mp3", "aif", "aiff", "au", "snd", "raw", "voc", "w64", "caf"})
        if (extension == known) return true;
    return false;
}

}  // namespace

bool open_line_source(Machine& m) {
    const char* input = std::getenv("TRAMULA_INPUT");
    const std::string name = input ? input : "";
    std::string error;
    std::error_code ignored;
    // An existing name always opens as a file, whatever it looks like; an error from the existence
    // test counts as absent.
    if (!name.empty() && std::filesystem::exists(name, ignored)) {
        m.line.source = open_file_source(name, error);
        if (!m.line.source) {
            // Flushing standard output first keeps earlier output ahead of the error message.
            std::fflush(stdout);
            std::fprintf(stderr, texts::input_file_unreadable, name.c_str(), error.c_str());
            return false;
        }
        return true;
    }
    // A missing file-like name is reported as missing instead of being tried as a device name.
    if (looks_like_file(name)) {
        std::fflush(stdout);
        std::fprintf(stderr, texts::input_file_missing, name.c_str());
        return false;
    }
    // An empty name asks for the default input device.
    m.line.source = open_device_source(name, error);
    if (!m.line.source) {
        std::fflush(stdout);
        std::fprintf(stderr, texts::no_audio_input, name.empty() ? texts::default_input : name.c_str(), error.c_str());
        return false;
    }
    return true;
}

bool check_port_log(Machine& m, std::string& log_path) {
    const int input = m.line.source ? m.line.source->file_descriptor() : -1;
    // Nothing is checked without a log path or when the source has no file descriptor (a negative
    // one).
    if (log_path.empty() || input < 0 || !console::names_open_file(log_path.c_str(), input)) return true;
    console::report_error(texts::port_log_is_input);
    log_path.clear();
    // Clearing the path keeps power_off from opening the tape's file for writing.
    m.logging = false;
    return false;
}

bool names_same_file(const std::string& name, const std::string& other) {
    if (name.empty() || other.empty()) return false;
    struct stat a{}, b{};
    // A device such as /dev/null takes both outputs without harm.
    if (::stat(name.c_str(), &a) == 0 && ::stat(other.c_str(), &b) == 0)
        return S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    // One is still to be made: the same path once the directories and links on the way are resolved.
    std::error_code e1, e2;
    // weakly_canonical resolves the existing part of each path; any error on either side gives
    // false.
    const auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(name, e1), e1);
    const auto q = std::filesystem::weakly_canonical(std::filesystem::absolute(other, e2), e2);
    return !e1 && !e2 && p == q;
}

bool power_off(Machine& m, const std::string& log_path) {
    // The source goes first, stopping its input before the log is written.
    m.line.source.reset();
    if (log_path.empty()) return true;
    std::FILE* f = std::fopen(log_path.c_str(), "w");
    if (!f) {
        console::report_error(errno);
        return false;
    }
    int error = 0;
    for (const PortWrite& w : m.port_log) {
        // Each write is one line in hex, so port 0x22C with value 0xD0 gives "22C D0".
        if (std::fprintf(f, "%03X %02X\n", w.port, w.value) < 0) {
            error = errno;
            break;
        }
    }
    // A close error counts only when no write failed first, so the first error is reported.
    if (std::fclose(f) != 0 && error == 0) error = errno;
    if (error != 0) console::report_error(error);
    return error == 0;
}

}  // namespace tramula

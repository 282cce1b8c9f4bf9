// The signals that can feed the virtual card's line input: an audio file, or the machine's audio capture.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace tramula {

// A signal in -1..1 at the source's own rate: frames of one or more channels, interleaved.
struct SampleSource {
    virtual ~SampleSource() = default;
    virtual double rate() const = 0;
    virtual std::size_t channels() const { return 1; }
    // Which of the channels are the left and the right, when there are two or more.
    virtual std::size_t left_channel() const { return 0; }
    virtual std::size_t right_channel() const { return 1; }
    // True when the signal arrives in real time (a tape playing), false when it can be read at will.
    virtual bool realtime() const = 0;
    // Puts up to out.size() / channels() frames into out and returns how many. A real-time source waits at most
    // wait_ms for the first one and returns 0 when none came; any other source returns 0 only at its end.
    virtual std::size_t read(std::span<float> out, int wait_ms) = 0;
    // The card starts sampling: a real-time source forgets what arrived before, so that the
    // recording begins with what arrives after the start key.
    virtual void start() {}
    // A real-time source that can deliver no more (the audio server went away); why, for the user.
    virtual bool lost(std::string& why) const {
        static_cast<void>(why);
        return false;
    }
    // The open file the signal is read from, so that no output of the run overwrites it; -1 for none.
    virtual int file_descriptor() const { return -1; }
};

// An audio file of any format libsndfile reads, any rate, all its channels (the first two taken as
// the left and the right).
std::unique_ptr<SampleSource> open_file_source(const std::string& path, std::string& error);

// The machine's audio capture (PulseAudio); device empty for the default input. It takes the
// source's own channels, as its channel map names them, so that the server mixes nothing. It listens from
// the moment it opens, so that the level can be shown before the recording starts and the server
// never holds audio from before the start key.
std::unique_ptr<SampleSource> open_device_source(const std::string& device, std::string& error);

}  // namespace tramula

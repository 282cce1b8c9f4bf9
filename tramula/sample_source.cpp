// Sample sources: audio files through libsndfile, the default input device through PulseAudio.
#include "sample_source.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>
#include <sndfile.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "texts.h"

namespace tramula {
namespace {

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

struct FileSource final : SampleSource {
    int fd = -1;  // ours: libsndfile is told to leave it open, whether its open succeeds or not
    std::unique_ptr<SNDFILE, SndfileCloser> file;
    SF_INFO info{};

    ~FileSource() override {
        file.reset();
        if (fd >= 0) ::close(fd);
    }

    double rate() const override { return info.samplerate; }
    std::size_t channels() const override { return static_cast<std::size_t>(info.channels); }
    bool realtime() const override { return false; }
    int file_descriptor() const override { return fd; }

    std::size_t read(std::span<float> out, int) override {
        return static_cast<std::size_t>(sf_readf_float(file.get(), out.data(), static_cast<sf_count_t>(out.size() / channels())));
    }
};

struct PulseCloser {
    void operator()(pa_simple* s) const { pa_simple_free(s); }
};

// PulseAudio's blocking read runs in a thread of its own, so that the tape goes on playing into the
// queue while the program converts and writes a block; the card takes the queue when the CPU waits.
//
// While the program does not run (Ctrl-Z, SIGSTOP, a machine too busy to schedule it) the audio server
// holds the tape's audio for it, up to its record buffer; the reader then catches up. What the server
// could not hold is missing from the stream without a mark, so the reader watches for it: the
// stream's audio must keep pace with the clock. Past a stall the queue hands out nothing recorded after
// the stall's start until the stream has caught up; if the catch-up leaves audio missing, the stream is
// cut where the stall began and the line is lost, so that no recording ever holds a silent seam.
struct DeviceSource final : SampleSource {
    using Clock = std::chrono::steady_clock;
    static constexpr int device_rate = 44100;
    static constexpr std::size_t chunk = device_rate / 100;           // 10 ms per read
    static constexpr std::size_t queue_limit = device_rate * 60;      // a minute of backlog at most
    static constexpr std::uint64_t no_hold = UINT64_MAX;
    // A read that waited at least this long found the stream caught up with the tape; one that took
    // longer than a stall (or came that long after the previous one) met a program that did not run.
    static constexpr auto live_wait = std::chrono::milliseconds(4);
    static constexpr auto stall = std::chrono::milliseconds(500);
    // Audio missing once caught up, beyond the stream's own latency (which moves by far less), and
    // how long the stream must have kept pace to tell a loss from a backlog still arriving.
    static constexpr double loss_seconds = 0.25;
    static constexpr auto loss_proof = std::chrono::milliseconds(1000);

    std::unique_ptr<pa_simple, PulseCloser> stream;
    std::thread reader;
    mutable std::mutex lock;
    std::condition_variable arrived;
    std::size_t channel_count = 1, left = 0, right = 1;
    // Under the lock: the queue (frames of channel_count samples), and stream positions in frames
    // since the stream opened.
    std::deque<float> queue;
    std::uint64_t queue_start = 0;   // position of the queue's first frame
    std::uint64_t received = 0;      // frames the stream has brought
    std::uint64_t hold_at = no_hold; // nothing from here on is handed out (a stall under watch, or the cut)
    bool started = false;
    bool cut = false;                // hold_at is final: the stream lost audio there
    std::string cut_why;
    std::atomic<bool> stopping{false};
    std::atomic<bool> gone{false};
    std::string gone_why;  // written once, before gone is set

    // The reader's own: the pace of the stream against the clock.
    Clock::time_point opened = Clock::now();
    Clock::time_point last_read = opened;
    double usual_lag = 0;            // seconds the stream runs behind the clock when caught up
    bool lag_known = false;
    Clock::time_point paced_since{}; // since when every read waited for its audio, while under watch
    bool pacing = false;

    ~DeviceSource() override {
        stopping = true;
        if (reader.joinable()) reader.join();
    }

    double rate() const override { return device_rate; }
    std::size_t channels() const override { return channel_count; }
    std::size_t left_channel() const override { return left; }
    std::size_t right_channel() const override { return right; }
    bool realtime() const override { return true; }

    std::size_t queued() const { return queue.size() / channel_count; }

    void start() override {
        std::lock_guard<std::mutex> hold(lock);
        queue_start += queued();
        queue.clear();
        started = true;
    }

    // Frames that may be handed out now.
    std::size_t deliverable() const {
        if (hold_at <= queue_start) return 0;
        return static_cast<std::size_t>(std::min<std::uint64_t>(queued(), hold_at - queue_start));
    }

    bool lost(std::string& why) const override {
        std::lock_guard<std::mutex> hold(lock);
        if (deliverable() > 0) return false;  // what came before the end is still to be recorded
        if (cut) {
            why = cut_why;
            return true;
        }
        if (!gone) return false;
        why = gone_why;
        return true;
    }

    // After each read, under the lock, before its frames join the queue.
    void watch_pace(Clock::time_point asked, Clock::time_point now) {
        const bool stalled = now - last_read > stall;
        const bool live = !stalled && now - asked >= live_wait;
        last_read = now;
        const double lag = std::chrono::duration<double>(now - opened).count() - static_cast<double>(received + chunk) / device_rate;
        if (!started) {
            if (live) usual_lag = lag, lag_known = true;
            return;
        }
        if (hold_at == no_hold && (stalled || (live && lag_known && lag > usual_lag + loss_seconds))) {
            // What came before this read is the tape as it played; what follows waits for the verdict.
            hold_at = received;
            pacing = false;
            return;
        }
        if (hold_at == no_hold) {
            if (live) usual_lag = lag, lag_known = true;  // follows the slow drift of the two clocks
            return;
        }
        if (!live) {
            pacing = false;  // a backlog is still coming in
            return;
        }
        if (!lag_known || lag <= usual_lag + loss_seconds) {
            hold_at = no_hold;  // caught up with nothing missing
            usual_lag = lag, lag_known = true;
            return;
        }
        if (!pacing) {
            pacing = true;
            paced_since = now;
        } else if (now - paced_since >= loss_proof) {
            cut = true;
            char why[160];
            std::snprintf(why, sizeof why, texts::audio_dropped, lag - usual_lag);
            cut_why = why;
        }
    }

    void listen() {
        std::vector<std::int16_t> buffer(chunk * channel_count);
        while (!stopping) {
            int error = 0;
            const Clock::time_point asked = Clock::now();
            if (pa_simple_read(stream.get(), buffer.data(), buffer.size() * sizeof(std::int16_t), &error) < 0) {
                // The server went away: nothing more will come on this stream.
                gone_why = pa_strerror(error);
                gone = true;
                std::lock_guard<std::mutex> hold(lock);
                arrived.notify_one();
                return;
            }
            const Clock::time_point now = Clock::now();
            std::lock_guard<std::mutex> hold(lock);
            if (!cut) watch_pace(asked, now);
            if (started && !cut && queued() + chunk > queue_limit) {
                // The program has fallen a minute behind the tape: the queue keeps what it has.
                cut = true;
                hold_at = std::min(hold_at, received);
                cut_why = texts::queue_overrun;
            }
            if (!cut) {
                for (std::int16_t v : buffer) queue.push_back(static_cast<float>(v) / 32768.0f);
                if (queued() > queue_limit) {
                    // Before the recording only the level is wanted: the oldest goes.
                    const std::size_t drop = queued() - queue_limit;
                    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(drop * channel_count));
                    queue_start += drop;
                }
            }
            received += chunk;
            arrived.notify_one();
        }
    }

    std::size_t read(std::span<float> out, int wait_ms) override {
        std::unique_lock<std::mutex> hold(lock);
        if (deliverable() == 0 && wait_ms > 0)
            arrived.wait_for(hold, std::chrono::milliseconds(wait_ms), [this] { return deliverable() > 0 || gone || cut; });
        std::size_t n = std::min(out.size() / channel_count, deliverable());
        std::copy_n(queue.begin(), n * channel_count, out.begin());
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n * channel_count));
        queue_start += n;
        return n;
    }
};


// The source's own channel map, asked of the server before the stream opens (the simple API takes a
// map but cannot tell one). False when the server cannot say: the stream then asks for mono, as a
// source of one channel is read.
bool source_channel_map(const std::string& device, pa_channel_map& map) {
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return false;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "tramula");
    struct Query {
        pa_channel_map* map;
        bool done = false, found = false;
    } query{&map};
    bool ok = context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    pa_operation* operation = nullptr;
    while (ok && !query.done) {
        if (pa_mainloop_iterate(loop, 1, nullptr) < 0) break;
        const pa_context_state_t state = pa_context_get_state(context);
        if (!PA_CONTEXT_IS_GOOD(state)) break;
        if (state != PA_CONTEXT_READY || operation) continue;
        operation = pa_context_get_source_info_by_name(
            context, device.empty() ? "@DEFAULT_SOURCE@" : device.c_str(),
            [](pa_context*, const pa_source_info* info, int eol, void* data) {
                auto* q = static_cast<Query*>(data);
                if (eol != 0) {
                    q->done = true;
                } else if (info && !q->found) {
                    *q->map = info->channel_map;
                    q->found = true;
                }
            },
            &query);
        if (!operation) break;
    }
    if (operation) pa_operation_unref(operation);
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return query.found && pa_channel_map_valid(&map);
}

// The map's left and right channels; the first two when it names neither.
void choose_left_right(const pa_channel_map& map, std::size_t& left, std::size_t& right) {
    left = 0;
    right = 1;
    bool have_left = false, have_right = false;
    for (std::size_t i = 0; i < map.channels; ++i) {
        const pa_channel_position_t p = map.map[i];
        if (!have_left && (p == PA_CHANNEL_POSITION_FRONT_LEFT || p == PA_CHANNEL_POSITION_LEFT)) left = i, have_left = true;
        if (!have_right && (p == PA_CHANNEL_POSITION_FRONT_RIGHT || p == PA_CHANNEL_POSITION_RIGHT)) right = i, have_right = true;
    }
    if (left == right) left = 0, right = 1;
}

}  // namespace

std::unique_ptr<SampleSource> open_file_source(const std::string& path, std::string& error) {
    auto source = std::make_unique<FileSource>();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    source->fd = fd;
    source->file.reset(sf_open_fd(fd, SFM_READ, &source->info, SF_FALSE));
    if (!source->file) {
        error = sf_strerror(nullptr);
        return nullptr;
    }
    if (source->info.channels < 1 || source->info.samplerate < 1) {
        error = "no audio in the file";
        return nullptr;
    }
    return source;
}

std::unique_ptr<SampleSource> open_device_source(const std::string& device, std::string& error) {
    auto source = std::make_unique<DeviceSource>();
    // 16 bits carry the line well past the card's 8 and let the server hold twice as long a stall
    // as floats would in its largest record buffer (4 MiB: 47 s of tape), which -1 asks for.
    pa_sample_spec format{PA_SAMPLE_S16NE, DeviceSource::device_rate, 1};
    pa_channel_map map{};
    const bool several = source_channel_map(device, map) && map.channels > 1;
    if (several) {
        format.channels = map.channels;
        source->channel_count = map.channels;
        choose_left_right(map, source->left, source->right);
    }
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(DeviceSource::chunk * format.channels * sizeof(std::int16_t));
    int code = 0;
    source->stream.reset(pa_simple_new(nullptr, "tramula", PA_STREAM_RECORD, device.empty() ? nullptr : device.c_str(),
                                       "cassette line input", &format, several ? &map : nullptr, &attributes, &code));
    if (!source->stream) {
        error = pa_strerror(code);
        return nullptr;
    }
    DeviceSource* device_source = source.get();
    source->reader = std::thread([device_source] { device_source->listen(); });
    return source;
}

}  // namespace tramula

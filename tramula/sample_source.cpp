// Sample sources: audio files through libsndfile, the default input device through PulseAudio.
#include "sample_source.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tramula {
namespace {

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

struct FileSource final : SampleSource {
    std::unique_ptr<SNDFILE, SndfileCloser> file;
    SF_INFO info{};
    std::vector<float> frames;  // interleaved frames before the mix-down

    double rate() const override { return info.samplerate; }
    bool realtime() const override { return false; }

    std::size_t read(std::span<float> out, int) override {
        const auto channels = static_cast<std::size_t>(info.channels);
        if (channels == 1) return static_cast<std::size_t>(sf_readf_float(file.get(), out.data(), static_cast<sf_count_t>(out.size())));
        frames.resize(out.size() * channels);
        auto got = static_cast<std::size_t>(sf_readf_float(file.get(), frames.data(), static_cast<sf_count_t>(out.size())));
        for (std::size_t i = 0; i < got; ++i) {
            float sum = 0;
            for (std::size_t c = 0; c < channels; ++c) sum += frames[i * channels + c];
            out[i] = sum / static_cast<float>(channels);
        }
        return got;
    }
};

struct PulseCloser {
    void operator()(pa_simple* s) const { pa_simple_free(s); }
};

// PulseAudio's blocking read runs in a thread of its own, so that the tape goes on playing into the
// queue while the program converts and writes a block; the card takes the queue when the CPU waits.
struct DeviceSource final : SampleSource {
    static constexpr int device_rate = 44100;
    static constexpr std::size_t chunk = device_rate / 100;           // 10 ms per read
    static constexpr std::size_t queue_limit = device_rate * 60;      // a minute of backlog at most

    std::unique_ptr<pa_simple, PulseCloser> stream;
    std::thread reader;
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<float> queue;
    std::atomic<bool> stopping{false};
    std::atomic<bool> gone{false};
    std::string gone_why;  // written once, before gone is set

    ~DeviceSource() override {
        stopping = true;
        if (reader.joinable()) reader.join();
    }

    double rate() const override { return device_rate; }
    bool realtime() const override { return true; }

    void start() override {
        std::lock_guard<std::mutex> hold(lock);
        queue.clear();
    }

    bool lost(std::string& why) const override {
        if (!gone) return false;
        why = gone_why;
        return true;
    }

    void listen() {
        std::vector<float> buffer(chunk);
        while (!stopping) {
            int error = 0;
            if (pa_simple_read(stream.get(), buffer.data(), buffer.size() * sizeof(float), &error) < 0) {
                // The server went away: nothing more will come on this stream.
                gone_why = pa_strerror(error);
                gone = true;
                std::lock_guard<std::mutex> hold(lock);
                arrived.notify_one();
                return;
            }
            std::lock_guard<std::mutex> hold(lock);
            queue.insert(queue.end(), buffer.begin(), buffer.end());
            if (queue.size() > queue_limit) queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(queue.size() - queue_limit));
            arrived.notify_one();
        }
    }

    std::size_t read(std::span<float> out, int wait_ms) override {
        std::unique_lock<std::mutex> hold(lock);
        if (queue.empty() && wait_ms > 0)
            arrived.wait_for(hold, std::chrono::milliseconds(wait_ms), [this] { return !queue.empty() || gone; });
        std::size_t n = std::min(out.size(), queue.size());
        std::copy_n(queue.begin(), n, out.begin());
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }
};

}  // namespace

std::unique_ptr<SampleSource> open_file_source(const std::string& path, std::string& error) {
    auto source = std::make_unique<FileSource>();
    source->file.reset(sf_open(path.c_str(), SFM_READ, &source->info));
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
    pa_sample_spec format{PA_SAMPLE_FLOAT32NE, DeviceSource::device_rate, 1};
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(DeviceSource::chunk * sizeof(float));
    int code = 0;
    source->stream.reset(pa_simple_new(nullptr, "tramula", PA_STREAM_RECORD, device.empty() ? nullptr : device.c_str(),
                                       "cassette line input", &format, nullptr, &attributes, &code));
    if (!source->stream) {
        error = pa_strerror(code);
        return nullptr;
    }
    DeviceSource* device_source = source.get();
    source->reader = std::thread([device_source] { device_source->listen(); });
    return source;
}

}  // namespace tramula

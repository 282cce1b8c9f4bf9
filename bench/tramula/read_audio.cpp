// Reads an audio file through libsndfile as float and sums it: the floor for capturing from that file.
#include <sndfile.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    SF_INFO info{};
    SNDFILE* f = sf_open(argv[1], SFM_READ, &info);
    if (!f) return 1;
    std::vector<float> frames(4096 * static_cast<std::size_t>(info.channels));
    double sum = 0;
    for (sf_count_t got; (got = sf_readf_float(f, frames.data(), 4096)) > 0;)
        for (sf_count_t i = 0; i < got * info.channels; ++i) sum += frames[static_cast<std::size_t>(i)];
    sf_close(f);
    std::printf("%f\n", sum);
    return 0;
}

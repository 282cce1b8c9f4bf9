// Reads a file in 64 KB blocks with read() and sums its bytes: the floor for any one-pass reader
// (the sum keeps the compiler from dropping the reads).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int fd = open(argv[1], O_RDONLY);
    if (fd < 0) return 1;
    static unsigned char block[1 << 16];
    std::uint64_t sum = 0;
    for (;;) {
        const ssize_t got = read(fd, block, sizeof block);
        if (got < 0) return 1;
        if (got == 0) break;
        // A block's sum fits 32 bits, which the compiler sums 16 bytes at a time in vector registers.
        std::uint32_t block_sum = 0;
        for (ssize_t i = 0; i < got; ++i) block_sum += block[i];
        sum += block_sum;
    }
    close(fd);
    std::printf("%llu\n", static_cast<unsigned long long>(sum));
    return 0;
}

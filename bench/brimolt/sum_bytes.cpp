// Reads a file through a buffered stream and sums its bytes: the floor for any one-pass reader.
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::FILE* f = std::fopen(argv[1], "rb");
    if (!f) return 1;
    unsigned long sum = 0;
    for (int c = std::getc(f); c != EOF; c = std::getc(f)) sum += static_cast<unsigned char>(c);
    std::fclose(f);
    std::printf("%lu\n", sum);
    return 0;
}

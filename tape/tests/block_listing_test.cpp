// Block listing: header fields, flag-and-length lines in both forms, printable characters.
#include "block_listing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Block = std::vector<std::uint8_t>;

// Builds a 19-byte header block: flag at 0, type at 1, a ten-byte name at 2 padded with spaces (so
// "RUN" lists as "RUN" plus seven spaces), then three little-endian words at 12, 14 and 16; byte
// 18 stays zero.
Block header(std::uint8_t type, const std::string& name, std::uint16_t length, std::uint16_t p1, std::uint16_t p2,
             std::uint8_t flag = 0) {
    Block b(19, 0);
    b[0] = flag;
    b[1] = type;
    for (std::size_t i = 0; i < 10; ++i) b[2 + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ';
    // Stores a word low byte first, e.g. 6912 (0x1B00) puts 0x00 at `at` and 0x1B at `at + 1`.
    auto put = [&b](std::size_t at, std::uint16_t w) {
        b[at] = static_cast<std::uint8_t>(w & 0xFF);
        b[at + 1] = static_cast<std::uint8_t>(w >> 8);
    };
    put(12, length);
    put(14, p1);
    put(16, p2);
    return b;
}

struct Listed {
    std::string text;
    bool was_header;
};

// Runs list_block once with its stdout captured, returning the printed text and whether it
// reported a header; the flush moves output still in stdio's buffer into the capture before it is
// read.
Listed list(const Block& block, std::uint32_t length, tape::ListingForm form) {
    testing::internal::CaptureStdout();
    bool header = tape::list_block(block, length, form);
    std::fflush(stdout);
    return {testing::internal::GetCapturedStdout(), header};
}

struct Case {
    const char* what;
    Block block;
    std::uint32_t length;
    // An empty quendar text means that form prints the same as brimolt.
    std::string brimolt;
    std::string quendar;
};

TEST(ListBlock, HeadersAndBlocksInBothForms) {
    // Variables is length minus the third word in 16 bits (120-100 gives 20, 10-20 wraps to
    // 65526), and autorun from 32767 up prints "Ninguno". For other blocks, brimolt shows length-2
    // plus "+2" from 3 bytes up and the bare length below that, while quendar shows length-2
    // floored at 0.
    const Case cases[] = {
        {"program", header(0, "RUN", 120, 10, 100), 19, "Programa:RUN       \nLongitud:120\nVariables:20\nAutorun:10\n", ""},
        {"program, no autorun", header(0, "RUN", 120, 32768, 100), 19,
         "Programa:RUN       \nLongitud:120\nVariables:20\nAutorun:Ninguno\n", ""},
        {"autorun 32766", header(0, "A", 5, 32766, 5), 19, "Programa:A         \nLongitud:5\nVariables:0\nAutorun:32766\n", ""},
        {"autorun 32767", header(0, "A", 5, 32767, 5), 19, "Programa:A         \nLongitud:5\nVariables:0\nAutorun:Ninguno\n", ""},
        {"autorun 65535", header(0, "A", 5, 65535, 5), 19, "Programa:A         \nLongitud:5\nVariables:0\nAutorun:Ninguno\n", ""},
        {"variables wrap", header(0, "A", 10, 0, 20), 19, "Programa:A         \nLongitud:10\nVariables:65526\nAutorun:0\n", ""},
        {"bytes", header(3, "SCREEN", 6912, 16384, 0), 19, "Bytes:SCREEN    \nLongitud:6912\nInicio:16384\n", ""},
        {"number array", header(1, "n", 30, 1, 2), 19, "Matriz Num.:n         \nLongitud:30\n", ""},
        {"character array", header(2, "c", 31, 1, 2), 19, "Matriz Car.:c         \nLongitud:31\n", ""},
        {"type 4", header(4, "x", 7, 1, 2), 19, "Flag:x         \nLongitud:7\n", ""},
        {"type 5 is named safely", header(5, "x", 7, 1, 2), 19, "Desconocido:x         \nLongitud:7\n", ""},
        {"type 255 is named safely", header(255, "x", 7, 1, 2), 19, "Desconocido:x         \nLongitud:7\n", ""},
        {"flag 255 header", header(3, "h", 1, 2, 0, 255), 19, "Bytes:h         \nLongitud:1\nInicio:2\n", ""},
        {"data block", Block(6914, 255), 6914, "Flag:255\nLongitud: 6912+2\n", "Flag:255\nLongitud: 6912\n"},
        {"18 bytes", Block(18, 7), 18, "Flag:7\nLongitud: 16+2\n", "Flag:7\nLongitud: 16\n"},
        {"20 bytes", Block(20, 7), 20, "Flag:7\nLongitud: 18+2\n", "Flag:7\nLongitud: 18\n"},
        {"3 bytes", Block(3, 1), 3, "Flag:1\nLongitud: 1+2\n", "Flag:1\nLongitud: 1\n"},
        {"2 bytes", Block(2, 0), 2, "Flag:0\nLongitud: 2\n", "Flag:0\nLongitud: 0\n"},
        {"1 byte", Block(1, 9), 1, "Flag:9\nLongitud: 1\n", "Flag:9\nLongitud: 0\n"},
        {"0 bytes", Block(1, 0), 0, "Flag:0\nLongitud: 0\n", "Flag:0\nLongitud: 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Listed b = list(c.block, c.length, tape::ListingForm::brimolt);
        EXPECT_EQ(b.text, c.brimolt);
        // A header is reported exactly when the length is 19, whatever the type or flag; the "0
        // bytes" case passes length 0 with a one-byte block, so the length argument decides, not
        // the vector's size.
        EXPECT_EQ(b.was_header, c.length == 19);
        Listed q = list(c.block, c.length, tape::ListingForm::quendar);
        EXPECT_EQ(q.text, c.quendar.empty() ? c.brimolt : c.quendar);
        EXPECT_EQ(q.was_header, c.length == 19);
    }
}

// Bytes 32 to 126 print as themselves, and every other byte prints as '.'.
TEST(ListBlock, NameBytesGoThroughPrintableChar) {
    Block b = header(3, "", 0, 0, 0);
    const std::uint8_t name[10] = {0, 31, 32, 126, 127, 128, 200, 255, 'A', 'z'};
    std::copy(std::begin(name), std::end(name), b.begin() + 2);
    EXPECT_EQ(list(b, 19, tape::ListingForm::brimolt).text, "Bytes:.. ~....Az\nLongitud:0\nInicio:0\n");
}

}  // namespace

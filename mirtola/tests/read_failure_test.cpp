// A source whose reads fail part way through, driven through the real conversion steps: the run
// stops at the failure, claims no conversion, and what reached the destination is all true bytes.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "conversion.h"
#include "snapshot_builder.h"
#include "tape_fixtures.h"
#include "testsupport.h"

namespace mirtola_test {
namespace {

using namespace mirtola;
using testsupport::concat;

// The bytes of a file up to fail_at, then a read error, as from a disk with a bad sector.
struct FailingSource {
    Bytes bytes;
    std::size_t fail_at = 0;
    std::size_t position = 0;
};

ssize_t read_failing(void* cookie, char* buffer, std::size_t size) {
    auto* source = static_cast<FailingSource*>(cookie);
    const std::size_t end = std::min(source->fail_at, source->bytes.size());
    if (source->position >= end) {
        if (source->position >= source->bytes.size()) return 0;
        errno = EIO;
        return -1;
    }
    const std::size_t count = std::min(size, end - source->position);
    std::memcpy(buffer, source->bytes.data() + source->position, count);
    source->position += count;
    return static_cast<ssize_t>(count);
}

struct RunOutput {
    int status = -1;
    std::string out, err;
    Bytes destination;
};

// One run of the conversion steps after the dialogue, with the failing stream as the source.
RunOutput convert(FailingSource source, bool source_is_z80, const std::filesystem::path& destination) {
    RunOutput run;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        MirtolaState state;
        state.source_is_z80 = source_is_z80;
        state.source = console::FilePtr(fopencookie(&source, "rb", cookie_io_functions_t{read_failing, nullptr, nullptr, nullptr}));
        state.destination = open_or_fail(destination.string(), "wb");
        EXPECT_EQ(channel_claim(state.channels, state.source.get(), 'r'), 0);
        EXPECT_EQ(channel_claim(state.channels, state.destination.get(), 'w'), 0);
        const Outcome outcome = source_is_z80 ? convert_z80_to_sp(state) : convert_sp_to_z80(state);
        run.status = finish_run(state, outcome);
    }
    run.out = testing::internal::GetCapturedStdout();
    run.err = testing::internal::GetCapturedStderr();
    run.destination = testsupport::read_file(destination);
    return run;
}

TEST(MirtolaReadFailure, StopsWhereTheSourceFails) {
    testsupport::ScratchDir dir;
    const Registers regs = sample_registers();
    const Bytes memory = sample_memory();
    // A block of page 3, passed over, ends where the second 10000-byte load starts: that load
    // fails on the head of the next block.
    const Bytes on_head = concat({z80_paged_header(regs, 54), Bytes{0xB7, 0x26, 3}, Bytes(9911, 0x33),
                                  page_block(8, page_of(memory, 8), false), page_block(4, page_of(memory, 4), false),
                                  page_block(5, page_of(memory, 5), false)});
    ASSERT_EQ(32 + 54 + 3 + 9911, 10000);
    struct Case {
        const char* what;
        Bytes file;
        bool is_z80;
        std::size_t fail_at;
        std::string err_before;  // notices printed before the failure
    } cases[] = {
        {"SP, in the image", sp_file(regs, memory), false, 25000, ""},
        {"SP, in the header", sp_file(regs, memory), false, 20, ""},
        {"Z80 version 1, decoding the pages", z80_v1_file(regs, memory, true), true, 25000, ""},
        {"Z80 version 3, on a block head", on_head, true, 10000,
         "Aviso: se salta el bloque de la pagina 3, que un Spectrum de 48K no tiene\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunOutput whole = convert({c.file, c.file.size()}, c.is_z80, dir / "whole");
        ASSERT_EQ(whole.status, 0) << whole.err;
        const RunOutput failed = convert({c.file, c.fail_at}, c.is_z80, dir / "failed");
        EXPECT_EQ(failed.status, 1);
        EXPECT_EQ(failed.err,
                  c.err_before + "Error: Input/output error\nAviso: el fichero destino ha quedado incompleto\n");
        EXPECT_EQ(failed.out.find("Conversion concluida"), std::string::npos);
        EXPECT_EQ(failed.out.find("Convertido en 100%"), std::string::npos);
        // What was written is the start of the whole conversion, never zeros read past the failure.
        ASSERT_LT(failed.destination.size(), whole.destination.size());
        EXPECT_TRUE(std::equal(failed.destination.begin(), failed.destination.end(), whole.destination.begin()));
    }
}

}  // namespace
}  // namespace mirtola_test

// End-to-end runs of mirtola on real files, with snapconv and snapdump as independent oracles.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "snapshot_builder.h"
#include "tape_fixtures.h"
#include "testsupport.h"

namespace mirtola_test {
namespace {

namespace fs = std::filesystem;
using testsupport::concat;
using testsupport::read_file;
using testsupport::RunResult;
using testsupport::write_file;

const std::string banner =
    "MIRTOLA V1.1\nExtension del programa VOSTRIK para convertir ficheros SP y Z80\n\n"
    "Introduce fichero origen:\nIntroduce fichero destino:";
const std::string concluded = "\n\nConversion concluida\n\n";
const std::string short_note = "Aviso: el fichero origen es demasiado corto; los bytes que faltan se han puesto a cero\n";
const std::string bad_pages = "\nEl fichero Z80 debe tener las paginas 4, 5 y 8, una de cada\n\n\a";
const std::string disk_error = "\nError de disco!\a\n";
const std::string same_file = "\nEl fichero destino es el mismo que el origen\n\n\a";

std::string skipped(int page) {
    return "Aviso: se salta el bloque de la pagina " + std::to_string(page) + ", que un Spectrum de 48K no tiene\n";
}

RunResult run_mirtola(const std::string& input, const std::vector<std::pair<std::string, std::string>>& env,
                      const fs::path& cwd) {
    testsupport::RunOptions options;
    options.input = input;
    options.env = env;
    options.cwd = cwd;
    return testsupport::run_program(testsupport::program_path("mirtola"), options);
}

// A working directory for the program and a private TMPDIR, which must be empty after every run.
struct Workspace {
    testsupport::ScratchDir dir;
    fs::path work = dir / "work";
    fs::path tmp = dir / "tmp";
    Workspace() {
        fs::create_directories(work);
        fs::create_directories(tmp);
    }
    fs::path operator/(const std::string& name) const { return work / name; }
    RunResult run(const std::string& source, const std::string& destination) const {
        return run_mirtola(source + "\n" + destination + "\n", {{"TMPDIR", tmp.string()}}, work);
    }
    bool tmp_is_empty() const { return fs::is_empty(tmp); }
};

std::string snapdump(const fs::path& file) {
    std::string out = (file.parent_path() / (file.filename().string() + ".dump")).string();
    if (testsupport::shell("snapdump '" + file.string() + "' > '" + out + "' 2>&1") != 0) return "snapdump failed";
    const auto bytes = read_file(out);
    return std::string(bytes.begin(), bytes.end());
}

// The registers and the RAM page digests of a snapdump listing: what a 48K image is.
std::string registers_and_pages(const std::string& dump) {
    std::istringstream in(dump);
    std::string line, kept;
    bool keep = false;
    while (std::getline(in, line)) {
        if (line == "REGISTERS" || line == "RAM PAGES") keep = true;
        else if (line.empty() || line == "PERIPHERAL STATUS") keep = false;
        // The T-state count and the last-instruction flags do not exist in SP or version-1 Z80.
        if (keep && line.rfind("last instruction", 0) != 0) kept += line + "\n";
    }
    return kept;
}

std::uint16_t word_at(const testsupport::Bytes& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::string progress_lines(bool twice) {
    std::string lines;
    for (std::uint32_t value = 0; value < 49152; value += 1024) {
        const std::string line = "Convertido en " + std::to_string(value * 100 / 49152) + "%\r";
        lines += twice ? line + line : line;
    }
    return lines + "Convertido en 100%\r";
}

// snapconv writes version-3 files, compressed or not; mirtola takes both to SP, every
// register and memory byte exact, and its Z80 made back from the SP reads as the original.
TEST(MirtolaOracle, SnapconvVersion3FilesRoundTripThroughSp) {
    REQUIRE_TOOLS("snapconv", "snapdump");
    Workspace ws;
    const Registers regs = sample_registers();
    const Bytes memory = sample_memory();
    write_file(ws / "original.z80", z80_v1_file(regs, memory, false));
    const std::string original = registers_and_pages(snapdump(ws / "original.z80"));
    ASSERT_NE(original.find("R:   0xC5"), std::string::npos) << original;

    for (const std::string option : {"", "-n"}) {
        SCOPED_TRACE("snapconv " + option);
        ASSERT_EQ(testsupport::shell("cd '" + ws.work.string() + "' && snapconv " + option +
                                     " original.z80 v3.z80 2>/dev/null"), 0);
        const Bytes v3 = read_file(ws / "v3.z80");
        ASSERT_GT(v3.size(), 90u);
        ASSERT_EQ(word_at(v3, 6), 0);
        ASSERT_TRUE(word_at(v3, 30) == 54 || word_at(v3, 30) == 55);
        // The first page block's length word: 0xFFFF for a plain page.
        const std::size_t first_block = 32 + word_at(v3, 30);
        EXPECT_EQ(word_at(v3, first_block) == 0xFFFF, option == "-n");

        RunResult to_sp = ws.run("v3.z80", "juego.sp");
        EXPECT_EQ(to_sp.status, 0) << to_sp.err;
        EXPECT_EQ(to_sp.err, "");
        EXPECT_TRUE(read_file(ws / "juego.sp") == sp_file(regs, memory));

        RunResult to_z80 = ws.run("juego.sp", "back.z80");
        EXPECT_EQ(to_z80.status, 0) << to_z80.err;
        EXPECT_EQ(read_file(ws / "back.z80").size(), 30u + 49152u);
        EXPECT_EQ(registers_and_pages(snapdump(ws / "back.z80")), original);
        EXPECT_TRUE(ws.tmp_is_empty());
    }
}

// A PC of 0 cannot be written as version 1: the file is version 3, and both the oracle and
// mirtola itself read it back as the same snapshot.
TEST(MirtolaOracle, SpWithPcZeroBecomesVersion3) {
    Workspace ws;
    Registers regs = sample_registers();
    const Bytes memory = sample_memory();
    regs.pc = 0;
    write_file(ws / "pc0.sp", sp_file(regs, memory));
    RunResult run = ws.run("pc0.sp", "pc0.z80");
    EXPECT_EQ(run.status, 0) << run.err;
    const Bytes z80 = read_file(ws / "pc0.z80");
    ASSERT_EQ(z80.size(), 30u + 2 + 54 + 3 * (3 + 16384));
    EXPECT_EQ(word_at(z80, 6), 0);
    EXPECT_EQ(word_at(z80, 30), 54);
    EXPECT_EQ(word_at(z80, 32), 0);  // PC
    EXPECT_EQ(z80[34], 0);           // 48K Spectrum
    const std::size_t blocks = 32 + 54;
    for (int slot = 0; slot < 3; ++slot) {
        const std::size_t block = blocks + static_cast<std::size_t>(slot) * (3 + 16384);
        EXPECT_EQ(word_at(z80, block), 0xFFFF);
        EXPECT_EQ(z80[block + 2], (std::array<int, 3>{8, 4, 5}[static_cast<std::size_t>(slot)]));
    }

    RunResult back = ws.run("pc0.z80", "again.sp");
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(read_file(ws / "again.sp") == read_file(ws / "pc0.sp"));

    REQUIRE_TOOLS("snapdump");
    write_file(ws / "reference.z80", z80_v1_file(sample_registers(), memory, false));  // same memory
    const std::string dump = snapdump(ws / "pc0.z80");
    EXPECT_NE(dump.find("machine: Spectrum 48K"), std::string::npos) << dump;
    EXPECT_NE(dump.find("PC:  0x0000"), std::string::npos) << dump;
    const std::string pages = registers_and_pages(dump);
    const std::string reference = registers_and_pages(snapdump(ws / "reference.z80"));
    EXPECT_EQ(pages.substr(pages.find("ram_page")), reference.substr(reference.find("ram_page")));
}

// Hand-made images for what snapconv never writes: version-2 blocks out of order (the page-4 block
// ending in a lone 0xED), and a version-1 image whose run and lone 0xED straddle page ends.
TEST(MirtolaConversion, DecodesHandMadeZ80Images) {
    Workspace ws;
    const Registers regs = sample_registers();
    const Bytes memory = sample_memory();
    const Bytes expected = sp_file(regs, memory);
    const Bytes v2 = z80_v2_file(regs, memory, {5, 4, 8});
    ASSERT_EQ(page_of(memory, 4).back(), 0xED);
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"paginas.z80", v2},
        {"comprimido.z80", z80_v1_file(regs, memory, true)},
        {"plano.z80", z80_v1_file(regs, memory, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(ws / c.name, c.file);
        RunResult run = ws.run(c.name, "salida.sp");
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(read_file(ws / "salida.sp") == expected);
        EXPECT_TRUE(ws.tmp_is_empty());
    }
}

// The 48K image of a Z80 file whose page blocks are all plain, as snapconv -n writes them.
Bytes plain_pages_image(const Bytes& z80) {
    Bytes image(49152);
    for (std::size_t at = 32 + word_at(z80, 30); at + 3 + 16384 <= z80.size(); at += 3 + 16384) {
        const int page = z80[at + 2];
        if (word_at(z80, at) != 0xFFFF || (page != 8 && page != 4 && page != 5)) continue;
        const Bytes data(z80.begin() + static_cast<std::ptrdiff_t>(at + 3),
                         z80.begin() + static_cast<std::ptrdiff_t>(at + 3 + 16384));
        const std::size_t start = page == 8 ? 0 : page == 4 ? 0x4000 : 0x8000;
        std::copy(data.begin(), data.end(), image.begin() + static_cast<std::ptrdiff_t>(start));
    }
    return image;
}

// Page blocks are read until 4, 5 and 8 have each come once: a block of another page before
// then is passed over by its length with a notice, and whatever follows is never read (here 64
// bytes that read as a block of page 202, as in a real 48K snapshot). Version 2 takes plain
// 0xFFFF blocks as version 3 does; sample_memory's ED ED pairs would derail them as compressed
// data. snapconv, reading each file without its tail (it refuses page 202), is the oracle.
TEST(MirtolaPageBlocks, OtherPagesSkippedAndBytesAfterTheThreeIgnored) {
    Workspace ws;
    const Registers regs = sample_registers();
    const Bytes memory = sample_memory();
    Bytes tail = {61, 0, 202};
    tail.resize(64, 0xED);
    struct Case {
        const char* what;
        Bytes pages;        // the file without its tail
        std::string err;
    } cases[] = {
        {"version 2, plain pages",
         concat({z80_paged_header(regs, 23), page_block(8, page_of(memory, 8), true),
                 page_block(4, page_of(memory, 4), true), page_block(5, page_of(memory, 5), true)}),
         ""},
        {"version 3, pages 3 and 11 among them",
         concat({z80_paged_header(regs, 54), page_block(3, Bytes(16384, 0xED), false),
                 page_block(5, page_of(memory, 5), true), page_block(11, testsupport::pseudo_random(16384, 3), true),
                 page_block(4, page_of(memory, 4), false), page_block(8, page_of(memory, 8), false)}),
         skipped(3) + skipped(11)},
    };
    const bool oracle = testsupport::have_tool("snapconv");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(ws / "real.z80", concat({c.pages, tail}));
        RunResult run = ws.run("real.z80", "real.sp");
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.err, c.err);
        EXPECT_TRUE(run.out.ends_with(concluded));
        const Bytes sp = read_file(ws / "real.sp");
        EXPECT_TRUE(sp == sp_file(regs, memory));
        EXPECT_TRUE(ws.tmp_is_empty());
        if (!oracle || sp.size() != 38 + 49152) continue;
        write_file(ws / "oracle.z80", c.pages);
        ASSERT_EQ(testsupport::shell("cd '" + ws.work.string() + "' && snapconv -n oracle.z80 plain.z80 2>/dev/null"), 0);
        EXPECT_TRUE(plain_pages_image(read_file(ws / "plain.z80")) == Bytes(sp.begin() + 38, sp.end()));
    }
    REQUIRE_OR_SKIP(oracle, "snapconv (fuse-emulator-utils) for the oracle");
}

TEST(MirtolaDialogue, OutputIsByteExactInBothDirections) {
    Workspace ws;
    const Registers regs = sample_registers();
    const Bytes memory = sample_memory();
    write_file(ws / "juego.sp", sp_file(regs, memory));
    write_file(ws / "juego.z80", z80_v1_file(regs, memory, false));

    RunResult to_z80 = ws.run("juego.sp", "juego2.z80");
    EXPECT_EQ(to_z80.status, 0);
    EXPECT_EQ(to_z80.out, banner + "\nConvirtiendo a formato Z80\n" +
                              "Convertido en 0%\rConvertido en 2%\rConvertido en 4%\rConvertido en 6%\r"
                              "Convertido en 8%\rConvertido en 10%\rConvertido en 12%\rConvertido en 14%\r"
                              "Convertido en 16%\rConvertido en 18%\rConvertido en 20%\rConvertido en 22%\r"
                              "Convertido en 25%\rConvertido en 27%\rConvertido en 29%\rConvertido en 31%\r"
                              "Convertido en 33%\rConvertido en 35%\rConvertido en 37%\rConvertido en 39%\r"
                              "Convertido en 41%\rConvertido en 43%\rConvertido en 45%\rConvertido en 47%\r"
                              "Convertido en 50%\rConvertido en 52%\rConvertido en 54%\rConvertido en 56%\r"
                              "Convertido en 58%\rConvertido en 60%\rConvertido en 62%\rConvertido en 64%\r"
                              "Convertido en 66%\rConvertido en 68%\rConvertido en 70%\rConvertido en 72%\r"
                              "Convertido en 75%\rConvertido en 77%\rConvertido en 79%\rConvertido en 81%\r"
                              "Convertido en 83%\rConvertido en 85%\rConvertido en 87%\rConvertido en 89%\r"
                              "Convertido en 91%\rConvertido en 93%\rConvertido en 95%\rConvertido en 97%\r"
                              "Convertido en 100%\r" + concluded);
    EXPECT_EQ(to_z80.err, "");

    // Plain version 1: each byte is one step decoding and one joining, so every line comes twice
    // and the joining starts at 50 per cent.
    RunResult to_sp = ws.run("juego.z80", "juego2.sp");
    EXPECT_EQ(to_sp.status, 0);
    EXPECT_EQ(to_sp.out, banner + "\nConvirtiendo a formato SP\n" + progress_lines(true) + concluded);
    EXPECT_EQ(to_sp.err, "");
}

// The source opens under its name as typed; only the capitalised copy chooses the direction.
TEST(MirtolaDialogue, SourceNameChoosesDirection) {
    Workspace ws;
    const Registers regs = sample_registers();
    const Bytes memory = sample_memory();
    const std::string long_name = std::string(200, 'n') + ".z80";
    struct Case {
        std::string source;
        bool is_z80;
    } cases[] = {
        {"juego.z80", true}, {"A.Z80.SP", true}, {"JUEGO.SP", false}, {"JUEGO.SNA", false},
        {"con espacios.sp", false}, {long_name, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        write_file(ws / c.source, c.is_z80 ? z80_v1_file(regs, memory, true) : sp_file(regs, memory));
        const std::string destination = "destino " + std::string(120, 'd');
        RunResult run = ws.run(c.source, destination);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find(c.is_z80 ? "formato SP\n" : "formato Z80\n"), std::string::npos);
        EXPECT_EQ(fs::file_size(ws / destination), c.is_z80 ? 38u + 49152 : 30u + 49152);
    }
}

// Page files live in a private directory: the user's 8.tmp, 4.tmp and 5.tmp are never touched.
TEST(MirtolaPageFiles, UserFilesOfTheSameNamesAreLeftAlone) {
    Workspace ws;
    for (const char* name : {"8.tmp", "4.tmp", "5.tmp"}) write_file(ws / name, std::string("mio ") + name);
    write_file(ws / "juego.z80", z80_v2_file(sample_registers(), sample_memory(), {8, 4, 5}));
    RunResult run = ws.run("juego.z80", "juego.sp");
    EXPECT_EQ(run.status, 0);
    for (const char* name : {"8.tmp", "4.tmp", "5.tmp"}) {
        const Bytes kept = read_file(ws / name);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), std::string("mio ") + name);
    }
    EXPECT_TRUE(ws.tmp_is_empty());
}

// A source that ends early: zeros in place of the missing bytes (not bytes of an earlier
// buffer load), the conversion completes, and the shortage is reported with status 1.
TEST(MirtolaShortSource, MissingBytesAreZerosAndReported) {
    Workspace ws;
    const Registers regs = sample_registers();
    const Bytes memory = sample_memory();
    const std::size_t kept = 15000;  // past the first 10000-byte buffer load
    Bytes z80 = z80_v1_file(regs, memory, false);
    z80.resize(30 + kept);
    Bytes sp = sp_file(regs, memory);
    sp.resize(38 + kept);
    Bytes expected_memory(memory.begin(), memory.begin() + kept);
    expected_memory.resize(49152, 0);
    Bytes expected_sp = sp_file(regs, expected_memory);
    struct Case {
        const char* source;
        Bytes file;
        const char* destination;
        std::size_t header;
    } cases[] = {{"corto.z80", z80, "de_z80.sp", 38}, {"corto.sp", sp, "corto2.z80", 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        write_file(ws / c.source, c.file);
        RunResult run = ws.run(c.source, c.destination);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, short_note);
        EXPECT_TRUE(run.out.ends_with("Convertido en 100%\r" + concluded));
        const Bytes out = read_file(ws / c.destination);
        ASSERT_EQ(out.size(), c.header + 49152);
        EXPECT_TRUE(Bytes(out.begin() + static_cast<std::ptrdiff_t>(c.header), out.end()) == expected_memory);
    }
    EXPECT_TRUE(read_file(ws / "de_z80.sp") == expected_sp);
    EXPECT_TRUE(ws.tmp_is_empty());
}

Bytes v3_head(std::uint16_t length_word, std::uint8_t hardware = 0) {
    Bytes file = z80_header(sample_registers(), 0, false);
    file.push_back(static_cast<std::uint8_t>(length_word & 0xFF));
    file.push_back(static_cast<std::uint8_t>(length_word >> 8));
    Bytes extension(length_word <= 55 ? length_word : 55, 0);
    if (!extension.empty()) extension[2] = hardware;
    file.insert(file.end(), extension.begin(), extension.end());
    return file;
}

void add_block(Bytes& file, std::uint16_t length_word, std::uint8_t page, const Bytes& data) {
    file.push_back(static_cast<std::uint8_t>(length_word & 0xFF));
    file.push_back(static_cast<std::uint8_t>(length_word >> 8));
    file.push_back(page);
    file.insert(file.end(), data.begin(), data.end());
}

Bytes v3_with_pages(std::initializer_list<std::uint8_t> pages) {
    Bytes file = v3_head(54);
    for (std::uint8_t page : pages) add_block(file, 0xFFFF, page, Bytes(16384, page));
    return file;
}

// Bad sources end with a clear message, the status of a failure, no crash or sanitizer report,
// and no page directory left behind.
TEST(MirtolaBadInput, EachIsRefusedOrCompletedWithAMessage) {
    Workspace ws;
    Bytes too_long = v3_with_pages({8, 4});
    add_block(too_long, 0xFFFF, 5, Bytes(100, 5));
    Bytes endless_runs = z80_header(sample_registers(), 0x8000, true);
    for (int i = 0; i < 25000; ++i) endless_runs.insert(endless_runs.end(), {0xED, 0xED, 0xFF, 0x77});
    Bytes truncated_header = z80_header(sample_registers(), 0x8000, false);
    truncated_header.resize(10);
    struct Case {
        const char* what;
        Bytes file;
        int status;
        std::string out;       // the program's output ends with this
        std::string err;
        bool empty_output;
    } cases[] = {
        {"empty file", {}, 1, "\nCabecera Z80 ampliada de longitud 0: solo se admiten 23, 54 y 55\n\n\a", short_note, true},
        {"truncated header", truncated_header, 1, concluded, short_note, false},
        {"length word 0", v3_head(0), 1, "de longitud 0: solo se admiten 23, 54 y 55\n\n\a", "", true},
        {"length word 1000", v3_head(1000), 1, "de longitud 1000: solo se admiten 23, 54 y 55\n\n\a", "", true},
        {"hardware mode 1", v3_head(54, 1), 1, "\nSolo se pueden convertir ficheros de 48K\n\n\a", "", true},
        {"page 3 in place of 4", v3_with_pages({8, 3, 5}), 1, bad_pages, skipped(3) + short_note, true},
        {"page repeated after a skipped one", v3_with_pages({9, 4, 5, 4}), 1, bad_pages, skipped(9), true},
        {"page repeated", v3_with_pages({8, 4, 4}), 1, bad_pages, "", true},
        {"page missing", v3_with_pages({8, 4}), 1, bad_pages, short_note, true},
        {"block longer than the file", too_long, 1, concluded, short_note, false},
        {"endless ED ED 255 runs", endless_runs, 0, concluded, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(ws / "malo.z80", c.file);
        RunResult run = ws.run("malo.z80", "malo.sp");
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(run.out.ends_with(c.out)) << run.out.substr(run.out.size() > 200 ? run.out.size() - 200 : 0);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(fs::file_size(ws / "malo.sp"), c.empty_output ? 0u : 38u + 49152);
        EXPECT_TRUE(ws.tmp_is_empty());
    }
    // Runs beyond the bytes owed are cut at the end of the image.
    const Bytes out = read_file(ws / "malo.sp");
    EXPECT_TRUE(Bytes(out.begin() + 38, out.end()) == Bytes(49152, 0x77));
}

// A directory as the source is refused as it is opened, before the destination is touched.
TEST(MirtolaFailures, UnopenableFilesEndWithDiskError) {
    Workspace ws;
    write_file(ws / "juego.z80", z80_v1_file(sample_registers(), sample_memory(), false));
    fs::create_directory(ws / "carpeta.z80");
    fs::create_directory(ws / "carpeta");
    write_file(ws / "previo", std::string("ya estaba"));
    // Standard error names the file that failed and says why.
    struct Case {
        std::string source, destination;
        std::vector<std::pair<std::string, std::string>> env;
        std::string err;
    } cases[] = {
        {"", "x.sp", {}, "Error: no se ha dado nombre de fichero\n"},
        {"JUEGO.Z80", "x.sp", {}, "Error: JUEGO.Z80: No such file or directory\n"},  // only juego.z80 exists
        {"juego.z80", "", {}, "Error: no se ha dado nombre de fichero\n"},
        {"juego.z80", "no/existe/x.sp", {}, "Error: no/existe/x.sp: No such file or directory\n"},
        {"juego.z80", "x.sp", {{"TMPDIR", "/nonexistent/mirtola"}}, "Error: No such file or directory\n"},
        {"carpeta.z80", "previo", {}, "Error: carpeta.z80: Is a directory\n"},
        {"carpeta", "previo", {}, "Error: carpeta: Is a directory\n"},
        {"juego.z80", "carpeta", {}, "Error: carpeta: Is a directory\n"},
        // The name is taken whole or not at all: the part before the NUL names another file.
        {std::string("juego.z80\0.sp", 13), "x.z80", {}, "Error: el nombre de fichero contiene un byte nulo\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.destination);
        auto env = c.env.empty() ? std::vector<std::pair<std::string, std::string>>{{"TMPDIR", ws.tmp.string()}} : c.env;
        RunResult run = run_mirtola(c.source + "\n" + c.destination + "\n", env, ws.work);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.ends_with(disk_error)) << run.out;
        EXPECT_EQ(run.err, c.err);
        EXPECT_TRUE(ws.tmp_is_empty());
    }
    const Bytes kept = read_file(ws / "previo");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "ya estaba");
}

// The destination is the source under another name: refused before anything is opened for
// writing, which would empty the snapshot before a byte of it was read.
TEST(MirtolaFailures, DestinationThatIsTheSourceIsRefused) {
    Workspace ws;
    const Bytes z80 = z80_v1_file(sample_registers(), sample_memory(), true);
    const Bytes sp = sp_file(sample_registers(), sample_memory());
    write_file(ws / "juego.z80", z80);
    write_file(ws / "juego.sp", sp);
    fs::create_symlink("juego.z80", ws / "enlace.z80");
    fs::create_hard_link(ws / "juego.z80", ws / "duro.z80");
    fs::create_hard_link(ws / "juego.sp", ws / "duro.sp");
    const std::pair<std::string, std::string> cases[] = {
        {"juego.z80", "juego.z80"},   {"juego.z80", "./juego.z80"}, {"juego.z80", "enlace.z80"},
        {"enlace.z80", "juego.z80"},  {"juego.z80", (ws / "duro.z80").string()},
        {"juego.sp", "juego.sp"},     {"juego.sp", "duro.sp"},
    };
    for (const auto& [source, destination] : cases) {
        SCOPED_TRACE(source + " -> " + destination);
        RunResult run = ws.run(source, destination);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.ends_with("formato " + std::string(source.ends_with(".sp") ? "Z80" : "SP") + "\n" +
                                      same_file))
            << run.out;
        EXPECT_EQ(run.err, "Error: el fichero destino es el propio fichero origen\n");
        EXPECT_TRUE(read_file(ws / "juego.z80") == z80);
        EXPECT_TRUE(read_file(ws / "juego.sp") == sp);
    }
    EXPECT_TRUE(ws.tmp_is_empty());
}

// A destination that cannot take the bytes: the failure is reported, never silent, and never
// followed by word of a finished conversion.
TEST(MirtolaFailures, WriteFailureIsReported) {
    REQUIRE_OR_SKIP(fs::exists("/dev/full"), "/dev/full");
    Workspace ws;
    write_file(ws / "juego.z80", z80_v1_file(sample_registers(), sample_memory(), true));
    write_file(ws / "juego.sp", sp_file(sample_registers(), sample_memory()));
    for (const char* source : {"juego.z80", "juego.sp"}) {
        SCOPED_TRACE(source);
        RunResult run = ws.run(source, "/dev/full");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "Error: No space left on device\nAviso: el fichero destino ha quedado incompleto\n");
        EXPECT_EQ(run.out.find("Conversion concluida"), std::string::npos) << "no success after a failure";
        EXPECT_TRUE(ws.tmp_is_empty());
    }
}

// Interrupted while it waits for source bytes, mirtola still removes its page directory.
TEST(MirtolaPageFiles, DirectoryRemovedWhenInterrupted) {
    Workspace ws;
    const Bytes head = z80_v1_file(sample_registers(), sample_memory(), false);
    write_file(ws / "head", Bytes(head.begin(), head.begin() + 30 + 20000));
    const std::string script =
        "set -e\n"
        "cd \"$1\"\n"
        "mkfifo fifo.z80\n"
        "printf 'fifo.z80\\nout.sp\\n' | TMPDIR=\"$2\" \"$3\" >/dev/null 2>&1 &\n"
        "pid=$!\n"
        "exec 3>fifo.z80\n"
        "cat head >&3\n"
        "for i in $(seq 100); do [ -n \"$(ls \"$2\")\" ] && break; sleep 0.05; done\n"
        "made=$(ls \"$2\")\n"
        "kill -TERM $pid\n"
        "exec 3>&-\n"
        "wait $pid || true\n"
        "[ -n \"$made\" ]\n";
    write_file(ws.dir / "interrupt.sh", script);
    ASSERT_EQ(testsupport::shell("bash '" + (ws.dir / "interrupt.sh").string() + "' '" + ws.work.string() + "' '" +
                                 ws.tmp.string() + "' '" + testsupport::program_path("mirtola").string() + "'"),
              0);
    EXPECT_TRUE(ws.tmp_is_empty());
}

}  // namespace
}  // namespace mirtola_test

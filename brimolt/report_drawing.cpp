// brimolt --report: the pictures, drawn with cairo from data that report.h computes.
#include "report_drawing.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include "cycle_decoder.h"
#include "texts.h"

namespace brimolt {
namespace {

struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;
using Context = std::unique_ptr<cairo_t, ContextFree>;

struct Colour {
    double r, g, b;
};
constexpr Colour ink{0.13, 0.13, 0.13};
constexpr Colour grid{0.86, 0.86, 0.86};
constexpr Colour recording{0.93, 0.93, 0.93};
constexpr Colour passed{0.18, 0.58, 0.24};
constexpr Colour passed_pilot{0.62, 0.84, 0.64};
constexpr Colour failed{0.84, 0.17, 0.13};
constexpr Colour failed_pilot{0.97, 0.66, 0.62};
constexpr Colour early_mark{0.90, 0.50, 0.05};
constexpr Colour pilot_bars{0.93, 0.55, 0.10};
constexpr Colour data_bars{0.16, 0.33, 0.66};
constexpr Colour bit0_window{0.55, 0.75, 0.98};
constexpr Colour bit1_window{0.55, 0.88, 0.60};
constexpr Colour pilot_window{1.00, 0.82, 0.40};
constexpr Colour boundary{0.55, 0.55, 0.55};
constexpr Colour end_cycle{0.93, 0.33, 0.05};
constexpr Colour advice{0.30, 0.30, 0.30};
constexpr Colour signal{0.10, 0.20, 0.55};

struct Picture {
    Surface surface;
    Context cr;
};

Picture new_picture(int width, int height) {
    Picture p{Surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)), nullptr};
    p.cr.reset(cairo_create(p.surface.get()));
    cairo_set_source_rgb(p.cr.get(), 1, 1, 1);
    cairo_paint(p.cr.get());
    cairo_select_font_face(p.cr.get(), "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    return p;
}

void colour(cairo_t* cr, Colour c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void box(cairo_t* cr, double x, double y, double w, double h, Colour c, double alpha = 1.0) {
    colour(cr, c, alpha);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

void line(cairo_t* cr, double x0, double y0, double x1, double y1, Colour c, double width = 1.0) {
    colour(cr, c);
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

enum class Align { left, centre, right };

// Text with its baseline at y; returns its width.
double text(cairo_t* cr, double x, double y, const std::string& s, double size, Align align = Align::left,
            bool bold = false, Colour c = ink) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e{};
    cairo_text_extents(cr, s.c_str(), &e);
    const double left = align == Align::left ? x : align == Align::centre ? x - e.x_advance / 2 : x - e.x_advance;
    colour(cr, c);
    cairo_move_to(cr, left, y);
    cairo_show_text(cr, s.c_str());
    return e.x_advance;
}

// Text turned a quarter left, centred on (x, y).
void upright_text(cairo_t* cr, double x, double y, const std::string& s, double size) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, -M_PI / 2);
    text(cr, 0, 0, s, size, Align::centre);
    cairo_restore(cr);
}

// A small triangle pointing down at (x, y).
void marker(cairo_t* cr, double x, double y) {
    colour(cr, early_mark);
    cairo_move_to(cr, x - 6, y - 10);
    cairo_line_to(cr, x + 6, y - 10);
    cairo_line_to(cr, x, y);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// A swatch and its label in a legend; returns the x where the next one goes.
double legend_entry(cairo_t* cr, double x, double y, Colour c, const char* label, double alpha = 1.0) {
    box(cr, x, y - 10, 14, 12, c, alpha);
    return x + 20 + text(cr, x + 20, y, label, 12) + 24;
}

// libpng would print its own message; ours says which file and why.
void png_failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_warned(png_structp, png_const_charp) {}

// Cairo keeps a pixel as a native 32-bit word, red in bits 16 to 23, green 8 to 15, blue 0 to 7:
// the row as PNG's R, G, B bytes, in a loop the compiler can vectorise (libpng's own byte order
// and filler transforms took a tenth of the report's time).
void rgb_row(const unsigned char* pixels, int width, unsigned char* row) {
    const auto* words = reinterpret_cast<const std::uint32_t*>(pixels);
    for (int x = 0; x < width; ++x) {
        const std::uint32_t w = words[x];
        row[3 * x] = static_cast<unsigned char>(w >> 16);
        row[3 * x + 1] = static_cast<unsigned char>(w >> 8);
        row[3 * x + 2] = static_cast<unsigned char>(w);
    }
}

// Encodes the drawn surface with libpng at a low compression level and with one row filter (each
// row less the one above): the pictures are flat colours, which compress well anyway, and cairo's
// own writer (libpng's defaults, every filter tried on every row) took twice as long. zlib's
// run-length strategy was no faster; the deflating is still half of a picture's cost. `row` holds
// a row of RGB bytes. No object with a destructor lives in this frame, since an error comes back
// through longjmp.
int encode_png(std::FILE* file, cairo_surface_t* surface, unsigned char* row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return ENOMEM;
    }
    cairo_surface_flush(surface);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    errno = 0;
    if (setjmp(png_jmpbuf(png))) {
        const int error = errno != 0 ? errno : EIO;
        png_destroy_write_struct(&png, &info);
        return error;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        rgb_row(pixels + static_cast<std::ptrdiff_t>(y) * stride, width, row);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 0;
}

int save_png(Picture& p, std::FILE* file) {
    if (cairo_surface_status(p.surface.get()) != CAIRO_STATUS_SUCCESS ||
        cairo_status(p.cr.get()) != CAIRO_STATUS_SUCCESS)
        return ENOMEM;
    std::vector<unsigned char> row(static_cast<std::size_t>(cairo_image_surface_get_width(p.surface.get())) * 3);
    return encode_png(file, p.surface.get(), row.data());
}

std::string tick_label(double value, double step) {
    // As many decimals as the step needs, no more.
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    return format("%.*f", decimals, value);
}

// The step between labelled ticks on an axis spanning `span` units, so that at most `most`
// ticks fit: 1, 2 or 5 times a power of ten.
double tick_step(double span, int most) {
    if (span <= 0 || most < 1) return 1;
    double power = std::pow(10.0, std::floor(std::log10(span / most)));
    for (;;) {
        for (double m : {1.0, 2.0, 5.0})
            if (span / (m * power) <= most) return m * power;
        power *= 10;
    }
}

}  // namespace

void release_drawing() {
    cairo_debug_reset_static_data();
    FcFini();
}

int draw_tape(std::FILE* file, std::span<const ReportBlock> blocks, const TapeClock& clock,
              std::uint64_t total_samples) {
    Picture p = new_picture(tape_picture_width, tape_picture_height);
    cairo_t* cr = p.cr.get();
    const double left = 40, right = tape_picture_width - 40.0, top = 96, bottom = 150;
    const double total_seconds = tape_seconds(clock, total_samples);
    const double span = std::max(total_seconds, 1.0 / samples_per_second);
    const auto x_of = [&](std::uint64_t sample) { return left + (right - left) * tape_seconds(clock, sample) / span; };

    const auto failures =
        std::count_if(blocks.begin(), blocks.end(), [](const ReportBlock& b) { return !b.check_passed; });
    const std::string block_count =
        blocks.size() == 1 ? std::string(texts::one_block) : format(texts::some_blocks, static_cast<unsigned>(blocks.size()));
    text(cr, left, 28,
         format(texts::tape_picture_title, block_count.c_str(), static_cast<unsigned>(failures), total_seconds,
                static_cast<unsigned>(total_seconds / 60), static_cast<unsigned>(total_seconds) % 60,
                static_cast<unsigned long long>(total_samples)),
         16, Align::left, true);
    double x = left;
    x = legend_entry(cr, x, 56, passed, texts::legend_passed);
    x = legend_entry(cr, x, 56, failed, texts::legend_failed);
    // The light part of either colour is the pilot tone.
    box(cr, x, 46, 7, 12, passed_pilot);
    x = legend_entry(cr, x + 7, 56, failed_pilot, texts::legend_pilot_light);
    marker(cr, x + 6, 57);
    text(cr, x + 20, 56, texts::legend_early, 12);

    // Time grid, then the recording as a grey track with the blocks on it.
    const double step = tick_step(span, static_cast<int>((right - left) / 90));
    for (int i = 0; i * step <= span * (1 + 1e-9); ++i) {
        const double tx = left + (right - left) * i * step / span;
        line(cr, tx, top - 6, tx, bottom + 6, grid);
        line(cr, tx, bottom + 6, tx, bottom + 12, ink);
        text(cr, tx, bottom + 27, format(texts::seconds_tick, tick_label(i * step, step).c_str()), 12, Align::centre);
    }
    box(cr, left, top, right - left, bottom - top, recording);
    line(cr, left, bottom + 6, right, bottom + 6, ink);
    double label_end = -1e9;
    for (const ReportBlock& b : blocks) {
        // A block is at least two pixels wide, so that a short one on a long tape still shows.
        const double x0 = x_of(b.pilot_start), xd = x_of(b.data_start), x1 = std::max(x_of(b.data_end), x0 + 2);
        box(cr, x0, top, std::max(xd - x0, 1.0), bottom - top, b.check_passed ? passed_pilot : failed_pilot);
        box(cr, std::min(xd, x1 - 1), top, std::max(x1 - xd, 1.0), bottom - top, b.check_passed ? passed : failed);
        if (ended_early(b)) marker(cr, x1, top - 2);
        const std::string number = format("%u", b.number);
        cairo_set_font_size(cr, 12);
        cairo_text_extents_t e{};
        cairo_text_extents(cr, number.c_str(), &e);
        const double centre = (x0 + x1) / 2;
        if (centre - e.x_advance / 2 > label_end + 4) {
            text(cr, centre, top - 8, number, 12, Align::centre);
            label_end = centre + e.x_advance / 2;
        }
    }
    text(cr, (left + right) / 2, bottom + 60, texts::tape_time_axis, 13, Align::centre);
    return save_png(p, file);
}

int draw_block(std::FILE* file, const ReportBlock& block, const BlockPicture& picture, const TapeClock& clock) {
    Picture p = new_picture(block_picture_width, block_picture_height);
    cairo_t* cr = p.cr.get();
    const double left = 80, right = block_picture_width - 45.0;
    text(cr, 30, 30,
         format(texts::block_picture_title, block.number, byte_count(block.length).c_str(),
                block.check_passed ? texts::report_check_passed : texts::report_check_failed,
                end_description(block).c_str()),
         17, Align::left, true);
    // What the picture says and what to do about it, for whoever opens it without the manual.
    text(cr, 30, 54, texts::block_picture_advice, 12, Align::left, false, advice);

    // Histogram: a slot per length from 1, the last one for that length and longer; the pilot
    // tone's bars on the left of each slot, the data's on the right, counts on a log scale.
    {
        const double top = 128, bottom = 340;
        const auto& h = picture.histogram;
        std::uint32_t most = 1;
        for (std::size_t i = 0; i < histogram_bins; ++i) most = std::max({most, h.pilot[i], h.data[i]});
        const double decades = std::max(1.0, std::ceil(std::log10(static_cast<double>(most) + 1)));
        const double slot = (right - left) / (histogram_bins - 0.5);  // the last slot ends at the axis's end
        const auto x_of = [&](double length) { return left + (length - 0.5) * slot; };
        const auto y_of = [&](double count) { return bottom - (bottom - top) * std::log10(count + 1) / decades; };

        text(cr, 30, 86, texts::cycles_title, 14, Align::left, true);
        double x = left;
        x = legend_entry(cr, x, 110, pilot_bars, texts::legend_pilot_tone);
        x = legend_entry(cr, x, 110, data_bars, texts::legend_data);
        x += 20;
        const struct {
            int reference;
            Colour c;
            const char* name;
        } windows[] = {{decoder::bit0_reference, bit0_window, texts::window_bit0},
                       {decoder::bit1_reference, bit1_window, texts::window_bit1},
                       {decoder::pilot_reference, pilot_window, texts::window_pilot_tone}};
        const int tolerance = decoder::reference_tolerance;
        for (const auto& w : windows) {
            const std::string label =
                format(texts::window_range, w.name, w.reference - tolerance, w.reference + tolerance);
            x = legend_entry(cr, x, 110, w.c, label.c_str(), 0.45);
            box(cr, x_of(w.reference - tolerance), top, slot * (2 * tolerance + 1), bottom - top, w.c, 0.45);
        }
        for (double d = 0; d <= decades; ++d) {
            const double y = y_of(std::pow(10.0, d));
            line(cr, left, y, right, y, grid);
            text(cr, left - 8, y + 4, format("%.0f", std::pow(10.0, d)), 11, Align::right);
        }
        for (std::size_t i = 1; i < histogram_bins; ++i) {
            const double x0 = x_of(static_cast<double>(i)) + slot * 0.1, width = slot * 0.4;
            if (h.pilot[i] != 0) box(cr, x0, y_of(h.pilot[i]), width, bottom - y_of(h.pilot[i]), pilot_bars);
            if (h.data[i] != 0) box(cr, x0 + width, y_of(h.data[i]), width, bottom - y_of(h.data[i]), data_bars);
            const std::string label = i + 1 == histogram_bins
                                          ? format(texts::histogram_last_bin, static_cast<unsigned>(i))
                                          : format("%u", static_cast<unsigned>(i));
            text(cr, x_of(static_cast<double>(i)) + slot / 2, bottom + 17, label, 11, Align::centre);
        }
        line(cr, left, bottom, right, bottom, ink);
        line(cr, left, top, left, bottom, ink);
        text(cr, (left + right) / 2, bottom + 38, texts::cycles_axis, 13, Align::centre);
        upright_text(cr, 30, (top + bottom) / 2, texts::histogram_counts, 13);
    }

    // Waveform: the samples as a line with a dot each, the cycle boundaries as grey lines, the
    // cycle that ended the block as a strong band edged in its colour, labelled with the tape's
    // time where the block ended.
    {
        const double top = 480, bottom = 680;
        const WaveformWindow& w = picture.waveform;
        const double count = std::max<double>(static_cast<double>(w.samples.size()), 2);
        const auto x_of = [&](double sample) {
            return left + (right - left) * (sample - static_cast<double>(w.first)) / (count - 1);
        };
        const auto y_of = [&](double value) { return (top + bottom) / 2 - value * (bottom - top) / 256; };
        const double end_seconds = tape_seconds(clock, block.data_end);

        text(cr, 30, 410,
             format(texts::block_end_title, end_seconds, static_cast<unsigned long long>(block.data_end)), 14,
             Align::left, true);
        double x = left;
        x = legend_entry(cr, x, 436, end_cycle, texts::legend_end_cycle, 0.35);
        x = legend_entry(cr, x, 436, boundary, texts::legend_cycle_boundary);

        // However short the cycle, its band stays wide enough to be seen.
        const double shade_end =
            std::min<double>(static_cast<double>(w.end_cycle_end), static_cast<double>(w.first) + count - 1);
        double band_left = x_of(static_cast<double>(w.end_cycle_start)), band_right = x_of(shade_end);
        if (band_right - band_left < 8) {
            const double centre = (band_left + band_right) / 2;
            band_left = std::max(left, centre - 4);
            band_right = std::min(right, centre + 4);
        }
        box(cr, band_left, top, band_right - band_left, bottom - top, end_cycle, 0.35);
        // One path for all the boundaries: stroking each on its own cost more than the rest of
        // the picture.
        colour(cr, boundary);
        cairo_set_line_width(cr, 0.8);
        for (std::uint64_t b : w.boundaries) {
            cairo_move_to(cr, x_of(static_cast<double>(b)), top);
            cairo_line_to(cr, x_of(static_cast<double>(b)), bottom);
        }
        cairo_stroke(cr);
        line(cr, band_left, top - 8, band_left, bottom, end_cycle, 2);
        line(cr, band_right, top, band_right, bottom, end_cycle, 2);
        // The label hangs from the band's left edge, kept inside the plot.
        const std::string label = format(texts::block_end_label, end_seconds);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 13);
        cairo_text_extents_t e{};
        cairo_text_extents(cr, label.c_str(), &e);
        const double label_x = std::min(band_left + 4, right - e.x_advance - 4);
        box(cr, label_x - 3, top - 20, e.x_advance + 6, 18, end_cycle);
        text(cr, label_x, top - 6, label, 13, Align::left, true, {1, 1, 1});

        line(cr, left, y_of(0), right, y_of(0), ink, 0.6);
        for (int level : {-128, -64, 64, 127}) {
            line(cr, left - 4, y_of(level), left, y_of(level), ink);
            text(cr, left - 8, y_of(level) + 4, format("%d", level), 11, Align::right);
        }
        text(cr, left - 8, y_of(0) + 4, "0", 11, Align::right);

        // The line in short strokes: cairo's cost for one stroke grows faster than its length where
        // the line crosses itself, as a wave drawn this tight does everywhere.
        colour(cr, signal);
        cairo_set_line_width(cr, 1.2);
        constexpr std::size_t stroke_points = 8;
        for (std::size_t i = 0; i < w.samples.size(); ++i) {
            const double sx = x_of(static_cast<double>(w.first + i)), sy = y_of(w.samples[i]);
            if (i % stroke_points == 0) {
                if (i != 0) {
                    cairo_line_to(cr, sx, sy);
                    cairo_stroke(cr);
                }
                cairo_move_to(cr, sx, sy);
            } else {
                cairo_line_to(cr, sx, sy);
            }
        }
        cairo_stroke(cr);
        if (static_cast<double>(w.samples.size()) * 3 <= right - left) {
            for (std::size_t i = 0; i < w.samples.size(); ++i) {
                cairo_new_sub_path(cr);
                cairo_arc(cr, x_of(static_cast<double>(w.first + i)), y_of(w.samples[i]), 1.6, 0, 2 * M_PI);
            }
            cairo_fill(cr);
        }

        const double step = tick_step(count, static_cast<int>((right - left) / 80));
        for (double s = std::ceil(static_cast<double>(w.first) / step) * step;
             s <= static_cast<double>(w.first) + count - 1; s += step) {
            line(cr, x_of(s), bottom, x_of(s), bottom + 6, ink);
            text(cr, x_of(s), bottom + 20, format("%.0f", s), 11, Align::centre);
        }
        colour(cr, ink);
        cairo_set_line_width(cr, 1);
        cairo_rectangle(cr, left, top, right - left, bottom - top);
        cairo_stroke(cr);
        text(cr, (left + right) / 2, bottom + 42, texts::waveform_axis, 13, Align::centre);
        upright_text(cr, 30, (top + bottom) / 2, texts::waveform_values, 13);
    }
    return save_png(p, file);
}

}  // namespace brimolt

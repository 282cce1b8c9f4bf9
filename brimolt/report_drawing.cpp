// brimolt --report: the pictures, drawn with cairo from data that report.h computes.
#include "report_drawing.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "cycle_decoder.h"
#include "report_png.h"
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

// What the pictures of a run share, kept until release_drawing(): the font faces and their sizes
// with the glyphs rendered in them, and the surface that the block pictures are drawn on in turn,
// which the kernel would otherwise hand out and clear for each one.
struct Shared {
    FT_Library fonts_library = nullptr;
    cairo_font_face_t* faces[2]{};  // normal, bold
    std::vector<cairo_scaled_font_t*> fonts;  // each size and turn used, kept alive
    cairo_surface_t* block_surface = nullptr;
};
Shared shared;

// Where fonts-dejavu-core, which the package depends on, puts the faces. Read straight from
// there, they spare fontconfig's start, which reads its whole configuration and took longer than
// drawing three pictures; fontconfig still finds them if they are elsewhere.
constexpr const char* face_files[2] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                       "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};
const cairo_user_data_key_t face_key{};

void free_face(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

cairo_font_face_t* face_from_file(const char* path) {
    if (shared.fonts_library == nullptr && FT_Init_FreeType(&shared.fonts_library) != 0) {
        shared.fonts_library = nullptr;
        return nullptr;
    }
    FT_Face ft = nullptr;
    if (FT_New_Face(shared.fonts_library, path, 0, &ft) != 0) return nullptr;
    cairo_font_face_t* f = cairo_ft_font_face_create_for_ft_face(ft, 0);
    if (cairo_font_face_set_user_data(f, &face_key, ft, free_face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(f);
        FT_Done_Face(ft);
        return nullptr;
    }
    return f;
}

cairo_font_face_t* face(bool bold) {
    cairo_font_face_t*& f = shared.faces[bold ? 1 : 0];
    if (f == nullptr) f = face_from_file(face_files[bold ? 1 : 0]);
    if (f == nullptr)
        f = cairo_toy_font_face_create("DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                                       bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    return f;
}

// The font at that size, kept for the run: cairo would drop it, and the glyphs it rendered, with
// the last picture that used it.
void set_font(cairo_t* cr, bool bold, double size) {
    cairo_set_font_face(cr, face(bold));
    cairo_set_font_size(cr, size);
    cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
    if (std::find(shared.fonts.begin(), shared.fonts.end(), font) == shared.fonts.end()) {
        shared.fonts.push_back(font);
        cairo_scaled_font_reference(font);
    }
}

Picture new_picture(int width, int height) {
    Picture p;
    if (width == block_picture_width && height == block_picture_height) {
        if (shared.block_surface == nullptr)
            shared.block_surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        p.surface.reset(cairo_surface_reference(shared.block_surface));
    } else {
        p.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    }
    p.cr.reset(cairo_create(p.surface.get()));
    cairo_set_source_rgb(p.cr.get(), 1, 1, 1);
    cairo_paint(p.cr.get());
    cairo_set_font_face(p.cr.get(), face(false));
    // As fontconfig's defaults render the faces: light hinting, which keeps their shapes.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_set_font_options(p.cr.get(), options);
    cairo_font_options_destroy(options);
    return p;
}

void colour(cairo_t* cr, Colour c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

// An axis-aligned rectangle from (x0, y0) to (x1, y1) in `c` at `alpha`, straight onto the
// surface's pixels: a pixel that it covers in part takes that part of it, as cairo's antialiasing
// gives it. Cairo rasterises and composites each rectangle through its general path, which took
// longer than all the text of a picture.
void fill_box(cairo_surface_t* surface, double x0, double y0, double x1, double y1, Colour c, double alpha) {
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    const int first_column = std::max(0, static_cast<int>(std::floor(x0)));
    const int end_column = std::min(width, static_cast<int>(std::ceil(x1)));
    const int first_row = std::max(0, static_cast<int>(std::floor(y0)));
    const int end_row = std::min(height, static_cast<int>(std::ceil(y1)));
    if (first_column >= end_column || first_row >= end_row) return;
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int ink[3] = {static_cast<int>(std::lround(c.r * 255)), static_cast<int>(std::lround(c.g * 255)),
                        static_cast<int>(std::lround(c.b * 255))};
    const auto overlap = [](int pixel, double from, double to) {
        return std::min<double>(pixel + 1, to) - std::max<double>(pixel, from);
    };
    const auto blend = [&](std::uint32_t under, int weight) {  // weight of 256
        std::uint32_t mixed = under & 0xff000000;
        for (int k = 0; k < 3; ++k) {
            const int shift = 16 - 8 * k;
            const int was = static_cast<int>((under >> shift) & 0xff);
            mixed |= static_cast<std::uint32_t>(was + (((ink[k] - was) * weight + 128) >> 8)) << shift;
        }
        return mixed;
    };
    for (int row = first_row; row < end_row; ++row) {
        auto* pixels = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride);
        const double row_cover = alpha * overlap(row, y0, y1);
        const auto weight_of = [](double cover) { return static_cast<int>(cover * 256 + 0.5); };
        pixels[first_column] = blend(pixels[first_column], weight_of(row_cover * overlap(first_column, x0, x1)));
        if (end_column - 1 > first_column)
            pixels[end_column - 1] = blend(pixels[end_column - 1], weight_of(row_cover * overlap(end_column - 1, x0, x1)));
        // The pixels between are covered whole and mostly lie on one colour: a blend is used
        // again while the colour under it stays.
        const int weight = weight_of(row_cover);
        if (weight >= 256) {
            std::fill(pixels + first_column + 1, pixels + std::max(first_column + 1, end_column - 1),
                      blend(0xff000000, 256));
            continue;
        }
        std::uint32_t last_under = ~pixels[first_column + 1 < end_column ? first_column + 1 : first_column];
        std::uint32_t last_mixed = 0;
        for (int column = first_column + 1; column < end_column - 1; ++column) {
            const std::uint32_t under = pixels[column];
            if (under != last_under) {
                last_under = under;
                last_mixed = blend(under, weight);
            }
            pixels[column] = last_mixed;
        }
    }
    cairo_surface_mark_dirty_rectangle(surface, first_column, first_row, end_column - first_column,
                                       end_row - first_row);
}

// The pictures draw rectangles and lines with no transformation in force.
void box(cairo_t* cr, double x, double y, double w, double h, Colour c, double alpha = 1.0) {
    fill_box(cairo_get_target(cr), x, y, x + w, y + h, c, alpha);
}

// A line across or down the picture is a rectangle; any other is stroked.
void line(cairo_t* cr, double x0, double y0, double x1, double y1, Colour c, double width = 1.0) {
    if (x0 == x1) return fill_box(cairo_get_target(cr), x0 - width / 2, y0, x1 + width / 2, y1, c, 1.0);
    if (y0 == y1) return fill_box(cairo_get_target(cr), x0, y0 - width / 2, x1, y1 + width / 2, c, 1.0);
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
    set_font(cr, bold, size);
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

int save_png(Picture& p, std::FILE* file) {
    if (cairo_surface_status(p.surface.get()) != CAIRO_STATUS_SUCCESS ||
        cairo_status(p.cr.get()) != CAIRO_STATUS_SUCCESS)
        return ENOMEM;
    cairo_surface_t* s = p.surface.get();
    cairo_surface_flush(s);
    return write_png(file, cairo_image_surface_get_data(s), cairo_image_surface_get_width(s),
                     cairo_image_surface_get_height(s), cairo_image_surface_get_stride(s));
}

struct Point {
    double x, y;
};

// A line through `points` (x rising), `width` pixels thick, drawn straight onto the surface a
// pixel column at a time: in each column it covers from the least to the greatest y that it
// reaches there, less and more half its width, the pixels at either end in part. The signal
// crosses itself all along, and cairo's stroke of it cost more than all the rest of the picture.
void draw_trace(cairo_surface_t* surface, std::span<const Point> points, Colour c, double width) {
    if (points.size() < 2) return;
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int surface_width = cairo_image_surface_get_width(surface);
    const int surface_height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const double half = width / 2, x_first = points.front().x, x_last = points.back().x;
    const double ink_channels[3] = {c.r * 255, c.g * 255, c.b * 255};
    std::size_t at = 0;  // the segment from points[at] to points[at + 1]
    const auto y_at = [&](double x) {
        while (at + 2 < points.size() && points[at + 1].x < x) ++at;
        const Point& a = points[at];
        const Point& b = points[at + 1];
        return b.x > a.x ? a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x) : b.y;
    };
    const int first_column = std::max(0, static_cast<int>(std::floor(x_first)));
    const int last_column = std::min(surface_width - 1, static_cast<int>(std::ceil(x_last)) - 1);
    for (int column = first_column; column <= last_column; ++column) {
        const double xa = std::max<double>(column, x_first), xb = std::min<double>(column + 1, x_last);
        if (xb <= xa) continue;
        double low = y_at(xa), high = low;
        for (std::size_t k = at + 1; k < points.size() && points[k].x <= xb; ++k) {
            low = std::min(low, points[k].y);
            high = std::max(high, points[k].y);
        }
        const double yb = y_at(xb);
        low = std::min(low, yb) - half;
        high = std::max(high, yb) + half;
        const int first_row = std::max(0, static_cast<int>(std::floor(low)));
        const int last_row = std::min(surface_height - 1, static_cast<int>(std::ceil(high)) - 1);
        for (int row = first_row; row <= last_row; ++row) {
            const double cover = (std::min<double>(row + 1, high) - std::max<double>(row, low)) * (xb - xa);
            auto* pixel = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride) + column;
            std::uint32_t blended = 0;
            for (int k = 0; k < 3; ++k) {
                const int shift = 16 - 8 * k;
                const double was = static_cast<double>((*pixel >> shift) & 0xff);
                blended |= static_cast<std::uint32_t>(was + (ink_channels[k] - was) * cover + 0.5) << shift;
            }
            *pixel = blended;
        }
    }
    cairo_surface_mark_dirty(surface);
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
    for (cairo_scaled_font_t* font : shared.fonts) cairo_scaled_font_destroy(font);
    std::vector<cairo_scaled_font_t*>().swap(shared.fonts);
    for (cairo_font_face_t*& f : shared.faces) {
        cairo_font_face_destroy(f);
        f = nullptr;
    }
    cairo_surface_destroy(shared.block_surface);
    shared.block_surface = nullptr;
    cairo_debug_reset_static_data();
    FcFini();
    if (shared.fonts_library != nullptr) FT_Done_FreeType(shared.fonts_library);
    shared.fonts_library = nullptr;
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
        set_font(cr, false, 12);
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
        for (std::uint64_t b : w.boundaries)
            line(cr, x_of(static_cast<double>(b)), top, x_of(static_cast<double>(b)), bottom, boundary, 0.8);
        line(cr, band_left, top - 8, band_left, bottom, end_cycle, 2);
        line(cr, band_right, top, band_right, bottom, end_cycle, 2);
        // The label hangs from the band's left edge, kept inside the plot.
        const std::string label = format(texts::block_end_label, end_seconds);
        set_font(cr, true, 13);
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
        std::vector<Point> trace(w.samples.size());
        for (std::size_t i = 0; i < w.samples.size(); ++i)
            trace[i] = {x_of(static_cast<double>(w.first + i)), y_of(w.samples[i])};
        draw_trace(p.surface.get(), trace, signal, 1.2);
        colour(cr, signal);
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
        // The frame as its four sides, the corners square as a stroke's.
        line(cr, left - 0.5, top, right + 0.5, top, ink);
        line(cr, left - 0.5, bottom, right + 0.5, bottom, ink);
        line(cr, left, top + 0.5, left, bottom - 0.5, ink);
        line(cr, right, top + 0.5, right, bottom - 0.5, ink);
        text(cr, (left + right) / 2, bottom + 42, texts::waveform_axis, 13, Align::centre);
        upright_text(cr, 30, (top + bottom) / 2, texts::waveform_values, 13);
    }
    return save_png(p, file);
}

}  // namespace brimolt

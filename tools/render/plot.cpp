#include "plot.h"

#include "base/text.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace kvrender {

void PlotData::add(double seconds, float inputPeak, float outputPeak, float reductionDb)
{
    points.push_back({seconds, inputPeak, outputPeak, reductionDb});
}

namespace {
constexpr int kWidth = 1200;
constexpr int kLaneHeight = 180;
constexpr int kMargin = 60;

void label(cairo_t* cr, double x, double y, const char* text)
{
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text);
}
} // namespace

bool PlotData::write(const std::string& path, bool withReduction, std::string& error) const
{
    const int lanes = withReduction ? 3 : 2;
    const int height = kMargin + lanes * (kLaneHeight + 30) + 20;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.11);
    cairo_paint(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 13);

    const double duration = points.empty() ? 1.0 : std::max(points.back().seconds, 1e-3);
    const double plotWidth = kWidth - 2 * kMargin;
    auto xAt = [&](double s) { return kMargin + plotWidth * s / duration; };

    double maxReduction = 6.0;
    for (const Point& p : points)
        maxReduction = std::max(maxReduction, static_cast<double>(p.reductionDb));
    maxReduction = std::ceil(maxReduction / 3.0) * 3.0;

    const char* titles[3] = {"input (left, peak per block)", "output (left, peak per block)",
                             "gain reduction (dB)"};
    for (int lane = 0; lane < lanes; ++lane) {
        const double top = kMargin + lane * (kLaneHeight + 30);
        const double mid = top + kLaneHeight / 2.0;
        cairo_set_source_rgb(cr, 0.16, 0.16, 0.18);
        cairo_rectangle(cr, kMargin, top, plotWidth, kLaneHeight);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
        label(cr, kMargin, top - 8, titles[lane]);

        cairo_set_line_width(cr, 1.0);
        if (lane < 2) {
            cairo_set_source_rgb(cr, lane == 0 ? 0.35 : 0.95, lane == 0 ? 0.7 : 0.6, lane == 0 ? 0.95 : 0.2);
            cairo_move_to(cr, kMargin, mid);
            for (const Point& p : points) {
                double v = std::min(1.0, static_cast<double>(lane == 0 ? p.inputPeak : p.outputPeak));
                cairo_line_to(cr, xAt(p.seconds), mid - v * kLaneHeight / 2.0);
            }
            for (auto it = points.rbegin(); it != points.rend(); ++it) {
                double v = std::min(1.0, static_cast<double>(lane == 0 ? it->inputPeak : it->outputPeak));
                cairo_line_to(cr, xAt(it->seconds), mid + v * kLaneHeight / 2.0);
            }
            cairo_close_path(cr);
            cairo_fill(cr);
        } else {
            cairo_set_source_rgb(cr, 0.9, 0.3, 0.25);
            cairo_move_to(cr, kMargin, top);
            for (const Point& p : points)
                cairo_line_to(cr, xAt(p.seconds), top + kLaneHeight * p.reductionDb / maxReduction);
            cairo_stroke(cr);
            char text[32];
            cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
            for (int k = 0; k <= 3; ++k) {
                kv::formatFixed(text, sizeof text, maxReduction * k / 3.0, 0);
                label(cr, 10, top + kLaneHeight * k / 3.0 + 4, text);
            }
        }
    }
    // Time axis.
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    const double step = duration > 20 ? 5.0 : 1.0;
    for (double s = 0; s <= duration + 1e-9; s += step) {
        char text[32];
        kv::formatFixed(text, sizeof text, s, 0);
        kv::appendText(text, sizeof text, " s");
        label(cr, xAt(s) - 8, height - 10, text);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = "cannot write the plot to '" + path + "': " + cairo_status_to_string(status);
        return false;
    }
    return true;
}

} // namespace kvrender

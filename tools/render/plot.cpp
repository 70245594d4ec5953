/*
 * Collects peak levels and gain reduction over time and draws them as a PNG held in memory. add()
 * folds blocks into points and halves the resolution whenever the list is full, so a long
 * recording needs no more memory than a short one. render() draws a copy of the points with cairo:
 * two filled level lanes, an optional reduction curve and a time axis. Maxima are kept at each
 * merge, so a brief peak survives however coarse the points become.
 */
#include "plot.h"

#include "base/text.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace kvrender {

// Call it in time order: a point keeps the time of its first block, and render() takes the last
// point's time as the duration.
void PlotData::add(double seconds, float inputPeak, float outputPeak, float reductionDb)
{
    // A non-finite peak draws as full scale.
    auto peak = [](float v) { return std::isfinite(v) ? std::fabs(v) : 1.0f; };
    // The first block of a point replaces the old contents of `pending`, which are left over from
    // the point before.
    if (pendingCount == 0) {
        pending = {seconds, peak(inputPeak), peak(outputPeak), reductionDb};
    } else {
        pending.inputPeak = std::max(pending.inputPeak, peak(inputPeak));
        pending.outputPeak = std::max(pending.outputPeak, peak(outputPeak));
        pending.reductionDb = std::max(pending.reductionDb, reductionDb);
    }
    if (++pendingCount < blocksPerPoint)
        return;
    points.push_back(pending);
    pendingCount = 0;
    if (points.size() < kMaxPoints)
        return;
    // Full: every two points become one, and each point spans twice the blocks.
    for (std::size_t i = 0; 2 * i + 1 < points.size(); ++i) {
        // The merge works in place because slot i is never ahead of the pair 2i and 2i + 1 being
        // read. For i = 0, `a` is the very slot written, but the new point is built in full before
        // it is assigned.
        const Point& a = points[2 * i];
        const Point& b = points[2 * i + 1];
        points[i] = {a.seconds, std::max(a.inputPeak, b.inputPeak), std::max(a.outputPeak, b.outputPeak),
                     std::max(a.reductionDb, b.reductionDb)};
    }
    points.resize(points.size() / 2);
    // Later points must span as much time as the merged ones: if a point held four blocks, it now
    // holds eight.
    blocksPerPoint *= 2;
}

namespace {
constexpr int kWidth = 1200;
constexpr int kLaneHeight = 180;
constexpr int kMargin = 70;
// The level lanes show kFloorDb to 0 dBFS.
constexpr double kFloorDb = -80.0;
constexpr double kLevelStepDb = 20.0;

void label(cairo_t* cr, double x, double y, const char* text)
{
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text);
}

// Measures the text first and moves the start left by its advance, so that labels of different
// widths end at the same x.
void labelRight(cairo_t* cr, double right, double y, const char* text)
{
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text, &ext);
    label(cr, right - ext.x_advance, y, text);
}

// Height fraction (0 at the floor, 1 at full scale) of a linear peak.
double levelFraction(double peak)
{
    // Written as a negation so that NaN lands here along with zero and negative values, before the
    // logarithm.
    if (!(peak > 0.0))
        return 0.0;
    // Peaks above full scale are held at 0 dB so the curve stays inside its lane. A peak of 0.1 is
    // -20 dB, which gives (-20 + 80) / 80 = 0.75 of the height.
    const double db = std::min(0.0, 20.0 * std::log10(peak));
    return db <= kFloorDb ? 0.0 : (db - kFloorDb) / -kFloorDb;
}

// cairo delivers the PNG in pieces; `closure` is the vector that render() passes in, and each
// piece goes on its end.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<std::vector<unsigned char>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}
} // namespace

std::vector<unsigned char> PlotData::render(bool withReduction) const
{
    // Works on a copy so that the unfinished point can be drawn as well without closing it; add()
    // may carry on afterwards.
    std::vector<Point> all = points;
    if (pendingCount)
        all.push_back(pending);

    const int lanes = withReduction ? 3 : 2;
    // Each lane takes 180 pixels plus 30 for its title: three lanes make an image 720 high, two
    // make one 510 high.
    const int height = kMargin + lanes * (kLaneHeight + 30) + 20;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.11);
    cairo_paint(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 13);

    // Never zero, since xAt divides by it: an empty plot counts as one second, and a single point
    // at time 0 as a millisecond.
    const double duration = all.empty() ? 1.0 : std::max(all.back().seconds, 1e-3);
    const double plotWidth = kWidth - 2 * kMargin;
    auto xAt = [&](double s) { return kMargin + plotWidth * s / duration; };

    double maxReduction = 6.0;
    for (const Point& p : all)
        maxReduction = std::max(maxReduction, static_cast<double>(p.reductionDb));
    // Rounded up to a multiple of 3 so that the axis's four labels are whole numbers: 7.2 becomes
    // 9, labelled 0, 3, 6 and 9. The starting value of 6 keeps slight reduction from filling the
    // lane.
    maxReduction = std::ceil(maxReduction / 3.0) * 3.0;

    const char* titles[3] = {"input (left and right, peak, dBFS)", "output (left and right, peak, dBFS)",
                             "gain reduction (dB)"};
    char text[32];
    for (int lane = 0; lane < lanes; ++lane) {
        const double top = kMargin + lane * (kLaneHeight + 30);
        const double bottom = top + kLaneHeight;
        cairo_set_source_rgb(cr, 0.16, 0.16, 0.18);
        cairo_rectangle(cr, kMargin, top, plotWidth, kLaneHeight);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
        label(cr, kMargin, top - 8, titles[lane]);

        cairo_set_line_width(cr, 1.0);
        if (lane < 2) {
            // Axis: a faint line and a label every kLevelStepDb.
            for (double db = 0.0; db >= kFloorDb - 1e-9; db -= kLevelStepDb) {
                const double y = bottom - kLaneHeight * (db - kFloorDb) / -kFloorDb;
                cairo_set_source_rgb(cr, 0.26, 0.26, 0.29);
                // The half pixel centres a line one pixel wide on a pixel row; on a whole
                // coordinate it would blur across two.
                cairo_move_to(cr, kMargin, std::floor(y) + 0.5);
                cairo_line_to(cr, kMargin + plotWidth, std::floor(y) + 0.5);
                cairo_stroke(cr);
                cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
                kv::formatFixed(text, sizeof text, db, 0);
                labelRight(cr, kMargin - 6, y + 4, text);
            }
            cairo_set_source_rgba(cr, lane == 0 ? 0.35 : 0.95, lane == 0 ? 0.7 : 0.6,
                                  lane == 0 ? 0.95 : 0.2, 0.85);
            // The outline starts on the floor, follows the levels and drops back to the floor
            // under the last point, so the fill covers the area beneath the curve.
            cairo_move_to(cr, kMargin, bottom);
            for (const Point& p : all) {
                const double v = lane == 0 ? p.inputPeak : p.outputPeak;
                cairo_line_to(cr, xAt(p.seconds), bottom - kLaneHeight * levelFraction(v));
            }
            cairo_line_to(cr, all.empty() ? kMargin : xAt(all.back().seconds), bottom);
            cairo_close_path(cr);
            cairo_fill(cr);
        } else {
            cairo_set_source_rgb(cr, 0.9, 0.3, 0.25);
            cairo_move_to(cr, kMargin, top);
            for (const Point& p : all)
                cairo_line_to(cr, xAt(p.seconds), top + kLaneHeight * p.reductionDb / maxReduction);
            cairo_stroke(cr);
            cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
            for (int k = 0; k <= 3; ++k) {
                kv::formatFixed(text, sizeof text, maxReduction * k / 3.0, 0);
                labelRight(cr, kMargin - 6, top + kLaneHeight * k / 3.0 + 4, text);
            }
        }
    }
    // Time axis.
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    // Widens the spacing until at most about 20 steps fit. For 300 seconds it goes from 1 to 10
    // and then to 50, giving labels from 0 to 300; for 90 seconds it stops at 5.
    double step = 1.0;
    while (duration / step > 20.0)
        step *= duration / step > 100.0 ? 10.0 : 5.0;
    // The small allowance keeps the last label when the duration falls short of a whole step by a
    // rounding error.
    for (double s = 0; s <= duration + 1e-9; s += step) {
        kv::formatFixed(text, sizeof text, s, 0);
        kv::appendText(text, sizeof text, " s");
        label(cr, xAt(s) - 8, height - 10, text);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    std::vector<unsigned char> png;
    // A surface that could not be created also shows up here, because cairo carries the error
    // along in the surface instead of failing at each call.
    cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendBytes, &png);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        png.clear();
    return png;
}

} // namespace kvrender

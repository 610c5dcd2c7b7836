// --plot-frames FILE.svg: the per-frame view of a run. One panel per metric
// (PSNR Y first, then each added metric by its all-planes, luma or only
// value), the frame index across, one curve per reconstruction, its five
// worst frames of that metric circled; the RD plot's SVG pieces and style.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/quoting.h"
#include "base/utf8_text.h"
#include "plot/plot_frame.h"
#include "plot/svg_writer.h"
#include "report/report_writer.h"

namespace {

// The width the layout starts from: every panel's area ends 32 short of it. The document's final
// width is what placeLegend returns.
constexpr int kWidth = 960;
// The pitch from one panel to the next, title and bottom included, so the plotted area is 330 - 30
// - 70 = 230 high.
constexpr int kPanelHeight = 330;
constexpr double kTop = 56;          // below the title
constexpr double kPanelTitle = 30;   // above each panel's area
constexpr double kPanelBottom = 70;  // below each area: ticks and the axis title

struct FramesPlotState {
  FILE* out;
};

// beginFramesPlot registers this and finishFramesPlot takes it off just before its own delete, so
// the state is freed once whichever way the run ends.
void drop(void* state) { delete static_cast<FramesPlotState*>(state); }

void* beginFramesPlot(const RunReport&, FILE* out) {
  auto* state = new FramesPlotState{out};
  addFailureCleanup(drop, state);
  return state;
}

// Every frame is in the totals that finish gets.
void framesPlotFrame(void*, size_t, const FrameResult&) {}

// A reconstruction's name: its label, else its file's name.
std::string recName(const ComparedInput& input) {
  if (input.hasLabel) return input.label;
  std::string name = displayName(input.path);
  size_t slash = name.rfind('/');
  // A path that ends in a slash has nothing after it to show, so it is kept whole.
  return slash == std::string::npos || slash + 1 == name.size() ? name : name.substr(slash + 1);
}

// Keeps the head and tail of a long name, counted in bytes: for most = 40 each half is (40 - 3) /
// 2 = 18, giving 18 + 3 + 18 = 39. The cut can split a multi-byte character, so validUtf8 runs on
// each piece after cutting. most must be at least 3, or the unsigned subtraction wraps.
std::string shortened(const std::string& name, size_t most) {
  if (name.size() <= most) return validUtf8(name);
  size_t half = (most - 3) / 2;
  return validUtf8(name.substr(0, half)) + "..." + validUtf8(name.substr(name.size() - half));
}

// The value a metric's panel shows: PSNR's Y, else the last slot (the
// all-planes value, the luma value or the only one).
MetricSlot panelSlot(const Metric& metric, size_t m) {
  // Slots are asked for as for three planes whatever the run's format, and count must be at least
  // 1 for the last one to exist. Position 0 in run.metrics is taken to be PSNR, here and in
  // panelTitle.
  MetricSlots slots = metricSlots(metric, 3);
  return m == 0 ? slots.slot[0] : slots.slot[slots.count - 1];
}

std::string panelTitle(const Metric& metric, size_t m) {
  if (m == 0) return "PSNR Y (dB)";
  std::string title = metric.textLabel;
  if (metric.shape == MetricShape::kPlanes) title += std::string(" ") + metric.combinedKey;
  if (metric.lowerIsBetter) title += " (lower is better)";
  return title;
}

// Draws the whole document from the totals, since nothing was kept per frame. Each panel takes one
// pass over the reconstructions for the value range, one for the curves and one for the rings.
// Colours go by the reconstruction's index k, so a curve keeps its colour from panel to panel.
void finishFramesPlot(void* opaque, const RunReport& run, const std::vector<RunTotals>& totals) {
  auto* state = static_cast<FramesPlotState*>(opaque);
  std::vector<size_t> panels;
  for (size_t m = 0; m < run.metrics.size(); ++m) {
    // Holds metric indices, not panel numbers: values and summaries are looked up by m, while p
    // only places the panel on the page.
    if (hasOwnKeys(run, m)) panels.push_back(m);
  }
  int64_t frames = 0;
  // The longest reconstruction sets the frame axis, so shorter ones end early on the same scale.
  for (const RunTotals& rec : totals) frames = std::max(frames, rec.frames);
  const int height = static_cast<int>(kTop + kPanelHeight * panels.size() + 10);

  SvgDocument svg;
  int width = kWidth;
  for (size_t p = 0; p < panels.size(); ++p) {
    const size_t m = panels[p];
    const Metric& metric = *run.metrics[m];
    const int slot = panelSlot(metric, m).slot;
    double top = kTop + kPanelHeight * p + kPanelTitle;
    // For p = 0 the area runs from y = 56 + 30 = 86 to 86 + 330 - 30 - 70 = 316; the next panel's
    // starts at 416.
    PlotArea area = {96.0, top, kWidth - 32.0, top + kPanelHeight - kPanelTitle - kPanelBottom};
    double low = HUGE_VAL, high = -HUGE_VAL;
    for (const RunTotals& rec : totals) {
      // Without values there is no entry for m to index, so the reconstruction is passed over here
      // and in the curve loop.
      if (rec.values.empty()) continue;
      for (const MetricValues& values : rec.values[m]) {
        if (!values.defined[slot]) continue;
        low = std::min(low, values.value[slot]);
        high = std::max(high, values.value[slot]);
      }
    }
    // The range starts inverted, so low stays above high when no frame has a defined value; the
    // panel then gets a 0 to 1 axis instead of infinite bounds.
    if (!(low <= high)) low = 0, high = 1;
    // A single frame would give an axis from 0 to 0, so the upper end is at least 1; ten frames
    // give 0 to 9.
    PlotFrame f =
        fitFrame(area, 0, static_cast<double>(std::max<int64_t>(frames - 1, 1)), low, high, false);
    // The id has to differ per panel because ids are shared by the whole SVG document.
    const std::string clip = "panel-" + std::to_string(p);
    svgClipArea(&svg, area, clip);
    svg.body += "<g class=\"panel\" data-metric=\"" + std::string(metric.key) + "\">\n";
    svgText(&svg, area.left, top - 10,
            std::string(" class=\"panel-title\"") + kPlotFont + " font-size=\"" +
                std::to_string(kAxisTitleSize) + "\" font-weight=\"bold\"",
            panelTitle(metric, m));
    drawGridAndAxes(&svg, f, false, "frame", "");
    PlotObstacles obstacles;
    for (size_t k = 0; k < totals.size(); ++k) {
      if (totals[k].values.empty()) continue;
      const std::vector<MetricValues>& series = totals[k].values[m];
      // Undefined frames break the line.
      std::vector<std::pair<double, double>> stretch;
      // Draws the stretch gathered so far and empties it. A lone point would leave no visible
      // line, so it gets a second point half a pixel to the right: with frame 2 undefined out of 0
      // to 3, frames 0 and 1 form a line and frame 3 a dot.
      auto flush = [&]() {
        if (stretch.size() == 1) stretch.push_back({stretch[0].first + 0.5, stretch[0].second});
        if (!stretch.empty()) drawPolyline(&svg, stretch, plotColour(k), clip, &obstacles);
        stretch.clear();
      };
      for (size_t i = 0; i < series.size(); ++i) {
        if (!series[i].defined[slot]) {
          flush();
          continue;
        }
        stretch.push_back({f.pixelX(static_cast<double>(i)), f.pixelY(series[i].value[slot])});
      }
      // The loop flushes only at a gap, so the stretch that reaches the last frame is drawn here.
      flush();
    }
    // The worst frames over the curves, each circled in its curve's colour,
    // and their indices above the panel, worst first, in the same colours.
    std::string indices;
    // A loop of its own after all curves: SVG paints in document order, so no later curve covers a
    // ring.
    for (size_t k = 0; k < totals.size(); ++k) {
      if (totals[k].frames == 0) continue;
      MetricSummary summary = summarizeMetric(run, totals[k], m);
      std::string list;
      for (const MetricSummary::Worst& worst : summary.worst[slot]) {
        list += (list.empty() ? "" : " ") + std::to_string(worst.frame);
      }
      indices += std::string(indices.empty() ? "" : "<tspan fill=\"#808080\">  |  </tspan>") +
                 "<tspan class=\"worst-frames\"" +
                 svgAttribute("fill", std::string(plotColour(k))) + ">" + list + "</tspan>";
      for (const MetricSummary::Worst& worst : summary.worst[slot]) {
        double x = f.pixelX(static_cast<double>(worst.frame)), y = f.pixelY(worst.value);
        svgElement(&svg, "circle",
                   std::string(" class=\"worst\"") + " data-frame=\"" +
                       std::to_string(worst.frame) + "\"" + svgAttribute("cx", x) +
                       svgAttribute("cy", y) + svgAttribute("r", 7.0) + " fill=\"none\"" +
                       svgAttribute("stroke", std::string(plotColour(k))) +
                       " stroke-width=\"2.5\"");
        // The ring reaches 7 + 2.5 / 2 = 8.25 from its centre, so a box of 9 each way covers it
        // for the legend's placement.
        obstacles.boxes.push_back({x - 9, y - 9, x + 9, y + 9});
      }
    }
    if (!indices.empty()) {
      // Anchored at its end, the text grows leftwards from the area's right edge, and xml:space
      // keeps the double spaces around the separators.
      svg.body += "<text" + svgAttribute("x", area.right) + svgAttribute("y", top - 10) +
                  " text-anchor=\"end\" xml:space=\"preserve\"" + kPlotFont + " font-size=\"" +
                  std::to_string(kPointLabelSize) + "\" fill=\"#404040\">worst frames: " + indices +
                  "</text>\n";
    }
    // One legend serves all panels, as the colours are the same in each. It is placed after the
    // curves and rings because it needs the obstacles they recorded.
    if (p == 0) {
      std::vector<LegendEntry> entries;
      for (size_t k = 0; k < totals.size(); ++k) {
        if (totals[k].frames == 0) continue;
        entries.push_back({plotColour(k), -1, shortened(recName(run.compared[k]), 40)});
      }
      entries.push_back({"#404040", kLegendRing, "the 5 worst frames of each"});
      width = placeLegend(&svg, area, entries, obstacles, kWidth);
    }
    svg.body += "</g>\n";
  }
  std::string title = "Per frame: " + shortened(displayName(run.originalPath), 60);
  // The title waits until here because the width is settled only once the legend is placed.
  drawTitle(&svg, width, title);
  std::string document = svgFinish(svg, width, height, title);
  std::fwrite(document.data(), 1, document.size(), state->out);
  // Deregistered before the delete, or a later failure would run drop on freed memory.
  removeFailureCleanup(drop, state);
  delete state;
}

}  // namespace

// A const at namespace scope has internal linkage by default; this declaration makes the writer
// visible to other translation units.
extern const ReportWriter kFramesPlotReport;
const ReportWriter kFramesPlotReport = {"plot-frames", "plot-frames", beginFramesPlot,
                                        framesPlotFrame, finishFramesPlot};

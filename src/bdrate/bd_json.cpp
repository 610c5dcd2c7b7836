/*
 * Builds the BD report as an ordered JSON tree, so keys appear in the order they are inserted, and
 * dumps it as text. bdJson writes the anchor once, then one entry per test, joining tests[t] with
 * results[t] and looking up row names through result.rows. There must be at least one result, and
 * one for each test. Absent values are written as null, so that a reader can tell them from zero.
 */
#include "bdrate/bd_json.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

Json curveJson(const RdCurve& curve, const std::vector<RdRow>& rows) {
  Json points = Json::array();
  for (const RdPoint& point : curve.points) {
    Json entry = Json::object();
    entry["origin"] = point.origin;
    entry["label"] = point.hasLabel ? Json(point.label) : Json(nullptr);
    entry["bitrate_kbps"] = point.rate;
    Json psnr = Json::object(), metrics = Json::object();
    for (size_t r = 0; r < rows.size(); ++r) {
      // A gray curve leaves out U, V and YUV altogether, whereas a figure that a point merely
      // lacks stays in as null. Metric rows start at kRdPlanes and are unaffected.
      if (r < kRdPlanes && curve.gray && r != kRdY) continue;
      Json value = point.has[r] ? Json(point.value[r]) : Json(nullptr);
      (r < kRdPlanes ? psnr : metrics)[rows[r].key] = value;
    }
    entry["psnr"] = psnr;
    // The key is present only when the run has metric rows, not as an empty object.
    if (rows.size() > kRdPlanes) entry["metrics"] = metrics;
    points.push_back(entry);
  }
  return Json{{"path", curve.path}, {"gray", curve.gray}, {"points", points}};
}

Json overlapJson(double low, double high, const AxisOverlap& overlap) {
  return Json{{"min", low},
              {"max", high},
              {"anchor_share", overlap.anchorShare},
              {"test_share", overlap.testShare}};
}

}  // namespace

std::string bdJson(const RdCurve& anchor, const std::vector<RdCurve>& tests,
                   const std::vector<BdResult>& results, const std::vector<RdRow>& rows,
                   BdPsnr psnr, const std::string& version) {
  Json report = Json::object();
  report["tool"] = "yuvpsnr";
  report["version"] = version;
  report["method"] = bdMethodName(results.front().method);
  report["psnr"] = psnr == BdPsnr::kMean ? "mean" : "global";
  report["anchor"] = curveJson(anchor, rows);
  Json list = Json::array();
  for (size_t t = 0; t < tests.size(); ++t) {
    const BdResult& result = results[t];
    Json entry = Json::object();
    entry["test"] = curveJson(tests[t], rows);
    // The limits are in kbit/s but the shares come from the log10 range, so they cannot be
    // recomputed from min and max directly.
    entry["bitrate_overlap"] = result.ratesOverlap
                                   ? overlapJson(result.rateLow, result.rateHigh, result.logRate)
                                   : Json(nullptr);
    Json table = Json::array();
    for (size_t i = 0; i < result.rows.size(); ++i) {
      const RdRow& row = rows[result.rows[i]];
      const BdRowResult& figures = result.results[i];
      Json line = Json::object();
      line["row"] = row.name;
      line["key"] = row.key;
      line["unit"] = row.decibels ? "dB" : row.name;
      if (figures.hasFigure) {
        line["bd_rate_percent"] = figures.bdRate;
        line["bd_quality"] = figures.bdQuality;
        line["quality_overlap"] =
            overlapJson(figures.quality.low, figures.quality.high, figures.quality);
        line["problem"] = nullptr;
      } else {
        // Both branches write the same keys. The overlap is null even if computeBd had already
        // filled it in before the row failed.
        line["bd_rate_percent"] = nullptr;
        line["bd_quality"] = nullptr;
        line["quality_overlap"] = nullptr;
        line["problem"] = figures.problem;
      }
      table.push_back(line);
    }
    entry["rows"] = table;
    list.push_back(entry);
  }
  report["tests"] = list;
  // Paths and labels are bytes as given; bytes that are not UTF-8 become
  // U+FFFD rather than a document no parser accepts.
  return report.dump(2, ' ', false, Json::error_handler_t::replace) + '\n';
}

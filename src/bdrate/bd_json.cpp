#include "bdrate/bd_json.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

const char* const kPlaneKeys[kRdPlanes] = {"y", "u", "v", "yuv"};

Json planeValues(const double values[kRdPlanes]) {
  Json object = Json::object();
  for (int p = 0; p < kRdPlanes; ++p) object[kPlaneKeys[p]] = values[p];
  return object;
}

Json curveJson(const RdCurve& curve) {
  Json points = Json::array();
  for (const RdPoint& point : curve.points) {
    Json entry = Json::object();
    entry["origin"] = point.origin;
    entry["label"] = point.hasLabel ? Json(point.label) : Json(nullptr);
    entry["bitrate_kbps"] = point.rate;
    entry["psnr"] = planeValues(point.psnr);
    points.push_back(entry);
  }
  return Json{{"path", curve.path}, {"points", points}};
}

Json overlapJson(double low, double high, const AxisOverlap& overlap) {
  return Json{{"min", low},
              {"max", high},
              {"anchor_share", overlap.anchorShare},
              {"test_share", overlap.testShare}};
}

}  // namespace

std::string bdJson(const RdCurve& anchor, const RdCurve& test, const BdResult& result,
                   const std::string& version) {
  Json psnrOverlap = Json::object();
  double rates[kRdPlanes], psnrs[kRdPlanes];
  for (int p = 0; p < kRdPlanes; ++p) {
    const BdPlaneResult& plane = result.planes[p];
    psnrOverlap[kPlaneKeys[p]] = overlapJson(plane.psnr.low, plane.psnr.high, plane.psnr);
    rates[p] = plane.bdRate;
    psnrs[p] = plane.bdPsnr;
  }
  Json report = Json::object();
  report["tool"] = "yuvpsnr";
  report["version"] = version;
  report["method"] = bdMethodName(result.method);
  report["anchor"] = curveJson(anchor);
  report["test"] = curveJson(test);
  report["overlap"] =
      Json{{"bitrate_kbps", overlapJson(result.rateLow, result.rateHigh, result.logRate)},
           {"psnr", psnrOverlap}};
  report["bd_rate_percent"] = planeValues(rates);
  report["bd_psnr_db"] = planeValues(psnrs);
  // Paths and labels are bytes as given; bytes that are not UTF-8 become
  // U+FFFD rather than a document no parser accepts.
  return report.dump(2, ' ', false, Json::error_handler_t::replace) + '\n';
}

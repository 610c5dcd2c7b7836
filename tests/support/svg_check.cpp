/*
 * Runs outside programs in fixtureDir() and measures the picture they make of an SVG. renderSvg
 * leads: runProgram lints name.svg and converts it to name.png, readPng loads the pixels into an
 * Image, and the size written in the SVG is compared with them. readAxis works on the SVG's text
 * instead, and the AxisMap it fills gives pixel positions at which nearestColour can look for a
 * colour.
 */
#include "svg_check.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include "temp_dir.h"

namespace {

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ToolResult runProgram(const std::vector<std::string>& args) {
  ToolResult result;
  if (args[0].empty()) {
    result.status = 127;
    return result;
  }
  const std::string errPath = fixtureDir() + "/.program-stderr";
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    // argv points into these copies, which are complete before the first data() is taken and live
    // until execv, so no pointer goes stale.
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    FILE* err = std::freopen(errPath.c_str(), "w", stderr);
    if (!err || chdir(fixtureDir().c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // SIGSEGV, number 11, gives 1011, which no exit status of 0 to 255 can equal.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  result.err = readWhole(errPath);
  return result;
}

bool readPng(const std::string& path, Image* image) {
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  // The format has to be set before PNG_IMAGE_SIZE, which counts bytes from it: four a pixel, the
  // step Image::at uses.
  png.format = PNG_FORMAT_RGBA;
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  image->rgba.resize(PNG_IMAGE_SIZE(png));
  return png_image_finish_read(&png, nullptr, image->rgba.data(), 0, nullptr) != 0;
}

int colourDistance(const uint8_t* pixel, const std::string& hex) {
  int distance = 0;
  for (int c = 0; c < 3; ++c) {
    // For "#ff8000" and c = 1, substr(3, 2) is "80", so want is 128. Alpha is not compared.
    int want = std::stoi(hex.substr(1 + 2 * c, 2), nullptr, 16);
    distance = std::max(distance, std::abs(pixel[c] - want));
  }
  return distance;
}

int nearestColour(const Image& image, double x, double y, int radius, const std::string& hex) {
  int best = 255;
  int cx = static_cast<int>(std::lround(x)), cy = static_cast<int>(std::lround(y));
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      // at() checks no bounds, so the whole square around the rounded point must lie inside the
      // image.
      best = std::min(best, colourDistance(image.at(cx + dx, cy + dy), hex));
    }
  }
  return best;
}

bool readAxis(const std::string& svg, const std::string& axis, bool logarithmic, AxisMap* map) {
  std::regex tick("<g class=\"tick-" + axis +
                  "\"><line x1=\"([-0-9.]+)\" y1=\"([-0-9.]+)\"[^>]*/>" +
                  "\\s*<text[^>]*>([^<]+)</text>\\s*</g>");
  std::vector<std::pair<double, double>> ticks;  // value, pixel
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tick); it != std::sregex_iterator();
       ++it) {
    double value = std::stod((*it)[3]);
    ticks.push_back(
        {logarithmic ? std::log10(value) : value, std::stod((*it)[axis == "x" ? 1 : 2])});
  }
  // Two ticks fix the line and a third is the first that can disprove it; with two the test fails
  // but the map is still filled.
  EXPECT_GE(ticks.size(), 3u) << axis;
  if (ticks.size() < 2) return false;
  // Ticks 10 at pixel 100 and 30 at 200 give scale 5 and offset 50, so a tick 20 must stand at
  // 150. On a logarithmic axis the map takes log10 of the value.
  map->scale =
      (ticks.back().second - ticks.front().second) / (ticks.back().first - ticks.front().first);
  map->offset = ticks.front().second - map->scale * ticks.front().first;
  for (const auto& [value, pixel] : ticks)
    EXPECT_NEAR(map->pixel(value), pixel, 0.02) << axis << " tick";
  return true;
}

bool renderSvg(const std::string& name, Image* image) {
  ToolResult lint = runProgram({XMLLINT_EXE, "--noout", name + ".svg"});
  EXPECT_EQ(lint.status, 0) << "xmllint (Debian package libxml2-utils): " << lint.err;
  EXPECT_EQ(lint.err, "");
  ToolResult render = runProgram({RSVG_CONVERT_EXE, "-o", name + ".png", name + ".svg"});
  EXPECT_EQ(render.status, 0) << "rsvg-convert (Debian package librsvg2-bin): " << render.err;
  if (render.status != 0 || !readPng(fixtureDir() + "/" + name + ".png", image)) return false;
  std::string svg = readWhole(fixtureDir() + "/" + name + ".svg");
  std::smatch size;
  if (!std::regex_search(svg, size, std::regex("<svg [^>]*width=\"(\\d+)\" height=\"(\\d+)\""))) {
    ADD_FAILURE() << "no size in " << name;
    return false;
  }
  EXPECT_EQ(image->width, std::stoi(size[1]));
  EXPECT_EQ(image->height, std::stoi(size[2]));
  return true;
}

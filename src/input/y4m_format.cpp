// YUV4MPEG2: one header line ("YUV4MPEG2 W352 H288 F30000:1001 C420jpeg ...")
// then frames, each a "FRAME" line (parameters allowed) and the raw planes.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/failure.h"
#include "input/input_format.h"

namespace {

// The trailing space is part of the match, so a longer word that merely begins with YUV4MPEG2 is
// not recognized.
constexpr char kSignature[] = "YUV4MPEG2 ";
// Leaves out the terminating NUL, which sizeof counts.
constexpr size_t kSignatureBytes = sizeof kSignature - 1;
// Real headers are well under 100 bytes; anything longer is not a header.
constexpr size_t kMaxLineBytes = 4096;
constexpr int32_t kMaxDimension = 65535;

// Pairs the text after the C of a header tag with the name findPixelFormat knows. Tags are
// compared whole, so the order of the table does not matter.
struct ColourSpaceTag {
  const char* tag;  // after the C
  const char* pixelFormat;
};

// Chroma siting (jpeg, paldv, mpeg2) does not change the samples' layout.
const ColourSpaceTag kColourSpaces[] = {
    {"420jpeg", "yuv420p"},    {"420paldv", "yuv420p"},   {"420mpeg2", "yuv420p"},
    {"420", "yuv420p"},        {"422", "yuv422p"},        {"444", "yuv444p"},
    {"mono", "gray"},          {"420p10", "yuv420p10le"}, {"420p12", "yuv420p12le"},
    {"420p16", "yuv420p16le"}, {"422p10", "yuv422p10le"}, {"422p12", "yuv422p12le"},
    {"422p16", "yuv422p16le"}, {"444p10", "yuv444p10le"}, {"444p12", "yuv444p12le"},
    {"444p16", "yuv444p16le"}, {"mono10", "gray10le"},    {"mono12", "gray12le"},
    {"mono16", "gray16le"},
};

bool recognizesY4m(const uint8_t* head, size_t n) {
  return n >= kSignatureBytes && std::memcmp(head, kSignature, kSignatureBytes) == 0;
}

// A whole decimal number of 1 to 18 digits, nothing else.
bool readDigits(const std::string& text, int64_t* value) {
  // Eighteen digits reach at most 999999999999999999, which fits int64_t, so the loop below cannot
  // overflow. On failure *value keeps what it had.
  if (text.empty() || text.size() > 18) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

int32_t readDimension(ByteSource& source, const std::string& token, const char* what) {
  int64_t value = 0;
  // substr(1) drops the tag letter. Signs, spaces and a bare W or H all fail in readDigits before
  // the range is looked at.
  if (!readDigits(token.substr(1), &value) || value < 1 || value > kMaxDimension) {
    failInput(source.path, "Y4M header: " + std::string(what) + " '" + token +
                               "' is not a whole number from 1 to 65535");
  }
  return static_cast<int32_t>(value);
}

// Has no limit on length, unlike readDigits, which is how an overlong rate is told from a
// malformed one.
bool allDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

double readFrameRate(ByteSource& source, const std::string& token) {
  size_t colon = token.find(':');
  int64_t num = 0, den = 0;
  // For F30000:1001 the colon is at 6, so the numerator is the 5 characters from 1 and the result
  // is about 29.97. A zero denominator passes only with a zero numerator. In the length test
  // below, a colon past 19 means more than 18 digits after the F.
  if (colon == std::string::npos || !readDigits(token.substr(1, colon - 1), &num) ||
      !readDigits(token.substr(colon + 1), &den) || (den == 0 && num != 0)) {
    // Of the form, but past what is read exactly.
    bool tooLong = colon != std::string::npos && allDigits(token.substr(1, colon - 1)) &&
                   allDigits(token.substr(colon + 1)) && (colon > 19 || token.size() - colon > 19);
    failInput(source.path, "Y4M header: frame rate '" + token +
                               (tooLong ? "' has a number of more than 18 digits"
                                        : "' is not of the form Fnum:den"));
  }
  // F0:0 means the rate is not known.
  return den == 0 ? 0.0 : static_cast<double>(num) / static_cast<double>(den);
}

const PixelFormat* readColourSpace(ByteSource& source, const std::string& token) {
  for (const ColourSpaceTag& entry : kColourSpaces) {
    // Compares all that follows the C, so C420p10 does not stop at the entry for 420.
    if (token.compare(1, std::string::npos, entry.tag) == 0) {
      return findPixelFormat(entry.pixelFormat);
    }
  }
  failInput(source.path, "Y4M header: colour space '" + token +
                             "' is not one this tool reads (C420jpeg, C422, C444, Cmono, "
                             "C420p10, C444p16, Cmono12, ...)");
}

void readY4mHeader(ByteSource& source, SequenceHeader* header) {
  std::string line;
  if (!readLine(source, &line, kMaxLineBytes)) {
    // readLine fails both at the end of the file and at the length limit; the length of what it
    // gathered tells which.
    failInput(source.path, line.size() >= kMaxLineBytes
                               ? "Y4M header: no end of line in its first 4096 bytes"
                               : "Y4M header: the file ends inside it");
  }
  header->describesFrames = true;
  // Stands unless a C tag replaces it below.
  header->format = findPixelFormat("yuv420p");  // a header without C
  bool haveWidth = false, haveHeight = false;
  size_t start = kSignatureBytes;
  // A line of 19 characters, the signature with W352 H288, gives tokens at 10 and 15. The last
  // sets end to 19 and start to 20, which ends the loop; a start of exactly 19 would give an empty
  // token.
  while (start <= line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    std::string token = line.substr(start, end - start);
    start = end + 1;
    // Two spaces in a row, or one at the end of the line, give an empty token, which has no first
    // letter to switch on.
    if (token.empty()) continue;
    switch (token[0]) {
      case 'W':
        header->width = readDimension(source, token, "width");
        haveWidth = true;
        break;
      case 'H':
        header->height = readDimension(source, token, "height");
        haveHeight = true;
        break;
      case 'F':
        header->fps = readFrameRate(source, token);
        break;
      case 'C':
        header->format = readColourSpace(source, token);
        break;
      default:
        // Interlacing (I), pixel aspect (A) and extensions (X) leave the
        // samples as they are; so does any tag added later.
        break;
    }
  }
  // Checked after the loop because tags may come in any order. When one is repeated, the last
  // counts.
  if (!haveWidth) failInput(source.path, "Y4M header: no width (W tag)");
  if (!haveHeight) failInput(source.path, "Y4M header: no height (H tag)");
}

FrameStart startY4mFrame(ByteSource& source, int64_t index, std::string* problem) {
  std::string line;
  bool ended = readLine(source, &line, kMaxLineBytes);
  const std::string where = "frame " + std::to_string(index);
  // No byte at all before the end is the regular end of the sequence, not a cut.
  if (!ended && line.empty()) return FrameStart::kEnds;
  // FRAME must stand alone or be followed by a space: FRAMES is refused.
  bool isFrame = line.compare(0, 5, "FRAME") == 0 && (line.size() == 5 || line[5] == ' ');
  if (!ended) {
    // Tests the line as a beginning of FRAME, so a file ending in FRA is reported as cut rather
    // than as holding something else.
    if (line.size() < kMaxLineBytes && std::string("FRAME").compare(0, line.size(), line) == 0) {
      *problem = where + " is cut short inside its FRAME line";
      return FrameStart::kCut;
    }
    if (line.size() < kMaxLineBytes && isFrame) {
      *problem = where + " is cut short inside its FRAME line";
      return FrameStart::kCut;
    }
  }
  // An unterminated FRAME line below the limit has already returned, so this one filled the 4096
  // bytes.
  if (!ended && isFrame) {
    *problem = where + " has a FRAME line with no end in its first 4096 bytes";
    return FrameStart::kMalformed;
  }
  if (!ended || !isFrame) {
    std::string shown = line.substr(0, 16);
    // The excerpt may come from binary samples, so bytes outside printable ASCII become dots in
    // the message.
    for (char& c : shown) {
      if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '.';
    }
    *problem = where + " does not start with FRAME (found '" + shown + "')";
    return FrameStart::kMalformed;
  }
  return FrameStart::kStarts;
}

}  // namespace

// The final true makes a short frame an error, and makes skipping and counting walk the FRAME
// lines instead of dividing the file's length.
const InputFormat kY4mFormat = {"y4m", recognizesY4m, readY4mHeader, startY4mFrame, true};

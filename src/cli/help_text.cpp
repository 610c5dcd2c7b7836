/*
 * Holds the usage text of the long-option command line as one constant and writes it to whichever
 * stream the caller passes, keeping no state and parsing nothing.
 */
#include "cli/help_text.h"

namespace {

// Adjacent literals join into one string, so each line must carry its own \n or it runs into the
// next. Defaults and formulas are repeated here by hand and must change together with the code
// that applies them: settleLayout falls back to yuv420p, and runComparison computes the peak,
// which for 10 bits is 1023 with max and 255<<2 = 1020 with scaled.
const char kHelp[] =
    "Usage: yuvpsnr --OPTION... ORG REC [REC...]\n"
    "       yuvpsnr --help | --version\n"
    "       yuvpsnr <w> <h> <org> <rec> [<t> [<skip> [<strm> <fps> [strg]]]] [-r]\n"
    "\n"
    "Compares the original sequence ORG with one or more reconstructions REC,\n"
    "reading ORG once, and prints the PSNR of every frame and plane, then an RD\n"
    "line per REC (also on standard error). Inputs are Y4M files (recognized by\n"
    "their header) or raw planar files; '-' is standard input, and pipes and\n"
    "FIFOs are read as streams.\n"
    "\n"
    "Options of a comparison:\n"
    "  --size WxH        luma width and height of raw inputs\n"
    "  --pix-fmt NAME    sample format of raw inputs (default yuv420p): gray, yuv420p,\n"
    "                    yuv422p, yuv444p, each also with 10le, 12le or 16le\n"
    "  --peak max|scaled peak above 8 bits: (1<<bits)-1 (default) or 255<<(bits-8)\n"
    "  --skip N          frames of ORG passed over first (default 0)\n"
    "  --stages T        0..30: each REC holds every 2^T-th frame of ORG (default 0)\n"
    "  --frames N        compare at most N frames\n"
    "  --stream FILE     coded stream of a REC, for its bit rate; once per REC, in order\n"
    "  --fps F           frame rate of ORG for the bit rate: a number or a ratio such\n"
    "                    as 30000/1001 (default: the Y4M header's)\n"
    "  --label TEXT      RD line prefix of a REC; once per REC, in order\n"
    "  --json FILE       write the JSON report (per frame and summary); '-' is\n"
    "                    standard output, which then carries no text report\n"
    "  --csv FILE        write the per-frame CSV; '-' as for --json\n"
    "  --help            print this text and exit\n"
    "  --version         print the version and exit\n"
    "\n"
    "Use '--' before a file name that begins with '--'.\n"
    "Exit status: 0 when the run completed, 1 when it failed (an input, a format, a\n"
    "read, a write), 2 for a command-line error.\n"
    "\n"
    "The classic command line (first argument not beginning with '--') compares\n"
    "raw 8-bit 4:2:0 files; run 'yuvpsnr' alone for its usage text.\n";

}  // namespace

// fputs copies the text as it is, so a percent sign added to it needs no doubling, and it appends
// no newline, so the last literal must end with one. Flushing and ending the process are left to
// the caller.
void printHelp(FILE* out) { std::fputs(kHelp, out); }

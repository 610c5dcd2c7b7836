#pragma once

// The usage text as the tool writes it for argv[0] "yuvpsnr": the tests'
// own copy, so that any change to the tool's text shows.
inline constexpr char kUsage[] =
    "\nUsage: yuvpsnr <w> <h> <org> <rec> [<t> [<skip> [<strm> <fps> [strg]]]] [-r]\n\n"
    "\t    w : original width  (luma samples)\n"
    "\t    h : original height (luma samples)\n"
    "\t  org : original file\n"
    "\t  rec : reconstructed file\n"
    "\t    t : number of temporal downsampling stages (default: 0)\n"
    "\t skip : number of frames to skip at start      (default: 0)\n"
    "\t strm : coded stream\n"
    "\t fps  : frames per second\n"
    "\t strg : prefix string for summary output\n"
    "\t -r   : return Luma psnr (default: return -1 when failed and 0 otherwise)\n"
    "\n";

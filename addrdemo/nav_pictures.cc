/*
 * Holds the four navigation arrows as XPM data in static arrays, which the main window wraps in
 * Fl_Pixmap objects for its buttons.
 */
#include "addrdemo/nav_pictures.h"

namespace addrdemo {

// 11 x 11 pixmaps, one colour on a transparent ground.
// clang-format off
const char* const kFirstPicture[] = {
    "11 11 2 1", "  c None", "# c #000080",
    "##       ##",
    "##     ####",
    "##   ######",
    "## ########",
    "###########",
    "###########",
    "###########",
    "## ########",
    "##   ######",
    "##     ####",
    "##       ##",
};

// The first string gives width, height, number of colours and characters per pixel, so two colour
// strings and then eleven rows of eleven characters have to follow.
const char* const kPreviousPicture[] = {
    "11 11 2 1", "  c None", "# c #000080",
    "        ## ",
    "      #### ",
    "    ###### ",
    "  ######## ",
    "########## ",
    "###########",
    "########## ",
    "  ######## ",
    "    ###### ",
    "      #### ",
    "        ## ",
};

// The mirror image of kPreviousPicture; kLastPicture mirrors kFirstPicture in the same way.
const char* const kNextPicture[] = {
    "11 11 2 1", "  c None", "# c #000080",
    " ##        ",
    " ####      ",
    " ######    ",
    " ########  ",
    " ##########",
    "###########",
    " ##########",
    " ########  ",
    " ######    ",
    " ####      ",
    " ##        ",
};

const char* const kLastPicture[] = {
    "11 11 2 1", "  c None", "# c #000080",
    "##       ##",
    "####     ##",
    "######   ##",
    "######## ##",
    "###########",
    "###########",
    "###########",
    "######## ##",
    "######   ##",
    "####     ##",
    "##       ##",
};
// clang-format on

}  // namespace addrdemo

#pragma once

#include <string_view>

namespace velquor::desktop {

// The usage text, with one leading and one trailing line break. Descriptions
// start at the 44th character of their line; the ellipsis counts as one.
inline constexpr std::string_view kUsage =
    "\n"
    "Velquor Desktop\n"
    "\n"
    "  velquor-desktop                          open the window\n"
    "  velquor-desktop <files…>                 open the window with files staged\n"
    "  velquor-desktop login                    connect this computer to your account\n"
    "  velquor-desktop logout                   forget the connection\n"
    "  velquor-desktop targets                  list where you can upload right now\n"
    "  velquor-desktop upload --contest <slug> --category <name|id> [--theme <name|id>]\n"
    "                         [--title <t>] [--desc <d>] <files…>\n"
    "  velquor-desktop daily <file>             send today's daily-theme frame\n"
    "\n"
    "  --api <url>   use another API host (staging)\n";

}  // namespace velquor::desktop

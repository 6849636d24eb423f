#include "report/font_folders.h"
#include "report/fonts.h"

namespace report {

std::vector<std::filesystem::path> DefaultFontFolders() {
    // Where Debian's fonts-dejavu-core and fonts-wqy-microhei (and fonts-wqy-zenhei) put them.
    return {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/wqy"};
}

std::string_view MissingFontAdvice() {
    return "Install the package fonts-dejavu-core (sudo apt install fonts-dejavu-core).";
}

}  // namespace report

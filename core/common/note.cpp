#include "core/common/note.hpp"

#include <iostream>
#include <string>

namespace kavro::common {

void operatorNote(std::string_view area, std::string_view what) {
  // One write per line, so lines from several threads never interleave mid-line.
  std::string line = "kavro ";
  line.append(area).append(": ").append(what).push_back('\n');
  std::cerr << line << std::flush;
}

}  // namespace kavro::common

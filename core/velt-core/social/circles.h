// Circles are MLS groups like any other; what marks one is this reserved title, which no
// title a person can type produces (it starts with the control character U+0001).
#pragma once

#include <string>

namespace velt::social {

inline const std::string& circle_title() {
  static const std::string title("\x01" "circle", 7);
  return title;
}

}  // namespace velt::social

// The production and its crew, as the closing page and the credits name them.
#pragma once

#include <array>
#include <string_view>

struct CrewMember {
  std::string_view name;  // at most 10 characters
  std::string_view role;  // at most 14 characters
};

inline constexpr std::string_view ProductionName = "ATOMSTROM";
inline constexpr std::string_view ProductionTitle = "Power from the split atom !";

inline constexpr std::array<CrewMember, 10> Crew = {{
    {"Neutron", "main code"},
    {"Gammaray", "3D engine"},
    {"Plutonix", "sound system"},
    {"Isotop", "music"},
    {"Kernspalt", "music"},
    {"Zerfall", "graphics"},
    {"Brennstab", "graphics"},
    {"Moderator", "effects"},
    {"Kilowatt", "story"},
    {"Strahlung", "moral support"},
}};

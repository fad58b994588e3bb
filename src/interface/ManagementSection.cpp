/*
 * Maps each section of the management window to its title and symbol name, and a title back to its
 * section. The titles serve as stored or passed values too, so changing one also changes which
 * texts are recognised.
 */
#include "interface/ManagementSection.h"

namespace pellowynd {

std::string_view title(ManagementSection section) {
  switch (section) {
    case ManagementSection::overview:
      return "Overview";
    case ManagementSection::character:
      return "Character";
    case ManagementSection::reactions:
      return "Reactions";
    case ManagementSection::placement:
      return "Placement";
    case ManagementSection::integrations:
      return "Integrations";
    case ManagementSection::updates:
      return "Updates";
  }
  // Reached only by a value outside the enumeration, such as a cast integer.
  return "Overview";
}

std::string_view systemImage(ManagementSection section) {
  switch (section) {
    case ManagementSection::overview:
      return "rectangle.stack.badge.sparkles";
    case ManagementSection::character:
      return "person.crop.square";
    case ManagementSection::reactions:
      return "waveform.badge.plus";
    case ManagementSection::placement:
      return "arrow.up.left.and.arrow.down.right";
    case ManagementSection::integrations:
      return "point.3.connected.trianglepath.dotted";
    case ManagementSection::updates:
      return "arrow.triangle.2.circlepath";
  }
  return "";
}

// Searches through title() itself, so both directions agree: "Updates" gives updates, while
// "updates" or an empty text gives nothing.
std::optional<ManagementSection> managementSectionFromTitle(std::string_view text) {
  for (const ManagementSection section : allManagementSections) {
    if (title(section) == text) return section;
  }
  return std::nullopt;
}

}  // namespace pellowynd

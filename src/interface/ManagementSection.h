#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace pellowynd {

// The six panes of the management window, in sidebar order.
enum class ManagementSection { overview, character, reactions, placement, integrations, updates };

inline constexpr std::array allManagementSections{
    ManagementSection::overview,  ManagementSection::character,    ManagementSection::reactions,
    ManagementSection::placement, ManagementSection::integrations, ManagementSection::updates};

// The sidebar title, which is also the section's raw value.
std::string_view title(ManagementSection section);
// The system symbol name of the sidebar entry (see SystemSymbols).
std::string_view systemImage(ManagementSection section);
// Exactly one of the six titles, letter case included; anything else is no section.
std::optional<ManagementSection> managementSectionFromTitle(std::string_view text);

}  // namespace pellowynd

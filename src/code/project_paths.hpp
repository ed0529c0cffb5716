#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace norvala::code {

// Names that listings, the project tree and the search never show, matched whole and
// case-sensitively. ".norvala" also holds the version store.
inline constexpr std::array<std::string_view, 9> IGNORED_NAMES = {
    "node_modules", ".git", "target", "dist", "build", ".norvala", "__pycache__", ".venv", ".gradle"};

bool is_ignored_name(std::string_view name);

// "Путь вне проекта: {path}"
std::string outside_project_text(std::string_view cleaned);

// `rel` after the guard below, relative to the root: '/' separators, "" for the root itself.
Result<std::string> clean_project_rel(std::string_view rel);

// The full path of `rel` below the project root, as root joined with the cleaned rel ('\' counts
// as a separator, blanks and leading separators are dropped; the empty rel gives the root). A
// drive prefix or a ".." component is refused, and so is any path that links lead out of the
// root: every component that exists is resolved, links included, up to the first missing name.
Result<std::filesystem::path> resolve_project_path(const std::string& root, std::string_view rel);

// The same place relative to the root once every existing link on the way is resolved (a
// dangling one to the place it names): the name to open beneath the open root, where a link
// met then was swapped in meanwhile. '/' separators, "" for the root itself.
Result<std::string> resolve_project_rel(const std::string& root, std::string_view rel);

// Whether `path` stays below the root once its existing components are resolved, links
// included; the error of a resolution that fails (a link loop).
Result<bool> lies_inside_project(const std::string& root, const std::filesystem::path& path);

// The path relative to the root as the pages and the model see it: '/' separators, no leading
// one; the whole path when it does not start with the root.
std::string project_rel_path(const std::string& root, const std::filesystem::path& path);

}  // namespace norvala::code
